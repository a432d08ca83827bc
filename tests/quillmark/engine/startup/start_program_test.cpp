// Start-up with a job on the command line: what the switches change serves
// this session only, and a database failure during start-up is reported like
// any other error there.
#include <gtest/gtest.h>

#include "platform/data/db_error.h"
#include "quillmark/engine/intake/scanning.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/startup/run_program.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"

using namespace quillmark;

namespace {

class StartProgramTest : public driver_testing::DriverTest {
 protected:
  // Saves the job as set up so far and forgets it, as a new program would.
  QString SaveJob() {
    QString path = Dir("job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    // Clearing the job in memory means that what a test sees after StartProgram was read from the
    // file.
    qm.job = JobSettings{};
    return path;
  }
  // The job file as a fresh program reads it.
  JobSettings Reload(const QString& path) {
    // A separate state carries none of the session's overrides, so they cannot hide what the file
    // really holds.
    QuillmarkState fresh;
    fresh.services.Use(prompter);
    fresh.services.Use(dialogs);
    QString p = path;
    EXPECT_TRUE(LoadJobConfig(fresh, p));
    return fresh.job;
  }
};

TEST_F(StartProgramTest, ScanSwitchesServeTheSessionAndSaveNeverWritesThem) {
  qm.job.mDuplex = false;
  qm.job.mSettings = false;
  const QString job = SaveJob();

  const ProgramRun run = StartProgram(qm, {QString(), job, "/m", "/d", "/s", "/i:" + Dir("other")});

  ASSERT_EQ(run.exitStatus, 0) << run.failure.toStdString();
  // The accessors answer with the switch's value while the job's own fields below stay as loaded.
  // Code that needs the value in force must ask the accessors.
  EXPECT_TRUE(qm.Duplex());
  EXPECT_TRUE(qm.ShowScanSettings());
  EXPECT_EQ(qm.InputFolder(), Dir("other"));
  EXPECT_FALSE(qm.job.mDuplex);
  EXPECT_FALSE(qm.job.mSettings);

  // Saving while the overrides are still active is the point here: the file must get the job's own
  // values, including the input folder from before /i.
  QString path = job;
  ASSERT_TRUE(SaveJobConfig(qm, path));
  const JobSettings saved = Reload(job);
  EXPECT_FALSE(saved.mDuplex);
  EXPECT_FALSE(saved.mSettings);
  EXPECT_EQ(saved.InputFolder, Dir("in"));
}

TEST_F(StartProgramTest, WithoutScanSwitchesTheJobsOwnChecksHold) {
  // Both values are the opposite of a new job's defaults, so they can only hold if the file was
  // read and no override stands in the way.
  qm.job.mDuplex = true;
  qm.job.mSettings = false;
  const QString job = SaveJob();
  StartProgram(qm, {QString(), job, "/m"});
  EXPECT_TRUE(qm.Duplex());
  EXPECT_FALSE(qm.ShowScanSettings());
}

TEST_F(StartProgramTest, MenuToggleAfterASwitchStartsFromWhatWasShown) {
  qm.job.mDuplex = false;
  qm.job.mSettings = false;
  const QString job = SaveJob();
  StartProgram(qm, {QString(), job, "/m", "/d", "/s"});

  // The switches show true over a stored false. Toggling the stored value would give true again
  // and seem to do nothing, so the toggle starts from the shown value and drops the override.
  ToggleDuplex(qm);
  ToggleScanSettings(qm);

  EXPECT_FALSE(qm.Duplex());
  EXPECT_FALSE(qm.ShowScanSettings());
  EXPECT_FALSE(qm.overrides.Duplex.has_value());
  EXPECT_FALSE(qm.overrides.ShowScanSettings.has_value());
}

TEST_F(StartProgramTest, DatabaseFailureInTheLoginCheckIsAStartUpError) {
  qm.job.RequireLogon = true;
  const QString job = SaveJob();
  // The login check runs because the job requires a logon. Throwing here puts the database error
  // in the middle of start-up.
  qm.seams.ShowLogin = [](QuillmarkState&) -> bool {
    throw platform::data::DbError(platform::data::Failure::LoginRefused, "login refused by the server");
  };

  const ProgramRun run = StartProgram(qm, {QString(), job, "/q"});

  EXPECT_NE(run.exitStatus, 0);
  EXPECT_TRUE(run.failure.contains("login refused by the server")) << run.failure.toStdString();
  ASSERT_FALSE(Titles().isEmpty());
  EXPECT_EQ(Titles().last(), "Error loading Quillmark");
  // The number is taken from an error of the same kind, so the test holds if the numbering
  // changes.
  const int number = platform::data::DbError(platform::data::Failure::LoginRefused, {}).number();
  EXPECT_TRUE(
      Texts().last().startsWith(QString("Error %1 - login refused by the server during program start.").arg(number)))
      << Texts().last().toStdString();
  EXPECT_FALSE(run.closeWindow);
}

}  // namespace
