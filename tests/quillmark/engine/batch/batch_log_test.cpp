#include "quillmark/engine/batch/batch_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSet>

#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/batch/batch_second.h"
#include "tests/support/data_backends.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using data_testing::Kind;
using platform::data::Connection;
using platform::data::RecordSet;

namespace {

const QDateTime kStart(QDate(2005, 3, 7), QTime(14, 5, 9));
const QDateTime kEnd(QDate(2005, 3, 7), QTime(14, 17, 39));

// A state with a batch that started at kStart and ends at kEnd, 25 pages.
struct Batch {
  Batch() {
    qm.services.Use(prompter);
    qm.services.Use(clock);
    qm.job.LogFolder = folder.file("Logs");
    qm.job.IndexLogIdField = -1;
    qm.job.BatchLogIdField = -1;
    qm.job.LogQuotes = false;
    qm.batch.JobIdle = false;
    qm.batch.BatchStartTime = kStart;
    qm.batch.CurrentBatchId = QStringLiteral("2005-03-07@140509");
    qm.batch.LastFileIndex = 24;
    qm.batch.LoginUserId = QStringLiteral("jdoe");
  }
  QStringList LogLines() { return common::ReadTextLines(folder.file("Logs/BatchLog.log")); }

  testing_support::TempFolder folder;
  common::ScriptedPrompter prompter;
  common::FixedClock clock{kEnd};
  QuillmarkState qm;
};

TEST(BatchLogLine, MinutesCountFromTheStartsTimeOfDay) {
  struct Case {
    QTime start, end;
    const char* minutes;
  };
  const Case cases[] = {
      {QTime(14, 5, 9), QTime(14, 17, 39), "12.50"},
      {QTime(23, 50, 0), QTime(0, 10, 30), "20.50"},  // past midnight
      {QTime(10, 0, 50), QTime(10, 1, 10), "0.33"},
      {QTime(8, 0, 0), QTime(8, 0, 0), "0.00"},
  };
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // a comma locale
  for (const Case& c : cases) {
    const float m = BatchElapsedMinutes(QDateTime(QDate(2005, 3, 7), c.start), QDateTime(QDate(2005, 3, 8), c.end));
    EXPECT_EQ(BatchMinutesText(m), c.minutes) << c.start.toString().toStdString();
  }
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(BatchLogTimeText(kStart), "2005-03-07 14:05:09");
}

TEST(BatchLogLine, FieldsQuotesRevisionAndUser) {
  {
    Batch b;
    WriteBatchLog(b.qm);
    EXPECT_EQ(b.LogLines(), QStringList{"jdoe,2005-03-07 14:05:09,2005-03-07 14:17:39,12.50,25,2005-03-07@140509"});
    EXPECT_EQ(b.qm.batch.IndexLogPath, b.folder.file("Logs/IndexLog.idx"));
    EXPECT_TRUE(b.prompter.calls().empty());
    // A second batch appends; the file ends every line with CR LF.
    WriteBatchLog(b.qm);
    EXPECT_EQ(b.LogLines().size(), 2);
    EXPECT_TRUE(testing_support::ReadAll(b.folder.file("Logs/BatchLog.log")).endsWith("\r\n"));
  }
  {
    Batch b;
    b.qm.job.LogQuotes = true;
    b.qm.job.DbRevisionColumn = QStringLiteral("STATUS");
    b.qm.job.DbRevisionLevel = -1;
    b.qm.batch.LoginUserId.clear();
    WriteBatchLog(b.qm);
    EXPECT_EQ(b.LogLines(), QStringList{"\"Default\",\"2005-03-07 14:05:09\",\"2005-03-07 14:17:39\","
                                        "\"12.50\",\"-1\",\"25\",\"2005-03-07@140509\""});
  }
}

// A finished release's line is written once: a resumed release finds it by
// the batch ID. A second of the batch's own clock may be another station's
// too: then only a line of this batch's user and start is its own.
TEST(BatchLogLine, AResumedBatchFindsItsLineByTheIdOrByUserAndStartWhenTheSecondWasNotClaimed) {
  const QString others = "asmith,2005-03-07 14:05:09,2005-03-07 14:06:00,0.85,3,2005-03-07@140509";
  const QString own = "jdoe,2005-03-07 14:05:09,2005-03-07 14:17:39,12.50,25,2005-03-07@140509";
  for (const bool unclaimed : {false, true}) {
    SCOPED_TRACE(unclaimed ? "second of its own clock" : "second from the register");
    Batch b;
    b.qm.batch.BatchSecondUnclaimed = unclaimed;
    ASSERT_TRUE(QDir().mkpath(b.folder.file("Logs")));
    common::AppendTextLine(b.folder.file("Logs/BatchLog.log"), others);
    WriteBatchLog(b.qm, std::nullopt, true);
    EXPECT_EQ(b.LogLines(), unclaimed ? QStringList({others, own}) : QStringList({others}));
    // Its own line is never written twice.
    WriteBatchLog(b.qm, std::nullopt, true);
    EXPECT_EQ(b.LogLines().size(), unclaimed ? 2 : 1);
  }
}

TEST(BatchLogLine, LoggingOffOnlySetsTheIndexLogPathOrCountsDownInUpdateMode) {
  Batch b;
  b.qm.job.LoggingEnabled = false;
  WriteBatchLog(b.qm);
  EXPECT_FALSE(QFile::exists(b.folder.file("Logs/BatchLog.log")));
  EXPECT_EQ(b.qm.batch.IndexLogPath, b.folder.file("Logs/IndexLog.idx"));

  Batch u;
  u.qm.job.DbMode = QStringLiteral("Update");
  u.qm.batch.IndexLogPath = QStringLiteral("earlier.idx");
  u.qm.batch.LastFileIndex = 0;
  WriteBatchLog(u.qm);
  EXPECT_EQ(u.qm.batch.IndexLogPath, "earlier.idx");
  EXPECT_EQ(u.qm.batch.LastFileIndex, 0);  // never below 0: the line reports 1 page
  EXPECT_TRUE(u.LogLines().at(0).contains(",12.50,1,"));
}

TEST(BatchLogLine, MissingParentFolderOffersRetryAndCancelKeepsThePath) {
  Batch b;
  b.qm.job.LogFolder = b.folder.file("missing/Logs");
  b.qm.batch.IndexLogPath = QStringLiteral("earlier.idx");
  b.prompter.QueueAnswer(common::MsgResult::Retry);
  b.prompter.QueueAnswer(common::MsgResult::Cancel);
  WriteBatchLog(b.qm);
  ASSERT_EQ(b.prompter.calls().size(), 2u);  // the retry ran the step again
  const auto& box = b.prompter.calls()[0].message;
  EXPECT_EQ(box.text, "76 - Path not found\nPlease check log file path and/or database connection and retry.");
  EXPECT_EQ(box.title, "Log File Error");
  EXPECT_EQ(box.buttons, common::MsgButtons::RetryCancel);
  EXPECT_EQ(box.icon, common::MsgIcon::Critical);
  EXPECT_EQ(b.qm.batch.IndexLogPath, "earlier.idx");
}

// The tracking table on both databases: the blank database's BATCHLOG on
// SQLite, and a table an administrator created on PostgreSQL.
class TrackingTable : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend_ = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend_);
    if (GetParam() == Kind::SQLite) {
      const QString file = b_.folder.file("Jobs.db");
      ASSERT_TRUE(QFile::copy(QStringLiteral(QM_BLANK_DB), file));
      QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
      b_.qm.job.DbSource = file;
    } else {
      b_.qm.job.DbSource = backend_->ConnectionString();
      Connection admin;
      admin.Open(backend_->ConnectionString());
      admin.Execute(
          QStringLiteral("CREATE TABLE BATCHLOG (ID SERIAL PRIMARY KEY, BatchID VARCHAR(64), "
                         "Username VARCHAR(64), BatchStart TIMESTAMP, BatchEnd TIMESTAMP, "
                         "BatchTime NUMERIC(10,2), BatchPages INTEGER, Revision VARCHAR(16))"));
      admin.Execute(QStringLiteral("CREATE TABLE DOCUMENTS (ID SERIAL PRIMARY KEY, IMAGEPATH TEXT, STATUS TEXT)"));
    }
    b_.qm.job.DbMode = QStringLiteral("Insert");
    b_.qm.job.DbTable = QStringLiteral("DOCUMENTS");
    b_.qm.job.DbBatchLogTable = QStringLiteral("BatchLog");
    db_.Open(b_.qm.job.DbSource.startsWith('/') ? QStringLiteral("Driver=SQLite3;Database=") + b_.qm.job.DbSource
                                                : b_.qm.job.DbSource);
  }

  // Username, BatchEnd, BatchTime, BatchPages and Revision of every row, by ID.
  QStringList Rows() {
    RecordSet rs;
    rs.Open(db_, QStringLiteral("SELECT Username, BatchStart, BatchEnd, BatchTime, BatchPages, Revision "
                                "FROM BATCHLOG ORDER BY ID"));
    QStringList rows;
    for (; !rs.Eof(); rs.MoveNext()) {
      QStringList row;
      row << rs.Value(0).toString();
      for (int i = 1; i <= 2; ++i) row << (rs.Value(i).isNull() ? "-" : rs.Value(i).toDateTime().toString("HH:mm:ss"));
      row << (rs.Value(3).isNull() ? "-" : QString::number(rs.Value(3).toDouble(), 'f', 2));
      for (int i = 4; i <= 5; ++i) row << (rs.Value(i).isNull() ? "-" : rs.Value(i).toString());
      rows << row.join('|');
    }
    return rows;
  }

  Batch b_;
  std::unique_ptr<data_testing::Backend> backend_;
  Connection db_;
};

