#include "quillmark/release/scan_this_file.h"

#include <gtest/gtest.h>

#include "common/prompter.h"
#include "platform/scan/scanner.h"
#include "quillmark/engine/state/job_folder_hold.h"
#include "tests/platform/scan/scan_test_support.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>

using namespace quillmark;

namespace {

// The scan itself is Rescan Page's, tested with the intake; here only what
// Scan This File adds: the name it scans to.
TEST(ScanThisFile, FileWithoutAnOutputNameScansNothingAndSaysWhy) {
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);
  qm.batch.CurrentFileIndex = 3;  // no such batch file
  qm.batch.CurrentFile = qm.Held("/kept");
  ScanThisFile(qm);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark Error");
  EXPECT_TRUE(prompter.calls()[0].message.text.section('\n', 0, 0).endsWith("in module Scan This File"));
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), "/kept");
}

// An "Update" job whose fields 0 and 1 make the record's file name, with
// SANE's test scanner chosen.
class RecordScan : public ::testing::Test {
 protected:
  RecordScan() {
    qm.services.Use(prompter);
    scan_testing::OpenTestScanner(qm.services.scanner());
    qm.services.scanner().Close();
    qm.job.DbMode = "Update";
    qm.job.OutputFolder = dir.file("out");
    qm.FieldDefs.assign(5, DefaultFieldRow());
    for (int f : {0, 1}) {
      qm.FieldDefs[size_t(f)][Field::FieldType] = "Text";
      qm.FieldDefs[size_t(f)][Field::FieldInFilename] = "1";
    }
    qm.batch.CurrentFileIndex = 0;
  }
  testing_support::TempFolder dir;
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
};

// The database modes build no batch list: the page is scanned to the path
// the record's values make, a TIFF as the scanner writes it.
TEST_F(RecordScan, UpdateModeScansIntoThePathOfTheRecordsValues) {
  qm.job.OutputFileType = "PDF";
  qm.FieldDefs[0][Field::FieldFolder] = "1";
  QDir().mkpath(dir.file("out/ACME"));
  qm.batch.IndexValues = IndexValueList{QStringList{"ACME", "42"}, QStringList{"ACME", "42"}};
  ScanThisFile(qm);
  const QString page = dir.file("out/ACME/ACME - 42.TIF");
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), page);
  EXPECT_TRUE(prompter.calls().empty()) << prompter.calls()[0].message.text.toStdString();
  EXPECT_EQ(testing_support::Tool("tiffinfo", {page}).count("Image Width"), 1);
}

// The output folder held as a batch holds it, its name then led elsewhere:
// the record's page is scanned into the folder held, never where the name
// leads now, and the page is named as the job does.
TEST_F(RecordScan, TheRecordsPageGoesIntoTheOutputFolderTheBatchHolds) {
  for (const char* folder : {"judged", "elsewhere"}) ASSERT_TRUE(QDir().mkpath(dir.file(folder)));
  ASSERT_TRUE(QFile::link(dir.file("judged"), dir.file("out")));
  qm.batch.IndexValues = IndexValueList{QStringList{"ACME", "42"}};
  JobFolderHold held(qm, qm.job.OutputFolder, "output");
  ASSERT_EQ(held.refusal(), "");
  ASSERT_TRUE(QFile::remove(dir.file("out")));
  ASSERT_TRUE(QFile::link(dir.file("elsewhere"), dir.file("out")));
  ScanThisFile(qm);
  EXPECT_TRUE(prompter.calls().empty()) << prompter.calls()[0].message.text.toStdString();
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), dir.file("out/ACME - 42.TIF"));
  EXPECT_EQ(testing_support::Tool("tiffinfo", {dir.file("judged/ACME - 42.TIF")}).count("Image Width"), 1);
  EXPECT_EQ(QDir(dir.file("elsewhere")).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

}  // namespace
