// Stations that start their batches in the same second: real automatic runs
// ("quillmark job /q") under one stopped clock (faketime), so every run reads
// the same second whatever the machine's load. They share a log folder, a
// batch tracking table, or both; one more station finds no files and ends
// its batch early. Each released batch has a batch ID of its own in the
// index log, the batch log, the export rows and the tracking table, and the
// early end takes only its own tracking row away. Rows on SQLite and on
// PostgreSQL.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <memory>
#include <tuple>
#include <vector>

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

namespace {

const QString kStoppedClock = QStringLiteral("2026-01-01 10:00:00");

struct SecondCase {
  const char* name;
  bool sharedLog;
  bool trackingTable;
};

void PrintTo(const SecondCase& c, std::ostream* os) {
  *os << c.name;
}

// One document of a cover sheet and two pages, made once.
const QStringList& Pages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), 1, 2);
  return pages;
}

class SameSecond : public release_testing::ReleaseTest,
                   public ::testing::WithParamInterface<std::tuple<SecondCase, Kind>> {
 protected:
  static constexpr int kReleasing = 2;
  static constexpr int kStations = 3;  // the last one finds no files

  void SetUp() override {
    backend = data_testing::MakeBackend(std::get<1>(GetParam()));
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
    connection.Execute(QString("CREATE TABLE \"DOCS\" (\"ID\" %1, \"FIELD1\" varchar(40), \"IMAGEPATH\" varchar(400), "
                               "\"PAGES\" varchar(10), \"BATCHID\" varchar(60))")
                           .arg(backend->AutoKeyType()));
    connection.Execute(QString("CREATE TABLE BATCHLOG (ID %1, BatchID VARCHAR(64), Username VARCHAR(64), "
                               "BatchStart TIMESTAMP, BatchEnd TIMESTAMP, BatchTime NUMERIC(10,2), "
                               "BatchPages INTEGER)")
                           .arg(backend->AutoKeyType()));
    for (int s = 1; s <= kStations; ++s) {
      for (const char* folder : {"in", "temp", "log", "out"}) QDir().mkpath(Dir(Station(s) + folder));
      for (const QString& page : Pages()) {
        if (s > kReleasing) break;
        ASSERT_TRUE(QFile::copy(page, Dir(Station(s) + "in/" + QFileInfo(page).fileName())));
      }
      jobs << SaveJob(s);
    }
  }

  static QString Station(int s) { return QString("s%1/").arg(s); }
  QString LogFolder(int s) const { return std::get<0>(GetParam()).sharedLog ? Dir("log") : Dir(Station(s) + "log"); }

  QString SaveJob(int s) {
    const SecondCase& c = std::get<0>(GetParam());
    NewJob();
    qm.job.InputFolder = Dir(Station(s) + "in");
    qm.job.TempFolder = Dir(Station(s) + "temp");
    qm.job.OutputFolder = Dir(Station(s) + "out");
    qm.job.LogFolder = LogFolder(s);
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.DeleteBarcodePage = true;
    qm.job.OutputFileType = "TIF";
    qm.job.OutputMultiPage = true;
    UseDocsTable(backend->ConnectionString());
    if (c.trackingTable) qm.job.DbBatchLogTable = "BATCHLOG";
    SetField(0, "Barcode");
    SetAttribute(0, Field::FieldCarryForward, "1");
    SetAttribute(0, Field::FieldDbColumn, "FIELD1");
    SetAttribute(0, Field::FieldInFilename, "1");
    QString path = Dir(Station(s) + "job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    return path;
  }

  // The run under a clock that stands at one second.
  void Start(QProcess& run, int s) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
    environment.insert("NO_FAKE_STAT", "1");
    run.setProcessEnvironment(environment);
    run.start("faketime", {"-f", kStoppedClock, QM_QUILLMARK_PROGRAM, jobs[s - 1], "/q"});
    ASSERT_TRUE(run.waitForStarted(-1));
  }

  // The date part that ends the batch ID in the last field of each line of
  // the station's logs of one kind (an ID value may stand before it).
  QStringList LoggedIds(int s, const QString& pattern) const {
    QStringList ids;
    for (const QString& log : QDir(LogFolder(s)).entryList({pattern}, QDir::Files))
      for (const QString& line : common::ReadTextLines(LogFolder(s) + "/" + log))
        if (!line.trimmed().isEmpty()) ids << line.section(',', -1).remove('"').right(17);
    return ids;
  }

  QStringList Column(const QString& sql) { return data_testing::ColumnValues(connection, sql); }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
  QStringList jobs;
};

