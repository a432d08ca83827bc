/*
 * Checks how pages travel between TIFF files through the clipboard and how a single page is
 * replaced by a new scan. Copy and Cut just remember a file and page numbers; Paste does the
 * writing, first to the target and, after a cut, then to the source. The failure tests rest on
 * that order: pages may end up in both files but are not lost. File size limits make a write fail
 * at a chosen step.
 */
#include "proofloom/engine/page_clipboard.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/scan/scanner.h"
#include "tests/platform/scan/scan_test_support.h"
#include "tests/proofloom/page_fixtures.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using proofloom::PageClipboard;
using proofloom::PasteOutcome;
using proofloom::PastePlace;
using proofloom_testing::NumberedFile;
using proofloom_testing::PageNumbers;
using testing_support::ReadAll;
using testing_support::TempFolder;

struct PasteCase {
  const char* what;
  bool cut;
  PastePlace place;
  int lastSelected;
  QList<int> target;
  QList<int> source;
};

TEST(PageClipboard, CopyCutAndTheThreePastes) {
  // AtSelection inserts ahead of the selected page: with page 4 of 6, 7, 8, 9 selected, pages 2
  // and 3 go in before 9. The pages are given as 3, 2 but are pasted in file order.
  const std::vector<PasteCase> cases{
      {"copy, paste at end", false, PastePlace::AtEnd, 0, {6, 7, 8, 9, 2, 3}, {1, 2, 3, 4, 5}},
      {"cut, paste at beginning", true, PastePlace::AtBeginning, 0, {2, 3, 6, 7, 8, 9}, {1, 4, 5}},
      {"copy, paste at page 4", false, PastePlace::AtSelection, 4, {6, 7, 8, 2, 3, 9}, {1, 2, 3, 4, 5}},
      {"cut, paste at page 1", true, PastePlace::AtSelection, 1, {2, 3, 6, 7, 8, 9}, {1, 4, 5}},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const QString a = NumberedFile(dir, "a.tif", {1, 2, 3, 4, 5});
    const QString b = NumberedFile(dir, "b.tif", {6, 7, 8, 9});
    PageClipboard clipboard;
    if (c.cut) {
      // The third argument is the caller's slot number, which the clipboard hands back unchanged.
      clipboard.Cut(a, {3, 2}, 7);
      EXPECT_EQ(clipboard.cutSourceThumb(), 7);
    } else {
      clipboard.Copy(a, {3, 2});
    }
    EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 2, 3, 4, 5}));  // nothing leaves the file yet
    common::ScriptedPrompter prompter;
    EXPECT_EQ(clipboard.Paste(prompter, b, c.place, c.lastSelected), PasteOutcome::Pasted);
    EXPECT_EQ(PageNumbers(dir, b), c.target);
    EXPECT_EQ(PageNumbers(dir, a), c.source);
    // A finished cut turns into an ordinary clipboard entry: the page numbers stay, but a later
    // paste must not remove pages again.
    EXPECT_FALSE(clipboard.isCut());
    EXPECT_EQ(clipboard.pages(), std::vector<int>({2, 3}));
    EXPECT_TRUE(prompter.calls().empty());
  }
}

TEST(PageClipboard, EmptyCopyNoSelectionAndEmptyClipboardDoNothing) {
  TempFolder dir;
  const QString a = NumberedFile(dir, "a.tif", {1, 2});
  const QString b = NumberedFile(dir, "b.tif", {3});
  PageClipboard clipboard;
  common::ScriptedPrompter prompter;
  EXPECT_EQ(clipboard.Paste(prompter, b, PastePlace::AtEnd, 0), PasteOutcome::Nothing);
  clipboard.Copy(a, {2});
  // An empty selection does not replace what was copied before, so the source is still a.
  clipboard.Copy(b, {});
  EXPECT_EQ(clipboard.source(), a);
  // Page numbers start at 1, so 0 means that no page is selected and there is no place to insert.
  EXPECT_EQ(clipboard.Paste(prompter, b, PastePlace::AtSelection, 0), PasteOutcome::Nothing);
  EXPECT_EQ(PageNumbers(dir, b), QList<int>({3}));
}

