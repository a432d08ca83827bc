// The viewer's page strip: showing it, its size boxes, its keys, dragging
// pages, the popup, the page clipboard and rescanning a page.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <functional>

#include "platform/imaging/page_file.h"
#include "platform/scan/scanner.h"
#include "proofloom/engine/file_stamp.h"
#include "proofloom/windows/image_slot.h"
#include "proofloom/windows/page_strip.h"
#include "proofloom/windows/size_box.h"
#include "tests/platform/scan/scan_test_support.h"
#include "tests/proofloom/page_fixtures.h"
#include "tests/proofloom/viewer_fixture.h"

namespace {

using proofloom_testing::NumberedFile;
using proofloom_testing::PageNumbers;

// A folder "doc" of two files: a.tif (pages 1-5) and b.tif (pages 6-9).
class PageStripTest : public proofloom_testing::ViewerTest {
 protected:
  void SetUp() override {
    QDir().mkpath(dir.file("doc"));
    a = NumberedFile(dir, "doc/a.tif", {1, 2, 3, 4, 5});
    b = NumberedFile(dir, "doc/b.tif", {6, 7, 8, 9});
    Start({dir.file("doc")});
  }
  proofloom::PageStrip* strip() const { return window->pageStrip(); }
  void StripKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(strip(), key, modifiers); }
  void ShowB() { QTest::mouseClick(window->thumb(1), Qt::LeftButton, {}, QPoint(5, 5)); }

  QString a;
  QString b;
};

TEST_F(PageStripTest, ShowsThePagesOfTheCurrentImage) {
  EXPECT_TRUE(state.PagesShown);
  EXPECT_FALSE(strip()->isHidden());
  EXPECT_EQ(strip()->FilePath(), a);
  EXPECT_EQ(strip()->ThumbTotal(), 5);
  ShowB();
  EXPECT_EQ(strip()->FilePath(), b);
  EXPECT_EQ(strip()->ThumbTotal(), 4);

  window->action("mViewPages")->trigger();
  EXPECT_FALSE(state.PagesShown);
  EXPECT_TRUE(strip()->isHidden());
  EXPECT_TRUE(window->splitterGrip()->isHidden());
  EXPECT_FALSE(window->action("reloadpg")->isEnabled());
  EXPECT_FALSE(window->sizeBox("PageWidth")->isEnabled());
  window->action("mViewPages")->trigger();
  EXPECT_TRUE(window->action("reloadpg")->isEnabled());
}

TEST_F(PageStripTest, PageSizeBoxesCapAtFiveHundredAndRefreshOnTheirTimer) {
  proofloom::SizeBox* width = window->sizeBox("PageWidth");
  width->edit()->clear();
  QTest::keyClicks(width->edit(), "600");
  EXPECT_EQ(width->edit()->text(), "500");
  EXPECT_TRUE(width->timer()->isActive());
  EXPECT_EQ(strip()->thumbSize().width(), 153);
  window->SizeTimerFired(width);
  EXPECT_FALSE(width->timer()->isActive());
  EXPECT_EQ(strip()->thumbSize().width(), 500);
  width->edit()->setText("500");
  width->Step(true);
  EXPECT_EQ(width->edit()->text(), "500");

  // "4 x 4" on a strip 3615 twips wide and 5055 high.
  strip()->resize(241, 337);
  window->action("mAP4x4")->trigger();
  EXPECT_EQ(width->edit()->text(), "37");
  EXPECT_EQ(window->sizeBox("PageHeight")->edit()->text(), "48");
  EXPECT_FALSE(width->timer()->isActive());
  EXPECT_EQ(strip()->thumbSize(), QSize(37, 48));
}