TEST_P(TrackingTable, RowIsInsertedAndCompletedUnderTheSameUser) {
  b_.qm.batch.LoginUserId.clear();  // nobody logged in
  WriteDBBatchStart(b_.qm);
  EXPECT_EQ(Rows(), QStringList{"Default|14:05:09|-|-|-|-"});
  WriteBatchLog(b_.qm);
  EXPECT_TRUE(b_.prompter.calls().empty()) << b_.prompter.MessageTexts()[0].toStdString();
  EXPECT_EQ(Rows(), QStringList{"Default|14:05:09|14:17:39|12.50|25|-"});
  // A finished row is not deleted as aborted.
  DeleteAbortedBatchRecord(b_.qm);
  EXPECT_EQ(Rows().size(), 1);
}

TEST_P(TrackingTable, UpdateModeCompletesTheRowItInsertedAfterTheBatchIdChanged) {
  b_.qm.job.DbMode = QStringLiteral("Update");
  WriteDBBatchStart(b_.qm);
  // Update mode takes the batch ID of the claimed records after the start row.
  b_.qm.batch.CurrentBatchId = QStringLiteral("BATCH-7");
  WriteBatchLog(b_.qm);
  EXPECT_EQ(Rows(), QStringList{"jdoe|14:05:09|14:17:39|12.50|24|-"});
}