TEST(PageClipboard, PasteIntoTheSameFileUnderAnySpellingIsRefused) {
  TempFolder dir;
  const QString a = NumberedFile(dir, "a.tif", {1, 2, 3});
  // The folder must exist, or the path through sub/.. would not lead to a.tif.
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  ASSERT_TRUE(QFile::link(a, dir.file("link.tif")));
  const QByteArray before = ReadAll(a);
  // Comparing the path texts would miss the last two, which name the same file through a detour
  // and a symbolic link.
  for (const QString& target : {a, dir.file("sub/../a.tif"), dir.file("link.tif")}) {
    for (PastePlace place : {PastePlace::AtSelection, PastePlace::AtBeginning, PastePlace::AtEnd}) {
      PageClipboard clipboard;
      clipboard.Cut(a, {1}, 0);
      common::ScriptedPrompter prompter;
      EXPECT_EQ(clipboard.Paste(prompter, target, place, 2), PasteOutcome::Refused);
      ASSERT_EQ(prompter.calls().size(), 1u);
      EXPECT_EQ(prompter.calls()[0].message.text,
                "You cannot currently copy and paste within the same image.   Just use drag and drop instead.");
      EXPECT_EQ(prompter.calls()[0].message.buttons, common::MsgButtons::OK);
      EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::None);
    }
  }
  EXPECT_EQ(ReadAll(a), before);
}

TEST(PageClipboard, SecondPasteAfterACutIsRefusedBeforeWriting) {
  TempFolder dir;
  const QString a = NumberedFile(dir, "a.tif", {1, 2, 3, 4, 5});
  const QString b = NumberedFile(dir, "b.tif", {6});
  const QString c = NumberedFile(dir, "c.tif", {7});
  PageClipboard clipboard;
  common::ScriptedPrompter prompter;
  clipboard.Cut(a, {2, 3}, 0);
  ASSERT_EQ(clipboard.Paste(prompter, b, PastePlace::AtEnd, 0), PasteOutcome::Pasted);
  const QByteArray before = ReadAll(c);
  // After the cut, a holds pages 1, 4 and 5, so the remembered numbers 2 and 3 would now fetch 4
  // and 5. The paste has to notice that the source has changed and stop before it writes to c.
  EXPECT_THROW(clipboard.Paste(prompter, c, PastePlace::AtEnd, 0), common::QmError);
  EXPECT_EQ(ReadAll(c), before);
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 4, 5}));

  // A copy pasted twice: the source did not change, so both go in.
  clipboard.Copy(a, {1});
  ASSERT_EQ(clipboard.Paste(prompter, c, PastePlace::AtEnd, 0), PasteOutcome::Pasted);
  ASSERT_EQ(clipboard.Paste(prompter, c, PastePlace::AtEnd, 0), PasteOutcome::Pasted);
  EXPECT_EQ(PageNumbers(dir, c), QList<int>({7, 1, 1}));
}

TEST(PageClipboard, FailedPasteLeavesBothFiles) {
  TempFolder dir;
  const QString a = NumberedFile(dir, "a.tif", {1, 2, 3, 4, 5});
  const QString b = NumberedFile(dir, "b.tif", {6, 7, 8, 9, 10, 11});
  const QByteArray beforeA = ReadAll(a), beforeB = ReadAll(b);
  PageClipboard clipboard;
  clipboard.Cut(a, {2, 3}, 0);
  common::ScriptedPrompter prompter;
  // Half of b's size is too little for b with two more pages, so the write to the target fails
  // before the source is touched.
  testing_support::WithFileSizeLimit(rlim_t(beforeB.size() / 2), [&] {
    EXPECT_THROW(clipboard.Paste(prompter, b, PastePlace::AtEnd, 0), common::QmError);
  });
  EXPECT_EQ(ReadAll(a), beforeA);
  EXPECT_EQ(ReadAll(b), beforeB);
  EXPECT_TRUE(clipboard.isCut());  // nothing was written: the cut can be pasted again
}