TEST_F(PageStripTest, KeysTurnDeleteAndStep) {
  strip()->SelectPages({2, 4});
  StripKey(Qt::Key_R);
  EXPECT_EQ(proofloom_testing::TiffPageSizes(a),
            QList<QSize>({QSize(240, 160), QSize(160, 240), QSize(240, 160), QSize(160, 240), QSize(240, 160)}));
  StripKey(Qt::Key_L, Qt::ShiftModifier);
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 2, 3, 4, 5}));

  StripKey(Qt::Key_D);
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 3, 5}));
  EXPECT_EQ(strip()->ThumbTotal(), 3);
  EXPECT_TRUE(prompter.calls().empty());

  // Page 1 deleted: the grid's thumbnail shows the new first page.
  const QImage before = window->thumb(0)->picture();
  strip()->SelectPages({1});
  StripKey(Qt::Key_Delete);
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({3, 5}));
  EXPECT_NE(window->thumb(0)->picture(), before);

  strip()->SelectPages({1});
  StripKey(Qt::Key_Period);
  EXPECT_EQ(strip()->SelectedPages(), std::vector<int>({2}));
  StripKey(Qt::Key_Comma);
  EXPECT_EQ(strip()->SelectedPages(), std::vector<int>({1}));
  for (Qt::Key nothing : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_F5, Qt::Key_C, Qt::Key_X}) StripKey(nothing);
  StripKey(Qt::Key_2, Qt::KeypadModifier);
  EXPECT_EQ(strip()->SelectedPages(), std::vector<int>({1}));
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({3, 5}));

  // Every page selected: the file cannot be left without pages.
  strip()->SelectPages({1, 2});
  StripKey(Qt::Key_D);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error!");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Critical);
  EXPECT_TRUE(prompter.calls()[0].message.text.contains(" - "));
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({3, 5}));
}

TEST_F(PageStripTest, DraggingPagesReordersTheFile) {
  struct Case {
    std::vector<int> dragged;
    int insertAt;
    QList<int> order;
  };
  const Case cases[]{
      {{5}, 1, {5, 1, 2, 3, 4}},
      {{1, 2}, 4, {3, 1, 2, 4, 5}},
  };
  for (const Case& c : cases) {
    NumberedFile(dir, "doc/a.tif", {1, 2, 3, 4, 5});
    window->ShowPagesOfImage();
    window->picPageThumbs_Drop(c.dragged, c.insertAt);
    EXPECT_EQ(PageNumbers(dir, a), c.order);
    EXPECT_EQ(strip()->ThumbTotal(), 5);
    EXPECT_FALSE(strip()->DropFailed);
  }
  window->picPageThumbs_Drop({9}, 1);
  EXPECT_TRUE(strip()->DropFailed);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Drop Error");
  EXPECT_EQ(prompter.calls()[0].message.buttons, common::MsgButtons::OK);
}

// While pages are dragged a bar between the pictures shows where they will
// land; after the drop the moved page stays selected, so the next key acts
// on it, and the grid's caption counts the pages the strip left.
TEST_F(PageStripTest, DragShowsWhereThePagesLandAndTheSelectionFollows) {
  window->show();
  strip()->doItemsLayout();
  const QRect third = strip()->visualItemRect(strip()->item(2));
  EXPECT_EQ(strip()->InsertPositionAt(third.center() - QPoint(third.width() / 4, 0)), 3);
  EXPECT_EQ(strip()->InsertPositionAt(third.center() + QPoint(third.width() / 4, 0)), 4);

  const QColor highlight = strip()->palette().color(QPalette::Highlight);
  strip()->ShowDropIndicator(3);
  const QRect bar = strip()->DropIndicatorRect();
  ASSERT_FALSE(bar.isEmpty());
  // Just before page 3's picture, as high as it: between pages 2 and 3, or
  // at the start of the row when page 3 begins one.
  EXPECT_LE(bar.right(), third.left() + 2);
  EXPECT_GE(bar.left(), third.left() - strip()->spacing() - 4);
  EXPECT_EQ(bar.top(), third.top());
  EXPECT_EQ(bar.height(), third.height());
  EXPECT_EQ(strip()->viewport()->grab().toImage().pixelColor(bar.center()), highlight);
  strip()->ShowDropIndicator(0);
  EXPECT_NE(strip()->viewport()->grab().toImage().pixelColor(bar.center()), highlight);

  strip()->SelectPages({5});
  const QRect first = strip()->visualItemRect(strip()->item(0));
  strip()->DropSelectionAt(QPoint(first.left() + 2, first.center().y()));
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({5, 1, 2, 3, 4}));
  EXPECT_EQ(strip()->SelectedPages(), std::vector<int>({1}));
  StripKey(Qt::Key_D);
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 2, 3, 4}));
  EXPECT_EQ(window->label(0)->text(), "(4) a.tif");
}