TEST_P(TrackingTable, AbortDeletesOnlyThisBatchsRow) {
  // Another station's batch started in the same second under the same ID.
  db_.Execute(QStringLiteral("INSERT INTO BATCHLOG (BatchID, Username, BatchStart) VALUES (?, ?, ?)"),
              {b_.qm.batch.CurrentBatchId, QStringLiteral("other"), kStart});
  WriteDBBatchStart(b_.qm);
  EXPECT_EQ(Rows().size(), 2);
  DeleteAbortedBatchRecord(b_.qm);
  EXPECT_EQ(Rows(), QStringList{"other|14:05:09|-|-|-|-"});
}

TEST_P(TrackingTable, RevisionAndCheckIn) {
  db_.Execute(QStringLiteral("INSERT INTO DOCUMENTS (IMAGEPATH, STATUS) VALUES ('a.tif', 'jdoe')"));
  db_.Execute(QStringLiteral("INSERT INTO DOCUMENTS (IMAGEPATH, STATUS) VALUES ('b.tif', 'other')"));
  b_.qm.job.DbRevisionColumn = QStringLiteral("status");
  b_.qm.job.DbRevisionLevel = -1;  // the row carries 0, and no check-in runs
  WriteDBBatchStart(b_.qm);
  WriteBatchLog(b_.qm);
  EXPECT_EQ(Rows(), QStringList{"jdoe|14:05:09|14:17:39|12.50|25|0"});
  EXPECT_TRUE(b_.LogLines().at(0).contains(",12.50,-1,25,"));

  // A batch of the same second again: the first one's row has its ID, so
  // this one takes the next second.
  b_.qm.job.DbRevisionLevel = 2;
  WriteDBBatchStart(b_.qm);
  WriteBatchLog(b_.qm);
  EXPECT_EQ(Rows().at(1), "jdoe|14:05:10|14:17:39|12.48|25|3");
  RecordSet docs;
  docs.Open(db_, QStringLiteral("SELECT STATUS FROM DOCUMENTS ORDER BY IMAGEPATH"));
  EXPECT_EQ(docs.Value(0).toString(), "2");  // checked in at the level it was taken at
  docs.MoveNext();
  EXPECT_EQ(docs.Value(0).toString(), "other");
}

