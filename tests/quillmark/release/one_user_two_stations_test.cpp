// Two stations logged in under one user ID on an "Update" job with a
// revision column, a batch log and a tracking table. This test process is
// the first station and holds the ID's records; the second is the program
// itself, started as at and cron start it, a process of its own, on the
// same job (refused for its temporary folder, which the first one's run
// holds) or on another job file with folders of its own over the same
// records (refused for the user ID, held where the records are). The second
// is refused and leaves everything as it found it: the revision column, the
// tracking table, the batch log and every file of the job's folders (its
// pre-batch command does not run). The first then saves its record and ends
// its batch as if the second had never started. Rows on SQLite and on
// PostgreSQL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "platform/system/system_names.h"
#include "quillmark/engine/database/refresh_db.h"
#include "quillmark/engine/database/update_save.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/engine/job/job_config.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using data_testing::Kind;

namespace {

class OneUserTwoStations : public driver_testing::DriverTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    backend_ = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend_);
    db_.Open(backend_->ConnectionString());
    db_.Execute(QString("CREATE TABLE Docs (ID %1, ImagePath VARCHAR(200), Name VARCHAR(50), Rev VARCHAR(20))")
                    .arg(backend_->AutoKeyType()));
    db_.Execute(QString("CREATE TABLE BatchLog (ID %1, BatchID VARCHAR(64), Username VARCHAR(64), BatchStart %2, "
                        "BatchEnd %2, BatchTime NUMERIC(10,2), BatchPages INTEGER, Revision VARCHAR(16))")
                    .arg(backend_->AutoKeyType(), backend_->TimestampType()));
    QDir().mkpath(Dir("out"));
    for (const char* file : {"a.tif", "b.tif", "c.tif"}) {
      release_testing::MakePages(Dir(QString("in/") + file), 1);
      db_.Insert("Docs", {{"ImagePath", QString("/") + file}, {"Name", "Smith"}, {"Rev", "0"}});
    }
    qm.job.DbMode = "Update";
    qm.job.DbSource = backend_->ConnectionString();
    qm.job.DbTable = "Docs";
    qm.job.DbImageColumn = "ImagePath";
    qm.job.DbRevisionColumn = "Rev";
    qm.job.DbRevisionLevel = 0;
    qm.job.DbRenameFiles = true;
    qm.job.DbBatchLogTable = "BatchLog";
    qm.job.MaxFilesPerJob = 2;
    qm.job.LoggingEnabled = true;
    // The pre-batch command leaves its mark: a station that runs it shows.
    QDir().mkpath(Dir("marks"));
    qm.job.PreProcessCommand = "touch " + Dir("marks/pre-batch");
    SetField(0, "Text");
    SetAttribute(0, Field::FieldName, "Name");
    SetAttribute(0, Field::FieldInFilename, "True");
    SetAttribute(0, Field::FieldDbColumn, "Name");
    SetAttribute(0, Field::FieldDbEditable, "True");
    qm.batch.LoginUserId = "alice";
    InstallDatabaseModes(qm);
    InstallUpdateModeRecords(qm);
    // The other job: the same records, other folders.
    QDir().mkpath(Dir("out2"));
    QDir().mkpath(Dir("temp2"));
    qm.job.OutputFolder = Dir("out2");
    qm.job.TempFolder = Dir("temp2");
    otherJob_ = Dir("job2.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, otherJob_));
    qm.job.OutputFolder = Dir("out");
    qm.job.TempFolder = Dir("temp");
    job_ = Dir("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job_));
    // The second station's program folder: the program, and no settings file.
    QDir().mkpath(Dir("bin"));
    if (::link(QM_QUILLMARK_PROGRAM, QFile::encodeName(Dir("bin/quillmark")).constData()) != 0) {
      ASSERT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, Dir("bin/quillmark")));
    }
  }

  // The revision column, record by record.
  std::string Revisions() { return Column("SELECT Rev FROM Docs ORDER BY ID"); }
  // Each tracking row: its user and whether the batch ended.
  std::string Tracking() {
    return Column(
        "SELECT Username || '|' || CASE WHEN BatchEnd IS NULL THEN 'running' ELSE 'ended' END "
        "FROM BatchLog ORDER BY ID");
  }
  std::string Column(const QString& sql) {
    platform::data::RecordSet rows;
    rows.Open(db_, sql);
    QStringList values;
    for (; !rows.Eof(); rows.MoveNext()) values << rows.Value(0).toString();
    return values.join(';').toStdString();
  }
  // Every file and folder of the job's folders (hidden ones too) with its
  // size and time: anything made, removed or written shows.
  std::string Files() const {
    return testing_support::FolderSnapshot(Dir("."), {"in", "out", "temp", "out2", "temp2", "log", "aborted", "marks"},
                                           QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }

  struct Station {
    int status = -1;
    QString errors;
  };
  // The second station: the program, unattended, under the same user ID,
  // searching for the same records.
  Station RunSecondStation(const QString& job) const {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    run.setProcessEnvironment(environment);
    run.start(Dir("bin/quillmark"), {job, "/q", "/u:alice", "/1:Smith"});
    EXPECT_TRUE(run.waitForFinished(-1));
    return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
            QString::fromUtf8(run.readAllStandardError())};
  }

  std::unique_ptr<data_testing::Backend> backend_;
  platform::data::Connection db_;
  QString job_;
  QString otherJob_;
};