TEST_F(PageStripTest, PopupAndScanMenuEnableRescanForExactlyOnePage) {
  for (const std::vector<int>& selection : {std::vector<int>{}, {2}, {2, 3}}) {
    strip()->SelectPages(selection);
    QTest::mouseClick(strip()->viewport(), Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_TRUE(window->popupMenu()->isVisible());
    EXPECT_EQ(window->action("mRescanPage")->isEnabled(), selection.size() == 1);
    window->popupMenu()->close();
    window->mScan_Click();
    EXPECT_EQ(window->action("mRescanPageMain")->isEnabled(), selection.size() == 1);
  }
  EXPECT_EQ(strip()->SelectedPages(), std::vector<int>({2, 3}));  // the right button keeps the selection
  QStringList captions;
  for (QAction* item : window->popupMenu()->actions()) captions << item->text();
  EXPECT_EQ(captions, QStringList({"Copy Selected Pages", "Cut", "Paste", "Paste At Beginning of Image",
                                   "Paste At End of Image", "Delete", "", "Rescan Selected Page"}));
  EXPECT_EQ(window->action("mDeletePages")->shortcut(), QKeySequence(Qt::Key_Delete));
}

TEST_F(PageStripTest, ToolbarOfThePages) {
  strip()->SelectPages({2});
  window->tbPages_ButtonClick("rotaterightpg");
  EXPECT_EQ(proofloom_testing::TiffPageSizes(a)[1], QSize(160, 240));
  window->tbPages_ButtonClick("rotateleftpg");
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 2, 3, 4, 5}));
  prompter.QueueAnswer(common::MsgResult::Yes);
  window->tbPages_ButtonClick("deletemarkedpg");
  EXPECT_EQ(Asked(), QStringList({"Delete all marked pages?  WARNING: This cannot be undone!"}));
  EXPECT_EQ(prompter.calls()[0].message.title, "Confirm Delete");
  for (const char* nothing : {"deletepg", "cutpg", "selectoddpg", "selectevenpg"}) window->tbPages_ButtonClick(nothing);
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 2, 3, 4, 5}));
}

TEST_F(PageStripTest, ClipboardBetweenImages) {
  // Copy pages 2 and 3 of a, paste them at the end of b.
  strip()->SelectPages({2, 3});
  StripKey(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(state.clipboard.pages(), std::vector<int>({2, 3}));
  ShowB();
  window->action("mPasteEnd")->trigger();
  EXPECT_EQ(PageNumbers(dir, b), QList<int>({6, 7, 8, 9, 2, 3}));
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 2, 3, 4, 5}));
  EXPECT_EQ(strip()->ThumbTotal(), 6);

  // Into the image they came from: refused by all three pastes.
  QTest::mouseClick(window->thumb(0), Qt::LeftButton, {}, QPoint(5, 5));
  strip()->SelectPages({1});
  StripKey(Qt::Key_V, Qt::ControlModifier);
  window->action("mPasteBeginning")->trigger();
  window->action("mPasteEnd")->trigger();
  const QString refusal =
      "You cannot currently copy and paste within the same image.   Just use drag and drop instead.";
  EXPECT_EQ(Asked(), QStringList({refusal, refusal, refusal}));
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 2, 3, 4, 5}));

  // Cut pages 2 and 3 of a, paste them at the beginning of b: b's thumbnail
  // shows its new first page.
  strip()->SelectPages({2, 3});
  window->action("mCutPages")->trigger();
  ShowB();
  const QImage before = window->thumb(1)->picture();
  window->action("mPasteBeginning")->trigger();
  EXPECT_EQ(PageNumbers(dir, b), QList<int>({2, 3, 6, 7, 8, 9, 2, 3}));
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 4, 5}));
  EXPECT_NE(window->thumb(1)->picture(), before);
  EXPECT_FALSE(state.clipboard.isCut());

  // Paste with page 4 selected: the pages become 4 onward. The cut's
  // source changed, so the clipboard's numbers are refused.
  strip()->SelectPages({4});
  prompter.Clear();
  StripKey(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Proofloom");
  EXPECT_TRUE(prompter.calls()[0].message.text.contains("has changed since it was shown"));
  EXPECT_EQ(PageNumbers(dir, b), QList<int>({2, 3, 6, 7, 8, 9, 2, 3}));

  QTest::mouseClick(window->thumb(0), Qt::LeftButton, {}, QPoint(5, 5));
  strip()->SelectPages({2});
  window->action("mCopyPages")->trigger();
  ShowB();
  strip()->SelectPages({4});
  window->action("mPastePages")->trigger();
  EXPECT_EQ(PageNumbers(dir, b), QList<int>({2, 3, 6, 4, 7, 8, 9, 2, 3}));

  // Copy with nothing selected keeps the clipboard.
  strip()->SelectPages({});
  window->CopyPages();
  EXPECT_EQ(state.clipboard.pages(), std::vector<int>({2}));
}