TEST_P(TrackingTable, HostileUserIsStoredLiterallyAndChangesOnlyItsRow) {
  WriteDBBatchStart(b_.qm);  // jdoe's row
  b_.qm.batch.TrackingRow.reset();
  b_.qm.batch.LoginUserId = QStringLiteral("x' OR 'a'='a");
  b_.qm.batch.CurrentBatchId = QStringLiteral("O'Neil - 2005-03-07@140509");
  WriteDBBatchStart(b_.qm);
  WriteBatchLog(b_.qm);
  EXPECT_EQ(Rows(), (QStringList{"jdoe|14:05:09|-|-|-|-", "x' OR 'a'='a|14:05:09|14:17:39|12.50|25|-"}));
}

TEST_P(TrackingTable, DisabledModeLeavesTheTableAlone) {
  WriteDBBatchStart(b_.qm);
  b_.qm.job.DbMode = QStringLiteral("Disabled");
  WriteBatchLog(b_.qm);
  EXPECT_EQ(b_.LogLines().size(), 1);
  EXPECT_EQ(Rows(), QStringList{"jdoe|14:05:09|-|-|-|-"});
}

TEST_P(TrackingTable, MissingTableFailsTheStartAndOffersRetryAtTheEnd) {
  b_.qm.job.DbBatchLogTable = QStringLiteral("NoSuchLog");
  try {
    WriteDBBatchStart(b_.qm);
    FAIL() << "no error";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), 3639);
  }
  b_.prompter.QueueAnswer(common::MsgResult::Cancel);
  WriteBatchLog(b_.qm);
  ASSERT_EQ(b_.prompter.calls().size(), 1u);
  EXPECT_TRUE(b_.prompter.MessageTexts()[0].startsWith("3639 - ")) << b_.prompter.MessageTexts()[0].toStdString();
  EXPECT_EQ(b_.LogLines().size(), 1);  // the line was written before the failing step
  // A failed abort is ignored.
  DeleteAbortedBatchRecord(b_.qm);
  EXPECT_EQ(b_.prompter.calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, TrackingTable, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace

// The second a batch is known by, given out once through the log folder's
// register; a register that is no station's (far ahead, a link, a pipe) is
// passed over rather than followed or waited on.
TEST(BatchSecond, EachClaimTakesTheNextFreeSecondAndAStrangeRegisterIsPassedOver) {
  struct Case {
    const char* name;
    std::function<void(const QString& path)> plant;
    QDateTime expected;
  };
  const std::vector<Case> cases = {
      {"none", [](const QString&) {}, kStart},
      {"earlier", [](const QString& p) { common::WriteFileBytesAtomic(p, "2005-03-07@140000\r\n"); }, kStart},
      {"taken", [](const QString& p) { common::WriteFileBytesAtomic(p, "2005-03-07@140509\r\n"); }, kStart.addSecs(1)},
      {"two days ahead", [](const QString& p) { common::WriteFileBytesAtomic(p, "2005-03-09@140509\r\n"); }, kStart},
      {"link to a device", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); }, kStart},
      {"pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0666), 0); }, kStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b;
    ASSERT_TRUE(QDir().mkpath(b.qm.job.LogFolder));
    const QString reg = b.qm.job.LogFolder + "/" + kBatchSecondRegister;
    c.plant(reg);
    EXPECT_EQ(ClaimLogSecond(b.qm, kStart), c.expected);
    // A second station starting in the same second gets the next one.
    EXPECT_EQ(ClaimLogSecond(b.qm, kStart), c.expected.addSecs(1));
  }
}

