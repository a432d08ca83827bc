#include "quillmark/engine/intake/scanning.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "platform/scan/scanner.h"
#include "quillmark/engine/batch/scanned_barcodes.h"
#include "tests/platform/scan/scan_test_support.h"
#include "tests/quillmark/engine/intake/intake_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using namespace intake_testing;
using testing_support::Tool;

namespace {

// Scans go to SANE's test scanner, one page a pass from its flatbed.
class ScanningTest : public IntakeTest {
 protected:
  ScanningTest() {
    scan_testing::OpenTestScanner(qm.services.scanner());
    qm.services.scanner().Close();
  }
  QStringList Scanned() const {
    QStringList names = InFiles();
    names.removeIf([](const QString& name) { return !name.startsWith("20050307140509"); });
    return names;
  }
};

TEST_F(ScanningTest, PassesNumberOnAndNeverOverwrite) {
  root.Write("in/20050307140509.TIF", "first, kept");
  root.Write("in/20050307140509 - 0002.TIF", "second, kept");
  prompter.QueueAnswer(common::MsgResult::Yes);
  prompter.QueueAnswer(common::MsgResult::Yes);
  prompter.QueueAnswer(common::MsgResult::No);
  ScanToInputFolder(qm);

  EXPECT_EQ(Scanned(), QStringList({"20050307140509 - 0002.TIF", "20050307140509 - 0003.TIF",
                                    "20050307140509 - 0004.TIF", "20050307140509 - 0005.TIF", "20050307140509.TIF"}));
  EXPECT_EQ(testing_support::ReadAll(In("20050307140509.TIF")), "first, kept");
  EXPECT_EQ(testing_support::ReadAll(In("20050307140509 - 0002.TIF")), "second, kept");
  for (int page = 3; page <= 5; ++page) {
    EXPECT_EQ(TiffPages(In(QString("20050307140509 - %1.TIF").arg(page, 4, 10, QChar('0')))), 1);
  }
  ASSERT_EQ(prompter.calls().size(), 3u);
  EXPECT_EQ(prompter.calls()[0].message.text, "Scan more pages?");
  EXPECT_EQ(prompter.calls()[0].message.buttons, common::MsgButtons::YesNo);
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::None);
  EXPECT_EQ(window.caption, "Quillmark: Scanning - Page 5");
  EXPECT_EQ(window.panels[1], "Scanning - Page 5");
}

TEST_F(ScanningTest, FirstPageIsPlainAndTheSecondNumbered) {
  qm.batch.BatchFolder = root.file("temp");
  qm.batch.CurrentFile = root.file("temp/Batch");  // the base name the next scan takes
  prompter.QueueAnswer(common::MsgResult::Yes);
  prompter.QueueAnswer(common::MsgResult::No);
  ScanBatch(qm);
  EXPECT_EQ(TempFiles(), QStringList({"Batch - 0002.TIF", "Batch.TIF"}));
}

TEST_F(ScanningTest, ScannedPagesWithoutBarcodesStillGetTheirPair) {
  qm.job.BarcodeEnabled = true;
  qm.job.BarcodeWhileScanning = true;
  qm.job.mScanMore = false;
  qm.FieldDefs[0][Field::FieldType] = "Barcode";
  ScanToInputFolder(qm);
  ASSERT_TRUE(qm.batch.ScannedBarcodes);
  ASSERT_EQ(qm.batch.ScannedBarcodes->size(), 1u);
  EXPECT_EQ(qm.batch.ScannedBarcodes->front().file, In("20050307140509.TIF"));
  EXPECT_EQ(qm.batch.ScannedBarcodes->front().barcodes, "");
}

// The test scanner draws no barcodes, so the page-done capture is shown on
// pages zint drew.
TEST_F(ScanningTest, PageDoneKeepsTheBarcodesOfThePageAndTheLaterScanWins) {
  qm.FieldDefs[0][Field::FieldType] = "Barcode";
  const QString page = In("page.png");
  Tool("zint", {"-b", "20", "--scale=2", "-d", "SHEET-7", "-o", page});
  KeepScannedBarcodes(qm, page);
  EXPECT_FALSE(qm.batch.ScannedBarcodes) << "only while the job reads barcodes during scanning";

  qm.job.BarcodeEnabled = true;
  qm.job.BarcodeWhileScanning = true;
  KeepScannedBarcodes(qm, page);
  EXPECT_EQ(BarcodeForFile(qm, page), "SHEET-7");
  Tool("convert", {"-size", "200x100", "xc:white", page});
  KeepScannedBarcodes(qm, page);
  EXPECT_EQ(qm.batch.ScannedBarcodes->size(), 2u);
  EXPECT_EQ(BarcodeForFile(qm, page), "");
}

TEST_F(ScanningTest, RescanReplacesTheFileOnlyWhenAPageWasScanned) {
  const QString file = MakeTiff(Temp("Page.TIF"), 1);
  const QByteArray before = testing_support::ReadAll(file);
  qm.batch.CurrentFile = file;
  RescanPage(qm);
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_NE(testing_support::ReadAll(file), before);
  EXPECT_EQ(TiffPages(file), 1);
  EXPECT_EQ(window.calls.back(), "SetZoom");

  const QByteArray scanned = testing_support::ReadAll(file);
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
  qm.batch.JobIdle = false;
  qm.batch.BatchFolder = root.file("temp");
  qm.batch.CurrentFile = page;
  qm.batch.ScanPageCounter = 7;
  prompter.QueueAnswer(common::MsgResult::No);
  ScanToInputFolder(qm);
  EXPECT_EQ(Scanned(), QStringList({"20050307140509.TIF"}));
  EXPECT_EQ(qm.batch.BatchFolder, root.file("temp"));
  EXPECT_EQ(qm.batch.CurrentFile, page);
  EXPECT_EQ(qm.batch.ScanPageCounter, 7);
  EXPECT_EQ(TempFiles(), QStringList({"Page.TIF"}));
}

// The scanner writes TIFF; a JPEG page of the batch rescanned is a JPEG again.
TEST_F(ScanningTest, RescanOfAJpegPageWritesAJpeg) {
  const QString file = MakeJpeg(Temp("Photo.JPG"));
  const QByteArray before = testing_support::ReadAll(file);
  qm.batch.CurrentFile = file;
  RescanPage(qm);
  EXPECT_TRUE(prompter.calls().empty());
  const QByteArray after = testing_support::ReadAll(file);
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.startsWith("\xFF\xD8\xFF")) << "a JPEG file";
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
  qm.batch.CurrentFile = file;
  window.pageCount = 3;
  RescanPage(qm);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Feature Not Available");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Information);
  EXPECT_EQ(testing_support::ReadAll(file), before);
}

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

}  // namespace
