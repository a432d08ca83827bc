// The run folder of the sample job: a job file whose every folder lies in the
// run folder, the input pages and a database copied from the blank one, or a
// clear refusal that leaves nothing behind.
#include "samples/generator/sample_run.h"

#include <gtest/gtest.h>

#include <QDir>
#include <functional>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

TEST(SampleRun, JobFileLoadsAsThePreIndexedSampleJobOnTheRunFolder) {
  testing_support::TempFolder dir;
  const samples::SampleRun run = samples::MakeSampleRun(dir.file("run"), QM_BLANK_DB);

  QuillmarkState qm;
  QString path = run.jobFile;
  // An assertion, since every check below reads the state this load fills; after a failed load
  // each of them would only report a default.
  ASSERT_TRUE(LoadJobConfig(qm, path));
  const JobSettings& job = qm.job;
  EXPECT_EQ(job.InputFolder, run.inputFolder);
  EXPECT_EQ(job.OutputFolder, run.outputFolder);
  EXPECT_EQ(job.LogFolder, run.logFolder);
  EXPECT_EQ(job.DbSource, run.database);
  // The slash closes the folder's name: for a run folder /x/run, a temporary folder /x/run2/temp
  // would pass without it.
  EXPECT_TRUE(job.TempFolder.startsWith(run.folder + "/"));
  EXPECT_TRUE(job.PreIndexBatch);
  EXPECT_FALSE(job.ScanBeforeProcessing);
  EXPECT_TRUE(job.BarcodeEnabled);
  EXPECT_TRUE(job.DeleteBarcodePage);
  EXPECT_EQ(job.OutputFileType, "PDF");
  EXPECT_TRUE(job.OcrEnabled);
  EXPECT_TRUE(job.FullPageOcr);
  EXPECT_TRUE(job.LoggingEnabled);
  EXPECT_TRUE(job.LogQuotes);
  EXPECT_EQ(job.DbMode, "Insert");
  EXPECT_EQ(job.DbTable, "DOCUMENTS");
  EXPECT_FALSE(job.ImprintEnabled);
  EXPECT_FALSE(job.DisplayWhileProcessing);
  EXPECT_FALSE(job.RequireLogon);
  // The highest index, not a count: 4 means five fields, 0 to 4. Asserted because the lines below
  // index up to it.
  ASSERT_EQ(qm.MaxFieldIndex, 4);
  // Fields 0 and 1 take the account and type, the two symbols on each cover sheet; field 2, the
  // reference, has no symbol and is read as text.
  EXPECT_EQ(qm.FieldDefs[0][Field::FieldType], "Barcode");
  EXPECT_EQ(qm.FieldDefs[1][Field::FieldType], "Barcode");
  EXPECT_EQ(qm.FieldDefs[2][Field::FieldType], "OCR");
  EXPECT_EQ(qm.FieldDefs[3][Field::FieldType], "Unused");
  EXPECT_EQ(qm.FieldDefs[4][Field::FieldType], "Unused");

  // Nothing in the job points anywhere but into the run folder.
  for (const QString& line : common::ReadTextLines(run.jobFile)) {
    // A marker still here would be a folder the generator did not fill in.
    EXPECT_FALSE(line.contains("@RUN_FOLDER@")) << line.toStdString();
    // Only a line that begins with a slash is taken as a path; values such as PDF or Insert pass
    // by.
    if (line.startsWith('/')) {
      EXPECT_TRUE(line.startsWith(run.folder + "/")) << line.toStdString();
    }
  }
}

// The copy scripts/run opens with a window: the same job, but the batch
// waits for the operator at the indexing screen instead of being released.
TEST(SampleRun, ByOperatorTheSameJobButNotPreIndexed) {
  testing_support::TempFolder dir;
  const samples::SampleRun run =
      samples::MakeSampleRun(dir.file("run"), QM_BLANK_DB, samples::Indexing::ByOperator);
  QuillmarkState qm;
  QString path = run.jobFile;
  ASSERT_TRUE(LoadJobConfig(qm, path));
  EXPECT_FALSE(qm.job.PreIndexBatch);
  EXPECT_EQ(qm.job.InputFolder, run.inputFolder);

  // Both texts are made for the same folder, so their paths agree and only the indexing choice can
  // tell them apart.
  const QStringList preIndexed = QString::fromUtf8(samples::SampleJobFile(run.folder)).split('\n');
  const QStringList byOperator = QString::fromUtf8(samples::SampleJobFile(run.folder, samples::Indexing::ByOperator)).split('\n');
  // Equal lengths keep the index into the second list in range and pair each line with its
  // counterpart.
  ASSERT_EQ(preIndexed.size(), byOperator.size());
  int differing = 0;
  for (qsizetype i = 0; i < preIndexed.size(); ++i) differing += preIndexed[i] != byOperator[i];
  // Zero would mean the choice has no effect, two or more that it changes another setting as well.
  EXPECT_EQ(differing, 1);
}