// The second is claimed in the output folder's register as well as the log
// folder's, so stations with log folders of their own that share an output
// folder never share it; it counts as claimed only where both registers gave
// it. A job without a log folder (a setting, never told) and one whose
// output folder's register cannot be used have seconds of their own clocks.
TEST(BatchSecond, TheOutputFolderGivesSecondsOutTooAndOnlyBothRegistersClaimOne) {
  testing_support::TempFolder shared;
  const QString out = shared.file("out");
  Batch one;
  Batch two;
  Batch noLog;
  noLog.qm.job.LogFolder.clear();
  for (Batch* b : {&one, &two, &noLog}) b->qm.job.OutputFolder = out;
  StartBatchAt(one.qm, kStart);
  StartBatchAt(two.qm, kStart);
  StartBatchAt(noLog.qm, kStart);
  EXPECT_EQ(one.qm.batch.BatchStartTime, kStart);
  EXPECT_EQ(two.qm.batch.BatchStartTime, kStart.addSecs(1));
  EXPECT_EQ(noLog.qm.batch.BatchStartTime, kStart.addSecs(2));
  EXPECT_FALSE(one.qm.batch.BatchSecondUnclaimed);
  EXPECT_FALSE(two.qm.batch.BatchSecondUnclaimed);
  EXPECT_TRUE(noLog.qm.batch.BatchSecondUnclaimed);
  for (Batch* b : {&one, &two, &noLog}) EXPECT_TRUE(b->prompter.MessageTexts().empty());
  // Each log folder's register gave out the second its batch took.
  EXPECT_EQ(common::ReadFileBytes(two.qm.job.LogFolder + "/" + kBatchSecondRegister).trimmed(), "2005-03-07@140510");

  // A folder stands at the output folder's register: the second is the
  // clock's, unclaimed, and the user is told.
  Batch linked;
  const QString elsewhere = shared.file("elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere + "/" + kBatchSecondRegister));
  linked.qm.job.OutputFolder = elsewhere;
  StartBatchAt(linked.qm, kStart);
  EXPECT_EQ(linked.qm.batch.BatchStartTime, kStart);
  EXPECT_TRUE(linked.qm.batch.BatchSecondUnclaimed);
  ASSERT_EQ(linked.prompter.MessageTexts().size(), 1u);
  EXPECT_TRUE(linked.prompter.MessageTexts().front().contains(elsewhere + "/" + kBatchSecondRegister))
      << linked.prompter.MessageTexts().front().toStdString();
}

// A log folder that is the output folder, by its name or through a link,
// has one register: a day of batches on a clock that stands still takes
// one second after another, each batch's ID its start, none ahead of the
// seconds earlier batches took and none shared.
TEST(BatchSecond, OneFolderForLogAndOutputIsOneRegisterClaimedOnce) {
  struct Case {
    const char* name;
    bool logIsLink;
    bool outputIsLink;
  };
  const std::vector<Case> cases = {
      {"same folder", false, false},
      {"log folder a link to the output folder", true, false},
      {"output folder a link to the log folder", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Batch b;
    const QString real = b.folder.file("Shared");
    ASSERT_TRUE(QDir().mkpath(real));
    const QString link = b.folder.file("Link");
    if (c.logIsLink || c.outputIsLink) {
      ASSERT_TRUE(QFile::link(real, link));
    }
    b.qm.job.LogFolder = c.logIsLink ? link : real;
    b.qm.job.OutputFolder = c.outputIsLink ? link : real;
    QSet<QString> ids;
    for (int batch = 0; batch < 60; ++batch) {
      StartBatchAt(b.qm, kStart);
      EXPECT_EQ(b.qm.batch.BatchStartTime, kStart.addSecs(batch));
      EXPECT_EQ(b.qm.batch.CurrentBatchId, b.qm.batch.BatchStartTime.toString("yyyy-MM-dd@HHmmss"));
      EXPECT_FALSE(b.qm.batch.BatchSecondUnclaimed);
      ids.insert(b.qm.batch.CurrentBatchId);
    }
    EXPECT_EQ(ids.size(), 60);
    EXPECT_TRUE(b.prompter.MessageTexts().empty());
  }
}