TEST_P(SameSecond, EveryBatchHasAnIdOfItsOwnAndAnEarlyEndRemovesOnlyItsOwnRow) {
  const SecondCase& c = std::get<0>(GetParam());
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int s = 1; s <= kStations; ++s) {
    runs.push_back(std::make_unique<QProcess>());
    Start(*runs.back(), s);
  }
  QString errors;
  for (int s = 1; s <= kStations; ++s) {
    QProcess& run = *runs[size_t(s - 1)];
    EXPECT_TRUE(run.waitForFinished(-1));
    errors += QString::fromUtf8(run.readAllStandardError());
    if (s <= kReleasing) {
      EXPECT_EQ(run.exitCode(), 0) << "station " << s << errors.toStdString();
    }
  }

  // One document each: one index log line, one batch log line and one
  // export row per batch, and as many IDs as batches.
  const auto distinct = [](const QStringList& ids) { return QSet<QString>(ids.begin(), ids.end()).size(); };
  const QStringList idxIds = LoggedIds(1, "*.idx") + (c.sharedLog ? QStringList() : LoggedIds(2, "*.idx"));
  EXPECT_EQ(idxIds.size(), kReleasing) << errors.toStdString();
  EXPECT_EQ(distinct(idxIds), kReleasing) << idxIds.join(' ').toStdString();
  for (const QString& id : idxIds) EXPECT_TRUE(id.startsWith("2026-01-01@10000")) << id.toStdString();
  const QStringList batchLogIds = LoggedIds(1, "*.log") + (c.sharedLog ? QStringList() : LoggedIds(2, "*.log"));
  EXPECT_EQ(batchLogIds.size(), kReleasing) << batchLogIds.join(' ').toStdString();
  EXPECT_EQ(distinct(batchLogIds), kReleasing);
  EXPECT_EQ(QSet<QString>(batchLogIds.begin(), batchLogIds.end()), QSet<QString>(idxIds.begin(), idxIds.end()));

  QStringList rowIds;
  for (const QString& id : Column("SELECT \"BATCHID\" FROM \"DOCS\"")) rowIds << id.right(17);
  EXPECT_EQ(rowIds.size(), kReleasing);
  EXPECT_EQ(distinct(rowIds), kReleasing) << rowIds.join(' ').toStdString();

  // The tracking table keeps both released batches' rows, completed, each
  // under its own ID; the early end's row is gone.
  const QStringList tracked = Column("SELECT BatchID FROM BATCHLOG ORDER BY BatchID");
  const QStringList ended = Column("SELECT BatchEnd FROM BATCHLOG");
  if (c.trackingTable) {
    EXPECT_EQ(tracked.size(), kReleasing) << tracked.join(' ').toStdString();
    EXPECT_EQ(QSet<QString>(tracked.begin(), tracked.end()), QSet<QString>(batchLogIds.begin(), batchLogIds.end()));
    EXPECT_FALSE(ended.contains("-")) << ended.join(' ').toStdString();
  } else {
    EXPECT_TRUE(tracked.isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameSecond,
    ::testing::Combine(::testing::Values(SecondCase{"SharedLogFolder", true, false},
                                         SecondCase{"SharedTrackingTable", false, true},
                                         SecondCase{"SharedLogFolderAndTrackingTable", true, true}),
                       ::testing::Values(Kind::SQLite, Kind::PostgreSQL)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + data_testing::KindName(std::get<1>(info.param));
    });

}  // namespace

