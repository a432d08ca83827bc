// A batch goes out whole or not at all, and every line and row it owes is
// there once, also when the program is killed or a disk fills. Real
// automatic runs ("quillmark job /q") of a batch of cover sheets and pages:
// - the temporary folder on a tmpfs of the run's own with 16 KB free:
//   intake stops, puts back what it took, releases nothing and ends with
//   status 1 naming the input folder; the next run, with room, releases the
//   whole batch under the documents' own names;
// - killed by the fault shim at each call of the batch-log step and right
//   after the job file's Autonumber save: the next run finishes the release
//   with one batch-log line, one completed tracking row, the next number in
//   the job file and the post-batch command run.
// - killed at each call of the removal of the finished release's journal:
//   the next run releases a new batch and ends 0.
// Rows on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <memory>
#include <tuple>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using data_testing::Kind;
using testing_support::Fault;

namespace whole_batch {
namespace {

constexpr int kDocuments = 3;
constexpr int kPagesPerDocument = 3;  // and a cover sheet each

// The generated pages, made once and copied into each run's input folder.
const QStringList& InputPages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), kDocuments, kPagesPerDocument);
  return pages;
}

class WholeBatch : public release_testing::ReleaseTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
  }

  // The tables, the folders and the input afresh.
  void Fresh() {
    for (const char* table : {"DOCS", "BATCHLOG"}) {
      try {
        connection.Execute(QString("DROP TABLE \"%1\"").arg(table));
      } catch (const std::exception&) {
      }
    }
    connection.Execute(QString("CREATE TABLE \"DOCS\" (\"ID\" %1, \"FIELD1\" varchar(40), \"FIELD2\" varchar(40), "
                               "\"IMAGEPATH\" varchar(400), \"PAGES\" varchar(10), \"BATCHID\" varchar(60))")
                           .arg(backend->AutoKeyType()));
    connection.Execute(QString("CREATE TABLE \"BATCHLOG\" (\"ID\" %1, \"BatchID\" VARCHAR(64), \"Username\" "
                               "VARCHAR(64), \"BatchStart\" TIMESTAMP, \"BatchEnd\" TIMESTAMP, \"BatchTime\" "
                               "NUMERIC(10,2), \"BatchPages\" INTEGER)")
                           .arg(backend->AutoKeyType()));
    for (const char* folder : {"in", "temp", "out", "log", "tmpfs", "ran"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("in"));
    QDir().mkpath(Dir("ran"));
    for (const QString& page : InputPages()) ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
  }

  // Two barcode fields name the documents; with `autonumber` a third field
  // numbers the batches and the post-batch command leaves a file of its own
  // in "ran" each time it runs.
  QString SaveJob(const QString& temp, bool autonumber = false) {
    NewJob();
    qm.job.TempFolder = temp;
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.DeleteBarcodePage = true;
    qm.job.OutputFileType = "PDF";
    qm.job.OutputMultiPage = true;
    UseDocsTable(backend->ConnectionString());
    qm.job.DbBatchLogTable = "BATCHLOG";
    for (int f = 0; f < 2; ++f) {
      SetField(f, "Barcode");
      SetAttribute(f, Field::FieldCarryForward, "1");
      SetAttribute(f, Field::FieldDbColumn, f == 0 ? "FIELD1" : "FIELD2");
    }
    SetAttribute(0, Field::FieldInFilename, "1");
    SetAttribute(1, Field::FieldInFilename, "1");
    if (autonumber) {
      SetField(2, "Autonumber", "N0041");
      qm.job.PostProcessCommand = "/usr/bin/mktemp " + Dir("ran/post.XXXXXX");
    }
    QString path = Dir("job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    return path;
  }

  QStringList Column(const QString& sql) { return data_testing::ColumnValues(connection, sql); }

  // The lines of the log folder's files of one kind.
  QStringList LogLines(const QString& pattern) const {
    QStringList lines;
    for (const QString& log : QDir(Dir("log")).entryList({pattern}, QDir::Files))
      for (const QString& line : common::ReadTextLines(Dir("log/" + log)))
        if (!line.trimmed().isEmpty()) lines << line;
    return lines;
  }

  // The whole batch released once: each document with all its pages under
  // its own name, one index-log line and one row each, one batch-log line
  // and one completed tracking row.
  void ExpectReleasedOnce(const QString& errors) {
    QStringList documents = QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    documents.removeAll(".qmlocks");  // the folder's lock file is no document
    documents.removeAll(".quillmark-batch-second");  // nor its register of batch seconds
    EXPECT_EQ(documents.size(), kDocuments) << documents.join(' ').toStdString() << errors.toStdString();
    for (const QString& document : documents) {
      EXPECT_FALSE(document.contains("MISSING")) << document.toStdString();
      EXPECT_EQ(PdfPages(Out(document)), kPagesPerDocument) << document.toStdString();
    }
    const QStringList lines = LogLines("*.idx");
    EXPECT_EQ(lines.size(), kDocuments) << lines.join('\n').toStdString();
    for (const QString& line : lines) EXPECT_FALSE(line.contains("MISSING")) << line.toStdString();
    EXPECT_EQ(Column("SELECT \"IMAGEPATH\" FROM \"DOCS\"").size(), kDocuments);
    EXPECT_FALSE(Column("SELECT \"FIELD1\" FROM \"DOCS\"").contains("-"));
    const QStringList batchLines = LogLines("*.log");
    EXPECT_EQ(batchLines.size(), 1) << batchLines.join('\n').toStdString() << errors.toStdString();
    EXPECT_EQ(Column("SELECT \"BatchID\" FROM \"BATCHLOG\"").size(), 1);
    EXPECT_FALSE(Column("SELECT \"BatchEnd\" FROM \"BATCHLOG\"").contains("-")) << errors.toStdString();
    // The pages the batch log counts: every page taken, cover sheets too.
    EXPECT_EQ(Column("SELECT \"BatchPages\" FROM \"BATCHLOG\""),
              QStringList{QString::number(kDocuments * (kPagesPerDocument + 1))});
    EXPECT_EQ(QDir(Dir("in")).entryList(QDir::Files), QStringList());
  }

  static int Run(const QString& job, QString& errors) {
    QProcess run;
    StartAutomaticRun(run, job);
    EXPECT_TRUE(run.waitForFinished(-1));
    errors = QString::fromUtf8(run.readAllStandardError());
    return run.exitCode();
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
};

TEST_P(WholeBatch, IntakeOnAFullDiskPutsTheBatchBackAndTheNextRunReleasesItWhole) {
  Fresh();
  const QString job = SaveJob(Dir("tmpfs/temp"));
  // Both runs in a mount namespace of their own, the temporary folder on a
  // tmpfs there with 16 KB free for the first; the second has room.
  static const QString script = QStringLiteral(
      "mount -t tmpfs -o size=8m tmpfs \"$1\" || exit 99\n"
      "mkdir \"$1/temp\"\n"
      "head -c $(( $(df -B1 --output=avail \"$1\" | tail -n 1) - 16384 )) /dev/zero > \"$1/filler\"\n"
      "\"$2\" \"$3\" /q 2> \"$4/first.err\"; echo $? > \"$4/first.status\"\n"
      "ls -A \"$1/temp\" > \"$4/first.temp\"\n"
      "rm -f \"$1/filler\"\n"
      "\"$2\" \"$3\" /q 2> \"$4/second.err\"; echo $? > \"$4/second.status\"\n");
  QDir().mkpath(Dir("tmpfs"));
  QProcess process;
  StartInOwnMounts(process, script, {Dir("tmpfs"), QM_QUILLMARK_PROGRAM, job, Dir(".")});
  ASSERT_TRUE(process.waitForStarted(-1)) << process.errorString().toStdString();
  process.waitForFinished(-1);
  if (process.exitCode() == 99) GTEST_SKIP() << "no tmpfs can be mounted here";
  const QString firstErrors = QString::fromUtf8(common::ReadFileBytes(Dir("first.err")));
  const QString errors = QString::fromUtf8(common::ReadFileBytes(Dir("second.err")));

  // The first run took what fitted, stopped, put it all back and released
  // nothing; its status and its last words say so and where the files are.
  EXPECT_TRUE(firstErrors.contains("Disk full")) << firstErrors.toStdString();
  EXPECT_EQ(common::ReadFileBytes(Dir("first.status")).trimmed(), "1") << firstErrors.toStdString();
  EXPECT_TRUE(firstErrors.contains("put back into " + Dir("in"))) << firstErrors.toStdString();
  EXPECT_EQ(common::ReadFileBytes(Dir("first.temp")).trimmed(), "") << firstErrors.toStdString();
  EXPECT_FALSE(firstErrors.contains("was not released")) << firstErrors.toStdString();

  // The second run released the whole batch.
  EXPECT_EQ(common::ReadFileBytes(Dir("second.status")).trimmed(), "0") << errors.toStdString();
  ExpectReleasedOnce(errors);
}

// Kills at a call of the step, then runs the job again.
struct StepKill {
  const char* name;
  // The calls counted (an extended regular expression over "name file").
  const char* match;
  // Where the first kill goes: the first counted call that matches `from`.
  const char* from;
  int count;  // how many calls from there on are each killed at, one run each
};

TEST_P(WholeBatch, AKilledStepIsFinishedByTheNextRunOnce) {
  const StepKill kills[] = {
      // The batch-log step: before its line is written, once it is written
      // (before the row), and at the call after (the row's on SQLite).
      {"batch-log step", "^(p?write|fsync) (.*BatchLog\\.log|steps\\.log|test\\.db.*)$", "write .*BatchLog\\.log", 3},
      // Right after the job file with the next number is renamed into place.
      {"autonumber save", "^(rename job\\.qmc|write steps\\.log)$", "rename job\\.qmc", 2},
  };
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}};
  for (const StepKill& k : kills) {
    SCOPED_TRACE(k.name);
    Fresh();
    const QString job = SaveJob(Dir("temp"), true);
    const QString match = QString::fromLatin1(k.match);
    const QStringList points = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, environment);
    const qsizetype first = points.indexOf(QRegularExpression(QString::fromLatin1(k.from)));
    ASSERT_GE(first, 0) << points.join('\n').toStdString();
    // The job file as a run that was never killed leaves it.
    const QByteArray numbered = common::ReadFileBytes(job);
    ASSERT_FALSE(numbered.contains("N0041"));
    for (int n = 0; n < k.count; ++n) {
      const int at = int(first) + 1 + n;
      SCOPED_TRACE(testing_support::FaultPlace(Fault::Kill, at, points));
      Fresh();
      SaveJob(Dir("temp"), true);
      const testing_support::FaultRun killed =
          testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, at, Fault::Kill, environment);
      ASSERT_TRUE(killed.killed) << killed.err.toStdString();
      QString errors;
      EXPECT_EQ(Run(job, errors), 0) << errors.toStdString();
      // Unattended, the finished release is told in one line, and nothing is asked.
      EXPECT_EQ(errors.count(QRegularExpression(
                    "^quillmark: Finished the batch \\S+ that an earlier run left unfinished\\.$",
                    QRegularExpression::MultilineOption)),
                1)
          << errors.toStdString();
      EXPECT_FALSE(errors.contains("Autonumber")) << errors.toStdString();
      ExpectReleasedOnce(errors);
      EXPECT_EQ(common::ReadFileBytes(job), numbered);
      // The post-batch command ran once; it is not waited for.
      while (QDir(Dir("ran")).entryList(QDir::Files).isEmpty()) QThread::msleep(5);
      EXPECT_EQ(QDir(Dir("ran")).entryList(QDir::Files).size(), 1);
    }
  }
}

