// A pre-indexed job with an audit field, run by the driver: Finish lets the
// batch go to release, Cancel leaves it for manual indexing, and without
// anyone to audit it the batch is held and the automatic run fails.
#include <gtest/gtest.h>

#include <QDir>

#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/startup/run_program.h"
#include "quillmark/release/batch_audit.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

// Runs a whole job through the driver with a scripted operator in place of the audit window. The
// barcode on the first page gives field 0 the value ACC-1, which is carried forward and names the
// output, while field 1 is the audited list.
class AuditRun : public driver_testing::DriverTest {
 protected:
  AuditRun() {
    InstallRelease(qm);
    QDir().mkpath(Dir("log"));
    root.Write("prog/doctypes.txt", "Invoice,INV\r\nReceipt,RCP\r\n");
    root.Write("prog/auditreasons.txt", "Not supplied\r\n");
    driver_testing::MakeCoverPage(Dir("in/p01.tif"), "ACC-1");
    release_testing::MakePages(Dir("in/p02.tif"));
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.LogQuotes = false;
    qm.batch.LoginUserId = "jdoe";
    SetField(0, "Barcode");
    SetAttribute(0, Field::FieldCarryForward, "1");
    SetAttribute(0, Field::FieldInFilename, "1");
    SetField(1, "List", "doctypes.txt");
    qm.job.AuditField = 1;
  }
  // The operator's audit: reasons for every missing row, then Finish or Cancel.
  void Operator(bool finish) {
    // The callback outlives this call, so it takes finish by value; it also counts its runs in
    // audits, which shows whether the driver asked for the audit exactly once.
    qm.seams.ShowAudit = [this, finish](QuillmarkState& state) {
      ++audits;
      BatchAudit audit(state);
      for (AuditRow& row : audit.Rows()) row.reason = "Not supplied";
      if (finish)
        audit.Finish();
      else
        audit.Cancel();
      // The driver learns the outcome from this flag: Finish leaves it true and Cancel leaves it
      // false.
      return state.batch.JobIdle;
    };
  }
  QStringList Out() const { return FilesIn(Dir("out")); }
  int audits = 0;
};

TEST_F(AuditRun, FinishReleasesTheBatchAndLogsTheMissingDocuments) {
  Operator(true);
  const JobOutcome outcome = RunJob(qm);
  ASSERT_EQ(outcome.end, JobEnd::Released) << outcome.reason.toStdString() << Texts().join('\n').toStdString();
  EXPECT_EQ(audits, 1);
  // Both input pages belong to ACC-1, so they end in a single output file.
  EXPECT_EQ(Out(), QStringList({"ACC-1.TIF"}));
  const QStringList logs = FilesIn(Dir("log")).filter(".aud");
  ASSERT_EQ(logs.size(), 1) << FilesIn(Dir("log")).join(',').toStdString();
  // Nothing gives field 1 a value, so both document types are missing and each gets a line: the
  // user, field 0, the type's code and the reason. LogQuotes is off, hence the bare values.
  EXPECT_EQ(testing_support::ReadAll(Dir("log/" + logs[0])),
            "jdoe,ACC-1,INV,Not supplied\r\njdoe,ACC-1,RCP,Not supplied\r\n");
}

TEST_F(AuditRun, CancelLeavesTheBatchForManualIndexingFromItsFirstFile) {
  Operator(false);
  const JobOutcome outcome = RunJob(qm);
  EXPECT_EQ(outcome.end, JobEnd::HandedToOperator) << outcome.reason.toStdString();
  EXPECT_EQ(audits, 1);
  EXPECT_FALSE(qm.batch.JobIdle);
  // Manual indexing has to begin at the first file, so the index must be back at 0 after the
  // automatic pass.
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  EXPECT_TRUE(Out().isEmpty());
  EXPECT_TRUE(FilesIn(Dir("log")).filter(".aud").isEmpty());
}

// Operator is not called here, so no ShowAudit is installed by this test and nobody can answer the
// audit.
TEST_F(AuditRun, UnattendedTheBatchIsNotReleasedAndTheRunFails) {
  common::UnattendedPrompter unattended;
  qm.services.Use(unattended);
  QString job = Dir("job.qmc");
  // StartProgram reads the job from this file, so the settings made in the constructor must be
  // saved before it runs.
  ASSERT_TRUE(SaveJobConfig(qm, job));

  const ProgramRun run = StartProgram(qm, {QString(), job, "/q"});

  EXPECT_NE(run.exitStatus, 0);
  EXPECT_TRUE(unattended.errorShown());
  EXPECT_TRUE(Out().isEmpty());
  EXPECT_TRUE(FilesIn(Dir("log")).filter(".aud").isEmpty());
}

}  // namespace