namespace {

// Two stations with log folders of their own, one output folder and one
// table, releasing the same document in the same second: station 1 killed
// in its row step, after the step began and before its row went in;
// station 2 released whole; station 1 resumed. Each batch has a second of
// its own, claimed in the output folder's register as well as its log
// folder's, so the resumed station tells station 2's row from its own and
// writes its row: two rows for two batches, never one taken for the other.
class SameSecondRow : public release_testing::ReleaseTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
    connection.Execute(QString("CREATE TABLE \"DOCS\" (\"ID\" %1, \"IMAGEPATH\" varchar(400), \"PAGES\" varchar(10), "
                               "\"BATCHID\" varchar(60))")
                           .arg(backend->AutoKeyType()));
    for (int s = 1; s <= 2; ++s) {
      for (const char* folder : {"in", "temp", "log"}) QDir().mkpath(Dir(Station(s) + folder));
      for (const QString& page : Pages())
        ASSERT_TRUE(QFile::copy(page, Dir(Station(s) + "in/" + QFileInfo(page).fileName())));
      jobs << SaveJob(s);
    }
    QDir().mkpath(Dir("out"));
  }

  static QString Station(int s) { return QString("s%1/").arg(s); }

  QString SaveJob(int s) {
    NewJob();
    qm.job.InputFolder = Dir(Station(s) + "in");
    qm.job.TempFolder = Dir(Station(s) + "temp");
    qm.job.OutputFolder = Dir("out");
    qm.job.LogFolder = Dir(Station(s) + "log");
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.DeleteBarcodePage = true;
    qm.job.OutputFileType = "TIF";
    qm.job.OutputMultiPage = true;
    UseDocsTable(backend->ConnectionString());
    SetField(0, "Barcode");
    SetAttribute(0, Field::FieldCarryForward, "1");
    SetAttribute(0, Field::FieldInFilename, "1");
    QString path = Dir(Station(s) + "job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    return path;
  }

  static QMap<QString, QString> Environment() {
    return {{"QT_QPA_PLATFORM", "offscreen"}, {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}, {"NO_FAKE_STAT", "1"}};
  }
  // The station's run under the clock that stands at one second.
  QStringList Arguments(int s) const { return {"-f", kStoppedClock, QM_QUILLMARK_PROGRAM, jobs[s - 1], "/q"}; }

  QStringList Rows() {
    return data_testing::ColumnValues(connection, "SELECT \"BATCHID\" FROM \"DOCS\" ORDER BY \"BATCHID\"");
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
  QStringList jobs;
};

TEST_P(SameSecondRow, AResumedRowStepNeverTakesAnotherStationsRowForItsOwn) {
  // Station 1 killed as the journal's record that its row step began goes
  // to disk (the record written, its flush not made): the flush between the
  // database connection that counts the rows like its own and the one that
  // inserts its row.
  const QString match = "^(fsync steps\\.log|close socket:.*|open [^ ]*\\.db)$";
  const QStringList points = testing_support::FaultPoints("faketime", Arguments(1), match, Environment());
  qsizetype rowStart = -1;
  for (qsizetype k = 1; k + 1 < points.size() && rowStart < 0; ++k)
    if (points[k] == "fsync steps.log" && points[k - 1] != points[k] && points[k + 1] != points[k]) rowStart = k;
  ASSERT_GE(rowStart, 0) << points.join('\n').toStdString();
  QDir(Dir("out")).removeRecursively();
  QDir().mkpath(Dir("out"));
  connection.Execute("DELETE FROM \"DOCS\"");
  for (const QString& page : Pages())
    ASSERT_TRUE(QFile::copy(page, Dir(Station(1) + "in/" + QFileInfo(page).fileName())));
  for (const QString& folder : {Dir(Station(1) + "log")}) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
  }
  const testing_support::FaultRun killed = testing_support::RunWithFault(
      "faketime", Arguments(1), match, int(rowStart) + 1, testing_support::Fault::Kill, Environment());
  ASSERT_EQ(Rows(), QStringList()) << killed.err.toStdString();

  // Station 2 releases the same document in the same second, its row in.
  const testing_support::FaultRun second =
      testing_support::RunWithFault("faketime", Arguments(2), "^none$", 0, testing_support::Fault::Fail, Environment());
  EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
  ASSERT_EQ(Rows().size(), 1) << second.err.toStdString();

  // Station 1 resumed writes its own row: two rows, one batch ID each.
  const testing_support::FaultRun resumed =
      testing_support::RunWithFault("faketime", Arguments(1), "^none$", 0, testing_support::Fault::Fail, Environment());
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
  const QStringList rows = Rows();
  ASSERT_EQ(rows.size(), 2) << resumed.err.toStdString();
  EXPECT_NE(rows[0], rows[1]);
  for (const QString& id : rows) EXPECT_TRUE(id.contains("2026-01-01@10000")) << id.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, SameSecondRow, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