// Killed at each call of the removal of a finished release's journal, then
// run on a new batch: that batch is released and the run ends 0, and
// nothing of the journal stays behind.
TEST_P(WholeBatch, AKillWhileTheJournalGoesNeverBlocksTheNextBatch) {
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}};
  // The journal's own calls: its folder's rename into place as the release
  // begins (counted to find where the release ends), then every rename and
  // removal of the folder and its files as it goes.
  const QString match = QStringLiteral("^(rename|unlink) (release|batch\\.json|steps\\.log|\\.release\\..*)$");
  Fresh();
  const QString job = SaveJob(Dir("temp"));
  const QStringList points = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, environment);
  const qsizetype begun = points.lastIndexOf(QRegularExpression("^rename release$"));
  ASSERT_GE(begun, 0) << points.join('\n').toStdString();
  ASSERT_GT(points.size(), begun + 2) << points.join('\n').toStdString();
  for (int at = int(begun) + 2; at <= points.size(); ++at) {
    SCOPED_TRACE(testing_support::FaultPlace(Fault::Kill, at, points));
    Fresh();
    SaveJob(Dir("temp"));
    const testing_support::FaultRun killed =
        testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, at, Fault::Kill, environment);
    ASSERT_TRUE(killed.killed) << killed.err.toStdString();
    // The batch was released whole before the kill.
    ASSERT_EQ(LogLines("*.idx").size(), kDocuments) << killed.err.toStdString();
    for (const QString& page : InputPages()) ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
    QString errors;
    EXPECT_EQ(Run(job, errors), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("321")) << errors.toStdString();
    EXPECT_EQ(QDir(Dir("in")).entryList(QDir::Files), QStringList()) << errors.toStdString();
    EXPECT_EQ(LogLines("*.idx").size(), 2 * kDocuments) << errors.toStdString();
    EXPECT_EQ(Column("SELECT \"IMAGEPATH\" FROM \"DOCS\"").size(), 2 * kDocuments);
    for (const QString& document : QDir(Dir("out")).entryList({"*.PDF"}, QDir::Files))
      EXPECT_EQ(PdfPages(Out(document)), 2 * kPagesPerDocument) << document.toStdString();
    // Neither the journal nor what its removal renamed aside stays.
    const QStringList records =
        QDir(RecordsOf(job, {})).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(records.filter("release").isEmpty()) << records.join(' ').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, WholeBatch, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
}  // namespace whole_batch
