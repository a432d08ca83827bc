// The program's start with a job on the command line: a pre-indexed job runs
// from the input folder to released output and the run's end becomes the
// exit status; a job shown while processing waits for the window.
#include <gtest/gtest.h>

#include <QDir>

#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/startup/run_program.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/quillmark/release/release_fixture.h"

using namespace quillmark;

namespace {

const QString kFinished = "Batch processing finished!";

// Feeds three input files to the program's start: a cover page for ACC-1, a file of two pages, and
// a cover page for ACC-2. Field 0 carries the barcode forward and names the output, so a good run
// leaves two files, ACC-1.TIF and ACC-2.TIF.
class AutomaticRun : public driver_testing::DriverTest {
 protected:
  AutomaticRun() {
    InstallRelease(qm);
    driver_testing::MakeCoverPage(Dir("in/p01.tif"), "ACC-1");
    release_testing::MakePages(Dir("in/p02.tif"), 2);
    driver_testing::MakeCoverPage(Dir("in/p03.tif"), "ACC-2");
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.LoggingEnabled = true;
    SetField(0, "Barcode");
    SetAttribute(0, Field::FieldCarryForward, "1");
    SetAttribute(0, Field::FieldInFilename, "1");
  }
  // Sorted by name, so the result can be compared with a fixed list whatever order the folder
  // returns.
  QStringList Out() const { return QDir(Dir("out")).entryList(QDir::Files, QDir::Name); }
};

TEST_F(AutomaticRun, PreIndexedJobIsReleasedDuringStartUpAndEndsWithStatusZero) {
  // The program loads the job from disk, so every change to qm.job or a field must come before
  // SaveJob.
  const QString job = SaveJob();

  // The first argument is the place of the program's own name and is left empty; the job path and
  // the switches follow it.
  const ProgramRun run = StartProgram(qm, {QString(), job, "/q"});

  EXPECT_EQ(run.exitStatus, 0) << run.failure.toStdString() << Texts().join('\n').toStdString();
  EXPECT_TRUE(run.closeWindow);
  EXPECT_FALSE(run.runOnActivate);
  EXPECT_EQ(Out(), QStringList({"ACC-1.TIF", "ACC-2.TIF"}));
  EXPECT_FALSE(Texts().contains(kFinished));
}

TEST_F(AutomaticRun, FinishedMessageOnlyWithoutQuietAndAfterAGoodRun) {
  const QString job = SaveJob();
  // RunProgram gives back only the exit status, where StartProgram returns the whole ProgramRun.
  // Without /q, the closing message must appear.
  EXPECT_EQ(RunProgram(qm, {QString(), job}), 0);
  EXPECT_TRUE(Texts().contains(kFinished));
}

TEST_F(AutomaticRun, FolderOverridesServeTheRunAndStayOutOfTheJob) {
  // With the job's own input folder emptied, any output can only come from the folder given by /i.
  for (const QString& name : FilesIn(Dir("in"))) QFile::remove(Dir("in/" + name));
  QDir().mkpath(Dir("other"));
  driver_testing::MakeCoverPage(Dir("other/p01.tif"), "ACC-1");
  const QString job = SaveJob();

  EXPECT_EQ(RunProgram(qm, {QString(), job, "/q", "/i:" + Dir("other"), "/o:" + Dir("out2")}), 0);
  EXPECT_EQ(QDir(Dir("out2")).entryList(QDir::Files), QStringList({"ACC-1.TIF"}));
  // The overrides must not be left in the job, or a later save would write them into its file.
  EXPECT_EQ(qm.job.InputFolder, Dir("in"));
  EXPECT_EQ(qm.job.OutputFolder, Dir("out"));
}

TEST_F(AutomaticRun, MissingRequiredManualFieldIsReportedOnceAndFailsTheRun) {
  // No switch supplies this field, so the run must be refused.
  SetField(1, "OMR");
  SetAttribute(1, Field::FieldRequired, "True");
  const QString job = SaveJob();

  const ProgramRun run = StartProgram(qm, {QString(), job, "/q"});

  EXPECT_NE(run.exitStatus, 0);
  // The message counts fields from 1, so index 1 appears as Field #2. Counting the matches also
  // catches a run that reports the same field twice.
  EXPECT_EQ(
      Texts().count("Field #2 is required but not present in argument list.  Automatic processing has been disabled."),
      1);
  EXPECT_FALSE(Texts().contains(kFinished));
}

TEST_F(AutomaticRun, GivenValueSatisfiesARequiredManualField) {
  SetField(1, "Text");
  SetAttribute(1, Field::FieldRequired, "True");
  const QString job = SaveJob();
  // The switch numbers fields from 1 as well: /2 fills the field at index 1, which is the required
  // one.
  EXPECT_EQ(RunProgram(qm, {QString(), job, "/q", "/2:Smith"}), 0) << Texts().join('\n').toStdString();
  EXPECT_EQ(Out().size(), 2);
}

TEST_F(AutomaticRun, JobShownWhileProcessingWaitsForTheWindowThenRunsOnce) {
  qm.job.DisplayWhileProcessing = true;
  const QString job = SaveJob();

  // Not const, because RunDeferred takes this same object and updates it with the result of the
  // run.
  ProgramRun run = StartProgram(qm, {QString(), job, "/q"});
  EXPECT_TRUE(run.runOnActivate);
  EXPECT_TRUE(Out().isEmpty());

  // Stands for the window's first activation. It must clear runOnActivate, otherwise the next
  // activation would process the job again.
  RunDeferred(qm, run);
  EXPECT_FALSE(run.runOnActivate);
  EXPECT_EQ(run.exitStatus, 0) << run.failure.toStdString();
  EXPECT_TRUE(run.closeWindow);
  EXPECT_EQ(Out().size(), 2);
}

TEST_F(AutomaticRun, ManualSwitchLoadsTheJobAndRunsNothing) {
  const QString job = SaveJob();
  // With /m the job is loaded but left to the operator, so the window stays open and the status is
  // still 0.
  const ProgramRun run = StartProgram(qm, {QString(), job, "/m"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_FALSE(run.closeWindow);
  EXPECT_TRUE(Out().isEmpty());
  EXPECT_EQ(qm.batch.JobFilePath, job);
}

TEST_F(AutomaticRun, MissingJobFileFailsAnAutomaticRun) {
  // The job is named through /c here, and the path points to a file that was never saved.
  const ProgramRun run = StartProgram(qm, {QString(), "/c:" + Dir("nowhere.qmc")});
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_FALSE(qm.batch.AutomaticProcessing);
  EXPECT_TRUE(Out().isEmpty());
}

TEST_F(AutomaticRun, RequiredLoginThatNobodyCanGiveFailsAtStartUp) {
  qm.job.RequireLogon = true;
  const QString job = SaveJob();
  const ProgramRun run = StartProgram(qm, {QString(), job, "/q"});
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_TRUE(Out().isEmpty());
  // Guards last(), which must not be called on an empty list.
  ASSERT_FALSE(Titles().isEmpty());
  EXPECT_EQ(Titles().last(), "Error loading Quillmark");
}

TEST_F(AutomaticRun, UserSwitchSatisfiesTheLoginRequirement) {
  qm.job.RequireLogon = true;
  const QString job = SaveJob();
  // The same requirement that fails the test above is met by /u, whose value becomes the login
  // user.
  EXPECT_EQ(RunProgram(qm, {QString(), job, "/q", "/u:ann"}), 0) << Texts().join('\n').toStdString();
  EXPECT_EQ(qm.batch.LoginUserId, "ann");
}

TEST_F(AutomaticRun, PasswordComesFromTheEnvironmentWhenNoSwitchGivesIt) {
  const QString job = SaveJob();
  // The variable belongs to the whole process, so it is removed at the end; left set, it would
  // reach the tests that run later.
  qputenv("QUILLMARK_PASSWORD", "secret");
  StartProgram(qm, {QString(), job, "/m"});
  EXPECT_EQ(qm.batch.LoginPassword, "secret");
  // The variable is still set at this point, so this shows that the switch wins over it.
  StartProgram(qm, {QString(), job, "/m", "/p:given"});
  EXPECT_EQ(qm.batch.LoginPassword, "given");
  qunsetenv("QUILLMARK_PASSWORD");
}

}  // namespace
