/*
 * Runs the scan commands against a test scanner and checks the files, prompts, window texts and
 * barcode records they leave. The scripted prompter steers the number of passes: the question
 * about more pages follows each pass, and No ends the scan. Page names come from the batch start
 * time or the current file's base name, with a number added from the second page on or where a
 * name is taken. The last test repeats a scan into a linked folder under another account, with the
 * link changed between two pages.
 */
#include "quillmark/engine/intake/scanning.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "platform/scan/scanner.h"
#include "quillmark/engine/batch/scanned_barcodes.h"
#include "tests/platform/scan/scan_test_support.h"
#include "tests/quillmark/engine/intake/intake_fixture.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using namespace intake_testing;
using testing_support::Tool;

namespace {

// Scans go to SANE's test scanner, one page a pass from its flatbed.
class ScanningTest : public IntakeTest {
 protected:
  // Closed again at once, so a test's scan does not start with the scanner already open.
  ScanningTest() {
    scan_testing::OpenTestScanner(qm.services.scanner());
    qm.services.scanner().Close();
  }
  // Keeps only names that begin with the fixture's batch start time, so other files in the input
  // folder do not count as scans.
  QStringList Scanned() const {
    QStringList names = InFiles();
    names.removeIf([](const QString& name) { return !name.startsWith("20050307140509"); });
    return names;
  }
};

// The plain name and number 0002 are taken before the scan starts, so its pages must begin at 0003
// and both old files must keep their text.
TEST_F(ScanningTest, PassesNumberOnAndNeverOverwrite) {
  root.Write("in/20050307140509.TIF", "first, kept");
  root.Write("in/20050307140509 - 0002.TIF", "second, kept");
  // Yes, Yes, No makes three passes, since the question comes after a page and not before it.
  prompter.QueueAnswer(common::MsgResult::Yes);
  prompter.QueueAnswer(common::MsgResult::Yes);
  prompter.QueueAnswer(common::MsgResult::No);
  ScanToInputFolder(qm);

  // The plain name sorts last because a space comes before a dot.
  EXPECT_EQ(Scanned(), QStringList({"20050307140509 - 0002.TIF", "20050307140509 - 0003.TIF",
                                    "20050307140509 - 0004.TIF", "20050307140509 - 0005.TIF", "20050307140509.TIF"}));
  EXPECT_EQ(testing_support::ReadAll(In("20050307140509.TIF")), "first, kept");
  EXPECT_EQ(testing_support::ReadAll(In("20050307140509 - 0002.TIF")), "second, kept");
  for (int page = 3; page <= 5; ++page) {
    // The number is padded to four digits: page 3 gives 0003.
    EXPECT_EQ(TiffPages(In(QString("20050307140509 - %1.TIF").arg(page, 4, 10, QChar('0')))), 1);
  }
  ASSERT_EQ(prompter.calls().size(), 3u);
  EXPECT_EQ(prompter.calls()[0].message.text, "Scan more pages?");
  EXPECT_EQ(prompter.calls()[0].message.buttons, common::MsgButtons::YesNo);
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::None);
  // The window shows the number used in the file name: 5, although only three pages were scanned.
  EXPECT_EQ(window.caption, "Quillmark: Scanning - Page 5");
  EXPECT_EQ(window.panels[1], "Scanning - Page 5");
}

TEST_F(ScanningTest, FirstPageIsPlainAndTheSecondNumbered) {
  qm.batch.BatchFolder = root.file("temp");
  qm.batch.CurrentFile = qm.Held(root.file("temp/Batch"));  // the base name the next scan takes
  prompter.QueueAnswer(common::MsgResult::Yes);
  prompter.QueueAnswer(common::MsgResult::No);
  ScanBatch(qm);
  EXPECT_EQ(TempFiles(), QStringList({"Batch - 0002.TIF", "Batch.TIF"}));
}

TEST_F(ScanningTest, ScannedPagesWithoutBarcodesStillGetTheirPair) {
  qm.job.BarcodeEnabled = true;
  qm.job.BarcodeWhileScanning = true;
  // With this off no question is asked, so one pass is made and no answer has to be queued.
  qm.job.mScanMore = false;
  qm.FieldDefs[0][Field::FieldType] = "Barcode";
  ScanToInputFolder(qm);
  ASSERT_TRUE(qm.batch.ScannedBarcodes);
  // A page without a barcode still gets an entry, with an empty text.
  ASSERT_EQ(qm.batch.ScannedBarcodes->size(), 1u);
  EXPECT_EQ(qm.batch.ScannedBarcodes->front().file, In("20050307140509.TIF"));
  EXPECT_EQ(qm.batch.ScannedBarcodes->front().barcodes, "");
}