// Every command that rewrites a file, on a read-only file and on a file with
// a damaged page: the file keeps its content and its mode, and the message
// names it (and the damaged page).
TEST_F(PageStripTest, ReadOnlyAndDamagedFilesAreLeftAlone) {
  const auto gridKey = [this](Qt::Key key) {
    return [this, key] {
      prompter.QueueAnswer(common::MsgResult::Yes);
      QTest::keyClick(window->thumb(0), key);
    };
  };
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"grid R", gridKey(Qt::Key_R)},
      {"grid K", gridKey(Qt::Key_K)},
      {"grid A", gridKey(Qt::Key_A)},
      {"strip D",
       [this] {
         strip()->SelectPages({2});
         StripKey(Qt::Key_D);
       }},
      {"paste",
       [this] {
         ShowB();
         strip()->SelectPages({1});
         StripKey(Qt::Key_C, Qt::ControlModifier);
         QTest::mouseClick(window->thumb(0), Qt::LeftButton, {}, QPoint(5, 5));
         window->action("mPasteEnd")->trigger();
       }},
      {"reorder", [this] { window->picPageThumbs_Drop({5}, 1); }},
  };
  const std::pair<const char*, std::function<void()>> conditions[] = {
      {"read-only",
       [this] { QFile::setPermissions(a, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther); }},
      {"damaged", [this] { proofloom_testing::DamagePage(a, 3); }},
  };
  for (const auto& [condition, makeIt] : conditions) {
    for (const auto& [command, run] : commands) {
      SCOPED_TRACE(std::string(condition) + ", " + command);
      QFile::remove(a);
      NumberedFile(dir, "doc/a.tif", {1, 2, 3, 4, 5});
      makeIt();
      // The new file is shown first: a file replaced after it was shown is
      // refused for that alone.
      window->ReloadImageGrid();
      QTest::mouseClick(window->thumb(0), Qt::LeftButton, {}, QPoint(5, 5));
      window->ShowPagesOfImage();
      const QByteArray before = testing_support::ReadAll(a);
      const QFileDevice::Permissions mode = QFileInfo(a).permissions();
      prompter.Clear();
      run();
      EXPECT_EQ(testing_support::ReadAll(a), before);
      EXPECT_EQ(QFileInfo(a).permissions(), mode);
      ASSERT_FALSE(prompter.calls().empty());
      const QString told = prompter.calls().back().message.text;
      EXPECT_TRUE(told.contains("a.tif")) << told.toStdString();
      if (std::string(condition) == "damaged") {
        EXPECT_TRUE(told.contains("Page 3 of")) << told.toStdString();
      } else {
        EXPECT_TRUE(told.contains("read-only")) << told.toStdString();
      }
    }
  }
}