TEST_P(OneUserTwoStations, TheRefusedStationChangesNothingAndTheFirstSavesOn) {
  ASSERT_EQ(RunJob(qm).end, JobEnd::HandedToOperator) << Texts().join('\n').toStdString();
  const std::string held = Revisions();
  EXPECT_EQ(held, "alice;alice;0");
  EXPECT_EQ(Tracking(), "alice|running");
  const std::string files = Files();
  EXPECT_NE(files.find("marks/pre-batch"), std::string::npos) << files;

  struct Case {
    const char* name;
    QString job;
    QString refusal;
  };
  const std::vector<Case> cases = {
      {"the same job", job_, QString("The temporary folder %1 is in use by another run of a job").arg(Dir("temp"))},
      {"another job with other folders", otherJob_, "The records of user ID alice are in use at another station: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Station second = RunSecondStation(c.job);
    EXPECT_NE(second.status, 0);
    EXPECT_TRUE(second.errors.contains(c.refusal)) << second.errors.toStdString();
    EXPECT_EQ(Revisions(), held);
    EXPECT_EQ(Tracking(), "alice|running");
    EXPECT_EQ(Files(), files);
  }

  // The first station's next save stores its record and renames its file.
  qm.panel.box(0).text = "Jones";
  EXPECT_EQ(cmdSetIndex_Click(qm, "Save Index"), SaveOutcome::RecordSaved) << Texts().join('\n').toStdString();
  EXPECT_EQ(Revisions(), "1;alice;0");
  EXPECT_EQ(Column("SELECT ImagePath || '|' || Name FROM Docs ORDER BY ID"),
            "/Jones.TIF|Jones;/b.tif|Smith;/c.tif|Smith");
  EXPECT_EQ(testing_support::TiffInfoField(Dir("out/Jones.TIF"), "Compression Scheme").size(), 1);

  // Its End Job checks the record it still holds in, with one batch log line.
  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::Yes);  // Clear current batch?
  EXPECT_TRUE(EndJob(qm, false));
  EXPECT_EQ(Titles().join('|').toStdString(), "End Job");
  EXPECT_EQ(Revisions(), "1;0;0");
  EXPECT_EQ(Tracking(), "alice|ended");
  const QStringList logs = FilesIn(Dir("log"));
  ASSERT_EQ(logs.size(), 1);
  EXPECT_TRUE(logs[0].endsWith("BatchLog.log")) << logs[0].toStdString();
  const QStringList lines = common::ReadTextLines(Dir("log/" + logs[0]));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith("\"alice\",")) << lines[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, OneUserTwoStations, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