// The test scanner draws no barcodes, so the page-done capture is shown on
// pages zint drew.
TEST_F(ScanningTest, PageDoneKeepsTheBarcodesOfThePageAndTheLaterScanWins) {
  // The barcode field alone is not enough: the first call must record nothing while the two job
  // settings below are not yet on.
  qm.FieldDefs[0][Field::FieldType] = "Barcode";
  const QString page = In("page.png");
  Tool("zint", {"-b", "20", "--scale=2", "-d", "SHEET-7", "-o", page});
  KeepScannedBarcodes(qm, common::HeldFile(page));
  EXPECT_FALSE(qm.batch.ScannedBarcodes) << "only while the job reads barcodes during scanning";

  qm.job.BarcodeEnabled = true;
  qm.job.BarcodeWhileScanning = true;
  KeepScannedBarcodes(qm, common::HeldFile(page));
  EXPECT_EQ(BarcodeForFile(qm, page), "SHEET-7");
  // The same path now holds a white page. Its capture is added as a second entry instead of
  // replacing the first, and the lookup must return the later, empty text rather than SHEET-7.
  Tool("convert", {"-size", "200x100", "xc:white", page});
  KeepScannedBarcodes(qm, common::HeldFile(page));
  EXPECT_EQ(qm.batch.ScannedBarcodes->size(), 2u);
  EXPECT_EQ(BarcodeForFile(qm, page), "");
}

// Two rescans of one file: the first succeeds and changes its bytes without a prompt, the second
// fails and must leave the first one's result in place.
TEST_F(ScanningTest, RescanReplacesTheFileOnlyWhenAPageWasScanned) {
  const QString file = MakeTiff(Temp("Page.TIF"), 1);
  const QByteArray before = testing_support::ReadAll(file);
  qm.batch.CurrentFile = qm.Held(file);
  RescanPage(qm);
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_NE(testing_support::ReadAll(file), before);
  EXPECT_EQ(TiffPages(file), 1);
  EXPECT_EQ(window.calls.back(), "SetZoom");

  const QByteArray scanned = testing_support::ReadAll(file);
  // Selecting a device that cannot deliver a page forces the failure. The bytes read just before
  // are the reference, and the folder listing shows that no partial scan stays behind.
  qm.services.scanner().SelectDevice("test:none");
  RescanPage(qm);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error during rescan");
  EXPECT_EQ(prompter.calls()[0].message.text,
            "Cannot rescan file: " + file + ".  Check scanner settings and file validity.");
  EXPECT_EQ(testing_support::ReadAll(file), scanned);
  EXPECT_EQ(TempFiles(), QStringList({"Page.TIF"}));
}

// Scan to Input Folder while a batch is being indexed: the pages go to the
// input folder for a later batch, and the open batch keeps its folder, its
// current file and its page count, so its release still finds its pages.
TEST_F(ScanningTest, ScanToInputFolderDuringABatchLeavesTheBatchAsItWas) {
  const QString page = MakeTiff(Temp("Page.TIF"), 1);
  // The values set here describe a batch in progress. The counter is 7 so that a reset or an extra
  // count would show.
  qm.batch.JobIdle = false;
  qm.batch.BatchFolder = root.file("temp");
  qm.batch.CurrentFile = qm.Held(page);
  qm.batch.ScanPageCounter = 7;
  prompter.QueueAnswer(common::MsgResult::No);
  ScanToInputFolder(qm);
  // The batch's counter does not reach the new name: the page is the plain first one, not a
  // numbered one.
  EXPECT_EQ(Scanned(), QStringList({"20050307140509.TIF"}));
  EXPECT_EQ(qm.batch.BatchFolder, root.file("temp"));
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), page);
  EXPECT_EQ(qm.batch.ScanPageCounter, 7);
  EXPECT_EQ(TempFiles(), QStringList({"Page.TIF"}));
}

// The scanner writes TIFF; a JPEG page of the batch rescanned is a JPEG again.
TEST_F(ScanningTest, RescanOfAJpegPageWritesAJpeg) {
  const QString file = MakeJpeg(Temp("Photo.JPG"));
  const QByteArray before = testing_support::ReadAll(file);
  qm.batch.CurrentFile = qm.Held(file);
  RescanPage(qm);
  EXPECT_TRUE(prompter.calls().empty());
  const QByteArray after = testing_support::ReadAll(file);
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.startsWith("\xFF\xD8\xFF")) << "a JPEG file";
  // Asks a second tool as well, as the .JPG name proves nothing about the content. The folder
  // listing that follows includes hidden files and drops only .qmlocks, so a leftover under a
  // hidden name would be found too.
  EXPECT_TRUE(Tool("identify", {"-format", "%m", file}).startsWith("JPEG"));
  // The folder's lock file stays.
  EXPECT_EQ(
      QDir(root.file("temp")).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^(?!\\.qmlocks$)")),
      QStringList({"Photo.JPG"}))
      << "no scan left beside it";
}

