// The audit's Scan buttons on SANE's test scanner: a page for the missing
// document goes into the batch folder under a free name, with its file and
// values entries; a cancelled or failed scan leaves nothing behind.
#include <gtest/gtest.h>

#include <QDir>

#include "platform/scan/scanner.h"
#include "quillmark/release/batch_audit.h"
#include "tests/platform/scan/scan_test_support.h"
#include "tests/quillmark/release/audit_fixture.h"

using namespace quillmark;

namespace {

// Starts from one indexed invoice, so row 0 is present and row 1, the receipt, is the one to scan.
// The p01.TIF entry exists only in the lists and is never written to disk, which is why the temp
// folder holds nothing but scanned pages.
class AuditScan : public audit_testing::AuditTest {
 protected:
  AuditScan() {
    AddFile("p01.TIF", {"1001", "Smith", "INV"});
    // The test scanner is opened and closed again, so each test starts with it closed and Scan has
    // to open it.
    scan_testing::OpenTestScanner(qm.services.scanner());
    qm.services.scanner().Close();
  }
  QStringList Temp() const { return FilesIn(Dir("temp")); }
  static QString TiffInfo(const QString& path) { return scan_testing::ToolOutput({"tiffinfo", path}); }
};

TEST_F(AuditScan, ScanningTheMissingRowMakesItPresentAndAddsThePage) {
  int settingsShown = 0;
  // Counts each showing and accepts it, since the incremented count is above 0.
  qm.services.scanner().SetSettingsDialog([&](platform::scan::Scanner&) { return ++settingsShown > 0; });
  BatchAudit audit(qm);
  // The edited box, not the Smith stored with the first file, must reach the values of the scanned
  // page.
  audit.Boxes()[1].text = "Smythe";

  ASSERT_TRUE(audit.Scan(1)) << Texts().join('\n').toStdString();

  EXPECT_EQ(settingsShown, 1);
  // The settings were accepted once for the first scan, and the scanner no longer asks for them
  // afterwards.
  EXPECT_FALSE(qm.services.scanner().ShowSettings());
  EXPECT_TRUE(audit.Rows()[1].present);
  // Field 0 is the one field marked for the file name, so its value 1001 becomes the name.
  EXPECT_EQ(Temp(), QStringList({"1001.TIF"}));
  EXPECT_TRUE(TiffInfo(Dir("temp/1001.TIF")).contains("Image Width")) << TiffInfo(Dir("temp/1001.TIF")).toStdString();
  ASSERT_EQ(qm.batch.LastFileIndex, 1);
  EXPECT_EQ((*qm.batch.BatchFiles)[1][BatchFile::Name], "1001.TIF");
  EXPECT_EQ((*qm.batch.BatchFiles)[1][BatchFile::Mark], "0");
  // The audited column takes the code of the scanned row, RCP, and the row is filled up to five
  // columns like those of AddFile.
  EXPECT_EQ(Values(1), QStringList({"1001", "Smythe", "RCP", "", ""}));

  // A scanned row is no longer missing: nothing is logged for it.
  EXPECT_TRUE(audit.Finish());
  EXPECT_TRUE(AuditLog().isEmpty());
}

// Both pages have 1001 in field 0, so the second finds 1001.TIF taken and must get another name.
TEST_F(AuditScan, TwoScansGiveTwoFilesAndNeverReplaceOne) {
  WriteDocumentTypes({"Invoice,INV", "Receipt,RCP", "Contract,CON"});
  BatchAudit audit(qm);
  ASSERT_TRUE(audit.Scan(1));
  ASSERT_TRUE(audit.Scan(2));
  const QStringList files = Temp();
  ASSERT_EQ(files.size(), 2) << files.join(',').toStdString();
  EXPECT_TRUE(files.contains("1001.TIF"));
  EXPECT_EQ(qm.batch.LastFileIndex, 2);
  // The second name is recognised by the 0002 in it, without fixing its full form. With no match,
  // value(0) gives an empty string and the comparison fails instead of reading past the list.
  EXPECT_EQ((*qm.batch.BatchFiles)[2][BatchFile::Name], files.filter("0002").value(0));
  EXPECT_EQ(Values(2).value(2), "CON");
}

// The scanned page is an image even when the job's output is PDF, so its extension must follow the
// page's real format and not the output type.
TEST_F(AuditScan, APdfJobGetsATiffPageNamedAsOne) {
  qm.job.OutputFileType = "PDF";
  BatchAudit audit(qm);
  ASSERT_TRUE(audit.Scan(1));
  EXPECT_EQ(Temp(), QStringList({"1001.TIF"}));
  EXPECT_TRUE(TiffInfo(Dir("temp/1001.TIF")).contains("Image Width"));
}

TEST_F(AuditScan, AJpegJobGetsAJpegPage) {
  qm.job.OutputFileType = "JPG";
  BatchAudit audit(qm);
  ASSERT_TRUE(audit.Scan(1)) << Texts().join('\n').toStdString();
  EXPECT_EQ(Temp(), QStringList({"1001.JPG"}));
  EXPECT_TRUE(scan_testing::ToolOutput({"identify", Dir("temp/1001.JPG")}).contains("JPEG"));
}

TEST_F(AuditScan, ACancelledScanLeavesNoFileAndSaysNothing) {
  // Returning false stands for the operator closing the settings with Cancel.
  qm.services.scanner().SetSettingsDialog([](platform::scan::Scanner&) { return false; });
  BatchAudit audit(qm);
  EXPECT_FALSE(audit.Scan(1));
  EXPECT_FALSE(audit.Rows()[1].present);
  EXPECT_TRUE(Temp().isEmpty());
  EXPECT_EQ(qm.batch.LastFileIndex, 0);
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(AuditScan, AFailedScanSaysSoAndLeavesNoFile) {
  // Selecting a device that does not exist makes the scan fail without any dialog; unlike a
  // cancel, this must be reported.
  qm.services.scanner().SelectDevice("test:no-such-device");
  BatchAudit audit(qm);
  EXPECT_FALSE(audit.Scan(1));
  EXPECT_FALSE(audit.Rows()[1].present);
  EXPECT_TRUE(Temp().isEmpty());
  EXPECT_EQ(qm.batch.LastFileIndex, 0);
  // Stops the test here when nothing was reported, because the lines below index the first call.
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("Error 68 - ")) << Texts().join('\n').toStdString();
  EXPECT_EQ(prompter.calls()[0].message.title, "Error During Scan");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Critical);
}

}  // namespace