TEST(SampleRun, InputPagesAndAnEmptyDatabaseFromTheBlankOne) {
  testing_support::TempFolder dir;
  const samples::SampleRun run = samples::MakeSampleRun(dir.file("run"), QM_BLANK_DB);
  EXPECT_EQ(QDir(run.inputFolder).entryList(QDir::Files).size(), run.inputPages);
  // Keeps the comparison above from passing as 0 equal to 0.
  EXPECT_GT(run.inputPages, 0);
  EXPECT_TRUE(QDir(run.outputFolder).isEmpty());
  // sqlite3 prints each count on a line of its own, so this one text covers both tables.
  EXPECT_EQ(testing_support::Tool("sqlite3",
                                  {run.database, "SELECT count(*) FROM DOCUMENTS; SELECT count(*) FROM BATCHLOG;"}),
            "0\n0\n");
  // The job inserts its rows here, and a file copy can carry over a read-only mode from its
  // source.
  EXPECT_TRUE(QFileInfo(run.database).isWritable());
}

// The folder is a function because its path lies in a temporary folder made anew for each case,
// and because a case may first have to put something there.
struct Refusal {
  const char* what;
  std::function<QString(const testing_support::TempFolder&)> folder;
  QString blank;
  int number;
};

TEST(SampleRun, RefusesWhatItCannotMakeAndLeavesNothingBehind) {
  const Refusal cases[] = {
      {"relative folder", [](const auto&) { return QString("run"); }, QM_BLANK_DB, common::kInvalidArgument},
      {"line break", [](const auto& d) { return d.file("a\nb"); }, QM_BLANK_DB, common::kInvalidArgument},
      {"folder in use",
       [](const auto& d) {
         QDir().mkpath(d.file("used"));
         d.Write("used/keep.txt", "mine");
         return d.file("used");
       },
       QM_BLANK_DB, common::kFileAlreadyExists},
      {"no blank database", [](const auto& d) { return d.file("run"); }, "/nonexistent/BlankDB.db",
       common::kFileNotFound},
  };
  for (const Refusal& c : cases) {
    testing_support::TempFolder dir;
    const QString folder = c.folder(dir);
    try {
      samples::MakeSampleRun(folder, c.blank);
      // Reached only when nothing was thrown; it records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << c.what << ": no refusal";
    } catch (const common::QmError& e) {
      EXPECT_EQ(e.number(), c.number) << c.what;
    }
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Only the case of the folder in use creates "used"; after the others the temporary folder
    // must be empty, without even a half-made run folder.
    EXPECT_TRUE(left.isEmpty() || left == QStringList({"used"})) << c.what << ": " << left.join(' ').toStdString();
    if (left == QStringList({"used"})) {
      // The file that was there before is still there, with none of the run's files beside it.
      EXPECT_EQ(QDir(dir.file("used")).entryList(QDir::Files), QStringList({"keep.txt"}));
    }
  }
}

// The program scripts/run calls: the job's path on standard output and status
// 0, or the reason on standard error and a non-zero status.
TEST(SampleRun, GeneratorProgramPrintsTheJobOrWhyNot) {
  testing_support::TempFolder dir;
  const testing_support::ToolResult made = testing_support::RunTool(QM_SAMPLE_PROGRAM, {QM_BLANK_DB, dir.file("run")});
  EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
  EXPECT_EQ(made.out.trimmed(), dir.file("run/Sample.qmc"));

  // The same command again: the first call has filled the folder, so this one must refuse it.
  const testing_support::ToolResult again = testing_support::RunTool(QM_SAMPLE_PROGRAM, {QM_BLANK_DB, dir.file("run")});
  EXPECT_NE(again.exitCode, 0);
  // A caller takes standard output as the job's path, so a refusal must print nothing there.
  EXPECT_TRUE(again.out.isEmpty());
  EXPECT_TRUE(again.err.contains(dir.file("run"))) << again.err.toStdString();

  // One argument instead of two.
  EXPECT_NE(testing_support::RunTool(QM_SAMPLE_PROGRAM, {dir.file("other")}).exitCode, 0);

  // A folder of its own, as "run" is already taken.
  const testing_support::ToolResult byOperator =
      testing_support::RunTool(QM_SAMPLE_PROGRAM, {"--by-operator", QM_BLANK_DB, dir.file("index")});
  EXPECT_EQ(byOperator.exitCode, 0) << byOperator.err.toStdString();
  QuillmarkState qm;
  QString job = dir.file("index/Sample.qmc");
  // Loading the job shows that the option reached the file, which the exit status alone would not.
  ASSERT_TRUE(LoadJobConfig(qm, job));
  EXPECT_FALSE(qm.job.PreIndexBatch);
}

}  // namespace