TEST(PageClipboard, FailedRemovalFromTheCutSourceKeepsThePagesInBoth) {
  TempFolder dir;
  // A large last page makes the source much larger than the target.
  const QString noise = dir.file("noise.tif");
  // Random gray values hardly compress: 400 x 400 pixels at one byte take about 160,000 bytes, far
  // more than the small numbered pages.
  testing_support::Tool("convert", {"-size", "400x400", "xc:", "+noise", "Random", "-colorspace", "Gray", "-depth", "8",
                                    "-compress", "LZW", noise});
  const QString small = NumberedFile(dir, "small.tif", {1, 2, 3});
  const QString a = dir.file("a.tif");
  testing_support::Tool("tiffcp", {small, noise, a});
  const QString b = NumberedFile(dir, "b.tif", {6});
  const QByteArray beforeA = ReadAll(a);
  PageClipboard clipboard;
  clipboard.Cut(a, {2, 3}, 0);
  common::ScriptedPrompter prompter;
  // A quarter of a's size still has room for b with its three small pages, but not for a rewritten
  // with the noise page in it. The paste thus succeeds and the removal fails.
  testing_support::WithFileSizeLimit(rlim_t(beforeA.size() / 4), [&] {
    EXPECT_THROW(clipboard.Paste(prompter, b, PastePlace::AtEnd, 0), common::QmError);
  });
  EXPECT_EQ(PageNumbers(dir, b), QList<int>({6, 2, 3}));
  EXPECT_EQ(ReadAll(a), beforeA);
  // The pages have already arrived in b. Keeping the cut would let a second paste add them again,
  // so the clipboard is emptied, unlike after a failed write to the target.
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_FALSE(clipboard.isCut());
}

TEST(Rescan, ReplacesTheSelectedPageOnly) {
  TempFolder dir;
  const QString file = NumberedFile(dir, "doc.tif", {1, 2, 3, 4, 5});
  platform::scan::Scanner scanner;
  scan_testing::OpenTestScanner(scanner);
  ASSERT_TRUE(proofloom::RescanPage(scanner, file, 2));
  // The 0 is the scanned page in place of number 2; its neighbours keep their order.
  EXPECT_EQ(PageNumbers(dir, file), QList<int>({1, 0, 3, 4, 5}));
  EXPECT_TRUE(scanner.IsOpen());  // the caller's scanner stays as it was
  // The file has five pages, so page 6 is an error and not an addition at the end.
  EXPECT_THROW(proofloom::RescanPage(scanner, file, 6), common::QmError);
  // Neither the finished rescan nor the failed one may leave a hidden working file beside the
  // document.
  EXPECT_EQ(testing_support::HiddenFilesIn(dir.path()).size(), 0);
}

TEST(Rescan, CancelledOrFailedScanChangesNothing) {
  TempFolder dir;
  const QString file = NumberedFile(dir, "doc.tif", {1, 2, 3});
  const QByteArray before = ReadAll(file);
  platform::scan::Scanner scanner;
  scan_testing::OpenTestScanner(scanner);
  scanner.SetShowSettings(true);
  // A settings dialog that returns false cancels the scan. RescanPage reports that as false, while
  // real failures below are thrown.
  scanner.SetSettingsDialog([](platform::scan::Scanner&) { return false; });
  EXPECT_FALSE(proofloom::RescanPage(scanner, file, 2));
  EXPECT_EQ(ReadAll(file), before);

  scanner.SetShowSettings(false);
  // The scan itself can run here; it is the rewritten document that does not fit into half its old
  // size.
  testing_support::WithFileSizeLimit(rlim_t(before.size() / 2),
                                     [&] { EXPECT_THROW(proofloom::RescanPage(scanner, file, 2), common::QmError); });
  EXPECT_EQ(ReadAll(file), before);

  platform::scan::Scanner missing;
  missing.SelectDevice("test:99");
  // The error is expected from RescanPage, not from choosing the device in the line before.
  EXPECT_THROW(proofloom::RescanPage(missing, file, 2), common::QmError);
  EXPECT_EQ(ReadAll(file), before);
}

}  // namespace