TEST_F(ScanningTest, RescanOfAMultiPageFileIsRefused) {
  const QString file = MakeTiff(Temp("Three.TIF"), 3);
  const QByteArray before = testing_support::ReadAll(file);
  qm.batch.CurrentFile = qm.Held(file);
  // The headless window is told its page count by hand, to match the three pages in the file.
  window.pageCount = 3;
  RescanPage(qm);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Feature Not Available");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Information);
  EXPECT_EQ(testing_support::ReadAll(file), before);
}

// One flip turns mSettings and mScanMore off and mDuplex on, so the test also pins their starting
// values. The settings flip must change both the job and the scanner.
TEST_F(ScanningTest, MenuChecksFlipAndTheSettingsCheckReachesTheScanner) {
  ToggleScanSettings(qm);
  EXPECT_FALSE(qm.job.mSettings);
  EXPECT_FALSE(qm.services.scanner().ShowSettings());
  ToggleScanMore(qm);
  ToggleDuplex(qm);
  EXPECT_FALSE(qm.job.mScanMore);
  EXPECT_TRUE(qm.job.mDuplex);
  AddPagesToBatch(qm);
  EXPECT_EQ(prompter.MessageTexts(),
            std::vector<QString>{"This feature will be implemented in the next version of Quillmark."});
}