// Every edit made from what the view shows, on a file that another program
// rewrote after it was shown (its pages in another order, a page added, the
// file replaced by another): refused before anything is written, the view
// read again, and the user told. The edit's page numbers would otherwise
// name other pages than the ones the user chose.
TEST_F(PageStripTest, EditsOfAFileChangedSinceItWasShownAreRefused) {
  struct Command {
    const char* name;
    std::function<void()> beforeChange;  // from the view as shown
    std::function<void()> afterChange;
  };
  const auto nothing = [] {};
  const Command commands[] = {
      {"strip delete", nothing,
       [this] {
         strip()->SelectPages({1});
         StripKey(Qt::Key_D);
       }},
      {"strip cut and paste", nothing,
       [this] {
         strip()->SelectPages({1});
         window->action("mCutPages")->trigger();
         ShowB();
         window->action("mPasteEnd")->trigger();
       }},
      {"paste of a cut made before the change",
       [this] {
         strip()->SelectPages({1});
         window->action("mCutPages")->trigger();
       },
       [this] {
         ShowB();
         window->action("mPasteEnd")->trigger();
       }},
      {"strip turn", nothing,
       [this] {
         strip()->SelectPages({1});
         StripKey(Qt::Key_R);
       }},
      {"Image menu turn", nothing, [this] { window->action("mRotateRight")->trigger(); }},
      {"grid turn", nothing,
       [this] {
         prompter.QueueAnswer(common::MsgResult::Yes);
         QTest::keyClick(window->thumb(0), Qt::Key_R);
       }},
      {"strip reorder", nothing, [this] { window->picPageThumbs_Drop({3}, 1); }},
  };
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"file reordered",
       [this] {
         platform::imaging::ReorderPages(a, {5, 1, 2, 3, 4});
       }},
      {"page added", [this] { platform::imaging::AppendPages(a, b, 1, 1); }},
      {"file replaced",
       [this] {
         const QString other = NumberedFile(dir, "other.tif", {7, 8, 9, 6, 5});
         ASSERT_TRUE(QFile::remove(a));
         ASSERT_TRUE(QFile::rename(other, a));
       }},
  };
  for (const auto& [change, makeChange] : changes) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(change) + ", " + command.name);
      QFile::remove(a);
      QFile::remove(b);
      NumberedFile(dir, "doc/a.tif", {1, 2, 3, 4, 5});
      NumberedFile(dir, "doc/b.tif", {6, 7, 8, 9});
      window->ReloadImageGrid();
      QTest::mouseClick(window->thumb(0), Qt::LeftButton, {}, QPoint(5, 5));
      ASSERT_EQ(strip()->FilePath(), a);
      ASSERT_EQ(strip()->ThumbTotal(), 5);
      state.clipboard.Clear();
      command.beforeChange();
      makeChange();
      const QByteArray aChanged = testing_support::ReadAll(a);
      const QByteArray bBefore = testing_support::ReadAll(b);
      const int aPages = platform::imaging::PageCount(a);
      prompter.Clear();
      command.afterChange();

      EXPECT_EQ(testing_support::ReadAll(a), aChanged);
      EXPECT_EQ(testing_support::ReadAll(b), bBefore);
      ASSERT_FALSE(prompter.calls().empty());
      const QString told = prompter.calls().back().message.text;
      EXPECT_TRUE(told.contains("changed since") && told.contains("a.tif")) << told.toStdString();
      // The view shows the file as it now is.
      EXPECT_EQ(window->thumb(0)->Stamp(), proofloom::StampOf(a));
      EXPECT_EQ(window->thumb(0)->PageTotal(), aPages);
      if (strip()->FilePath() == a) {
        EXPECT_EQ(strip()->Stamp(), proofloom::StampOf(a));
        EXPECT_EQ(strip()->ThumbTotal(), aPages);
      }
    }
  }
}

// The view's own edits keep it in step with the file: a second edit made
// after the first is not taken for a change by another program.
TEST_F(PageStripTest, OwnEditsDoNotCountAsChanges) {
  strip()->SelectPages({2});
  StripKey(Qt::Key_R);
  strip()->SelectPages({2});
  StripKey(Qt::Key_L);
  window->picPageThumbs_Drop({5}, 1);
  strip()->SelectPages({1});
  StripKey(Qt::Key_D);
  window->action("mRotateRight")->trigger();
  window->action("mRotateLeft")->trigger();
  for (const auto& call : prompter.calls()) ADD_FAILURE() << call.message.text.toStdString();
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 2, 3, 4}));
}

TEST_F(PageStripTest, RescanOnTheTestScanner) {
  scan_testing::OpenTestScanner(state.scanner);
  EXPECT_TRUE(window->action("mDisplayTwain")->isChecked());
  window->mDisplayTwain_Click();
  EXPECT_FALSE(window->action("mDisplayTwain")->isChecked());
  EXPECT_FALSE(state.scanner.ShowSettings());

  strip()->SelectPages({2});
  window->action("mRescanPage")->trigger();
  EXPECT_EQ(PageNumbers(dir, a), QList<int>({1, 0, 3, 4, 5}));
  EXPECT_EQ(strip()->ThumbTotal(), 5);
  EXPECT_TRUE(prompter.calls().empty());

  // With the settings dialog on and cancelled, nothing changes.
  window->mDisplayTwain_Click();
  state.scanner.SetSettingsDialog([](platform::scan::Scanner&) { return false; });
  const QByteArray before = testing_support::ReadAll(a);
  strip()->SelectPages({4});
  window->RescanSelectedPage();
  EXPECT_EQ(testing_support::ReadAll(a), before);

  QString chosen;
  state.chooseScanner = [&](const QString& current) -> std::optional<QString> {
    chosen = current;
    return QString("test:1");
  };
  window->action("mChooseScanner")->trigger();
  EXPECT_EQ(state.scanner.SelectedDevice(), "test:1");
}

}  // namespace