// The input folder named through a link in a folder the operator shares
// with colleagues. The scan judges where the link leads when it starts and
// writes every page into that folder: pointed at the colleague's folder
// between two pages, it moves no page there. A link of the colleague's
// where the colleague may change the folder holding it (a group folder, a
// sticky one, the colleague's own) is refused before anything is scanned.
// Pages, barcodes kept and the status panel name the folder as the job
// does.
TEST_F(ScanningTest, PagesScannedIntoALinkedInputFolderGoWhereItLedWhenTheScanStarted) {
  using testing_support::TestAccounts;
  // The test needs two real accounts, so it is skipped with the reason where they cannot be had.
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::Account& operatorAccount = accounts.operatorAccount();
  const testing_support::Account& colleague = accounts.colleague();
  using Owner = testing_support::LinkedFolder::Owner;
  // One arrangement of link and folder. The link's owner and the folder holding it decide whether
  // the scan may follow the link; refused is the outcome expected.
  struct Row {
    const char* name;
    mode_t shared;         // the folder holding the link
    Owner sharedOwner;
    Owner linkOwner;
    const char* below;     // the input folder below the link; made by the scan where missing
    bool refused;
  };
  // The modes are octal: 02775 lets the group write, 03775 adds the sticky bit, and 01777 is
  // sticky and open to everyone. In a sticky folder only the owner of an entry, the owner of the
  // folder or root may replace that entry. Links of the operator and of root are followed, those
  // of the colleague refused.
  const Row rows[] = {
      {"the operator's link in a group folder, pointed elsewhere between two pages", 02775, Owner::Root,
       Owner::Operator, "", false},
      {"root's link in a group folder, pointed elsewhere between two pages", 02775, Owner::Root, Owner::Root, "",
       false},
      {"a folder the scan makes below the operator's link, pointed elsewhere between two pages", 02775, Owner::Root,
       Owner::Operator, "/new", false},
      {"the operator's own link in a sticky group folder", 03775, Owner::Root, Owner::Operator, "", false},
      {"the colleague's link in a sticky group folder", 03775, Owner::Root, Owner::Colleague, "", true},
      {"the colleague's link in a group folder", 02775, Owner::Root, Owner::Colleague, "", true},
      {"the colleague's link in its own sticky folder", 01777, Owner::Colleague, Owner::Colleague, "", true},
      {"a folder the scan would make below the colleague's link in a sticky group folder", 03775, Owner::Root,
       Owner::Colleague, "/new", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing_support::ReachableFolder base;
    const testing_support::LinkedFolder scene(base, "in", row.shared, row.linkOwner, row.sharedOwner);
    // The colleague's side already has a writable folder named new. A scan that followed the
    // changed link could therefore write there, and the snapshot would show it.
    testing_support::GiveFolder(scene.theirs + "/new", colleague.uid, colleague.gid, 0777);
    const QString& link = scene.link;
    const auto snapshot = [&] {
      return testing_support::FolderSnapshot(base.path(), {"theirs"},
                                             QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    // Taken before the scan and compared after it: any page that landed on the colleague's side
    // makes the two differ.
    const std::string theirs = snapshot();

    const QString input = link + row.below;
    qm.job.InputFolder = input;
    qm.job.BarcodeEnabled = true;
    qm.job.BarcodeWhileScanning = true;
    qm.job.mScanMore = true;
    qm.FieldDefs[0][Field::FieldType] = "Barcode";
    // The state is shared by all rows, so what an earlier row may have left is cleared first.
    qm.batch.BatchFolder.clear();
    qm.batch.ScannedBarcodes.reset();
    // Between the first page and the second the link is pointed at the
    // colleague's folder, as a member of the group may.
    class FlippingPrompter : public common::Prompter {
     public:
      explicit FlippingPrompter(const testing_support::LinkedFolder& scene) : scene_(scene) {}
      // Records each message, then answers. The first question about more pages changes the link
      // and says Yes, the second says No, which makes two pages. Other messages, such as the
      // refusal, get OK and do not touch the link.
      common::MsgResult Message(const common::MessageRequest& request) override {
        texts << request.title + ": " + request.text;
        if (request.text != "Scan more pages?") return common::MsgResult::OK;
        if (++asked > 1) return common::MsgResult::No;
        scene_.PointElsewhere();
        return common::MsgResult::Yes;
      }
      std::optional<QString> Input(const common::InputRequest&) override { return std::nullopt; }
      QStringList texts;
      int asked = 0;

     private:
      const testing_support::LinkedFolder& scene_;
    } flipping(scene);
    qm.services.Use(flipping);
    // The scan runs with the operator's rights, and what it showed comes back as lines: messages
    // first, then the panel, then one line for each barcode record. The checks below rely on that
    // order.
    const QStringList seen = testing_support::LinesAsAccount(operatorAccount, [&] {
      ScanToInputFolder(qm);
      QStringList lines = flipping.texts;
      lines << "panel: " + window.panels[0];
      if (qm.batch.ScannedBarcodes)
        for (const auto& kept : *qm.batch.ScannedBarcodes) lines << "barcodes of " + kept.file;
      return lines;
    });
    // The flipping prompter lives only until the end of this round, so the fixture's own one is
    // put back.
    qm.services.Use(prompter);
    // Where the link led when the scan started, which is where the pages belong.
    const QString pages = scene.mine + row.below;
    const QString first = "20050307140509.TIF";
    const QString second = "20050307140509 - 0002.TIF";
    EXPECT_EQ(snapshot(), theirs) << seen.join('\n').toStdString();
    if (row.refused) {
      // One message and the panel line, with no question and no barcode record. It is an ASSERT
      // because the next checks index into the list.
      ASSERT_EQ(seen.size(), 2) << seen.join('\n').toStdString();
      EXPECT_TRUE(seen[0].startsWith("Cannot Scan: The input folder " + input + " cannot be used: " + link +
                                     " is a symbolic link of " + colleague.name + "'s in " + scene.shared))
          << seen[0].toStdString();
      EXPECT_TRUE(seen[0].endsWith(": name the folder it leads to, " + scene.mine + ", instead.  Nothing was scanned."))
          << seen[0].toStdString();
      // A missing folder also lists as empty, so the rows with a folder below the link need the
      // separate check that it was not made.
      EXPECT_EQ(QDir(pages).entryList(QDir::Files), QStringList());
      // Nothing is made where a link the scan does not follow points.
      if (*row.below) {
        EXPECT_FALSE(QFileInfo::exists(pages));
      }
      continue;
    }
    // Proves that the link really was changed; without this the row could pass with nothing put to
    // the test.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), scene.theirs) << "pointed elsewhere between two pages";
    EXPECT_EQ(QDir(pages).entryList(QDir::Files, QDir::Name), QStringList({second, first}))
        << seen.join('\n').toStdString();
    EXPECT_EQ(TiffPages(pages + "/" + first), 1);
    EXPECT_EQ(TiffPages(pages + "/" + second), 1);
    // The panel and the barcode records use the path through the link, as the job names it,
    // although the files lie in the folder behind it.
    const QStringList expected = {"Scan more pages?", "Scan more pages?", "panel: " + input + "/" + second,
                                  "barcodes of " + input + "/" + first, "barcodes of " + input + "/" + second};
    QStringList said = seen;
    // The question has no title, so it was recorded with a leading colon. Only that is cut; a
    // message with a title would still break the comparison.
    for (QString& line : said) line.remove(QRegularExpression("^: "));
    EXPECT_EQ(said.join('\n').toStdString(), expected.join('\n').toStdString());
  }
}

}  // namespace
