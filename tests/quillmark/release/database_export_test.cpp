#include "quillmark/release/database_export.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using data_testing::Kind;

namespace {

QString Attribute(const QString& connectionString, const QString& key) {
  const QRegularExpression re("(?:^|;)" + key + "=([^;]*)", QRegularExpression::CaseInsensitiveOption);
  return re.match(connectionString).captured(1);
}

// The types of the Name, Amount and Pages columns.
struct Types {
  QString name = "varchar(40)";
  QString amount = "varchar(40)";
  QString pages = "varchar(10)";
};

// Not a std::exception: nothing on the way may catch it, as nothing runs
// after a kill.
struct Killed {};

class DatabaseExport : public release_testing::ReleaseTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
    UseNameFields();
    SetAttribute(0, Field::FieldDbColumn, "Name");
    SetAttribute(1, Field::FieldDbColumn, "Amount");
    qm.job.DbSource = backend->ConnectionString();
    qm.job.DbTable = "Docs";
    qm.job.DbImageColumn = "Image";
    qm.job.DbPageCountColumn = "Pages";
    qm.job.DbBatchIdColumn = "Batch";
    qm.job.AutofillKeyField = 0;
  }
  void MakeTable(bool withKey = true, const Types& types = {}) {
    connection.Execute(QString("CREATE TABLE \"Docs\" (\"Id\" %1, \"Name\" %2, \"Amount\" %3, \"Image\" "
                               "varchar(200), \"Pages\" %4, \"Batch\" varchar(60))")
                           .arg(withKey ? backend->AutoKeyType() : "integer", types.name, types.amount, types.pages));
  }
  // Rows as the database's own client prints them, ordered by Id.
  QStringList ClientRows() {
    const QString sql = "SELECT \"Id\", \"Name\", \"Amount\", \"Image\", \"Pages\" FROM \"Docs\" ORDER BY \"Id\"";
    const QString cs = backend->ConnectionString();
    if (GetParam() == Kind::SQLite)
      return testing_support::Tool("sqlite3", {"-separator", ",", Attribute(cs, "Database"), sql})
          .split('\n', Qt::SkipEmptyParts);
    qputenv("PGPASSWORD", backend->Password().toUtf8());
    return testing_support::Tool(
               "psql", {"-X", "-At", "-F", ",", "-h", Attribute(cs, "Server"), "-p", Attribute(cs, "Port"), "-U",
                        backend->User(), "-d", Attribute(cs, "Database"), "-c", sql})
        .split('\n', Qt::SkipEmptyParts);
  }

  // The rows without their Id, sorted, a line each.
  std::string RowsAsSet() {
    QStringList rows;
    for (const QString& row : ClientRows()) rows << row.section(',', 1);
    rows.sort();
    return rows.join('\n').toStdString();
  }

  // A release of Smith (`amount`), Jones (7) and Brown (5) killed after the
  // insert of Smith's row began: the row went in or (`wentIn` false) did
  // not. Then another station whose batch has the same second and whose
  // document has the same name writes its row of it (Amount `otherAmount`),
  // and the next run finishes the release.
  void ResumeAfterSmithsInsertBegan(bool wentIn, const QString& otherAmount, const Types& types = {},
                                    const QString& amount = "12") {
    MakeTable(true, types);
    qm.job.DbMode = "Insert";
    AddPage("p1.TIF", {"Smith", amount});
    AddPage("p2.TIF", {"Jones", "7"});
    AddPage("p3.TIF", {"Brown", "5"});
    QString job = Dir("job.qmc");
    ASSERT_TRUE(SaveJobConfig(qm, job));
    const QString steps = RecordsOf(job, "release") + "/steps.log";
    const QByteArray smith = "\"key\":\"" + Out("Smith.TIF").toUtf8() + '"';
    const auto smithsRowDone = [&smith](const QByteArray& line) {
      return line.contains(smith) && line.contains("\"step\":\"row\"") && line.contains("\"done\":true");
    };
    // Killed at the first chance after the row's insert was made; its done
    // mark, which the kill may come before, is cut off.
    pump.onYield = [&](int) {
      QFile file(steps);
      if (!file.open(QIODevice::ReadOnly)) return;
      for (const QByteArray& line : file.readAll().split('\n'))
        if (smithsRowDone(line)) throw Killed();
    };
    bool killed = false;
    try {
      Finalize(qm);
    } catch (const Killed&) {
      killed = true;
    }
    pump.onYield = nullptr;
    ASSERT_TRUE(killed) << "the release never came past Smith's row";
    QList<QByteArray> lines = common::ReadFileBytes(steps).split('\n');
    lines.removeIf(smithsRowDone);
    common::WriteFileBytesAtomic(steps, lines.join('\n'));
    const QString smithsRow = "\"Image\" = '/Smith.TIF'";
    const QString batch =
        data_testing::ColumnValues(connection, "SELECT \"Batch\" FROM \"Docs\" WHERE " + smithsRow).value(0);
    ASSERT_FALSE(batch.isEmpty());
    if (!wentIn) connection.Execute("DELETE FROM \"Docs\" WHERE " + smithsRow);
    connection.Execute(
        "INSERT INTO \"Docs\" (\"Name\", \"Amount\", \"Image\", \"Pages\", \"Batch\") VALUES ('Smith', ?, "
        "'/Smith.TIF', '1', ?)",
        {otherAmount, batch});
    const QString jobFile = qm.batch.JobFilePath;
    qm.batch = BatchState{};
    qm.batch.JobIdle = true;
    qm.batch.JobFilePath = jobFile;
    EXPECT_TRUE(FinishUnfinishedRelease(qm));
  }

  bool ToldTwice() const {
    for (const QString& text : Texts())
      if (text.contains("may hold it twice")) return true;
    return false;
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
};

TEST_P(DatabaseExport, InsertWritesOneRowPerDocument) {
  MakeTable();
  qm.job.DbMode = "Insert";
  AddPage("p1.TIF", {"O'Neil", "12"});
  AddPage("p2.TIF", {"O'Neil", "12"});
  AddPage("p3.TIF", {"Smith", ""});
  Finalize(qm);
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
  const QStringList rows = ClientRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].endsWith(",O'Neil,12,/O'Neil.TIF,2")) << rows[0].toStdString();
  EXPECT_TRUE(rows[1].endsWith(",Smith,,/Smith.TIF,1")) << rows[1].toStdString();
}

// A row with the batch's ID is the batch's own only when the log folder's
// register gave the batch its second; a second of the batch's own clock may
// be another station's too, so a resumed release cannot tell by it.
TEST_P(DatabaseExport, ARowIsKnownByTheBatchIdOnlyWhenTheSecondWasClaimed) {
  MakeTable();
  qm.job.DbMode = "Insert";
  AddPage("p1.TIF", {"Smith", "12"});
  const QString batch = GetBatchName(qm, kBatchId);
  Finalize(qm);
  ASSERT_EQ(ClientRows().size(), 1);
  qm.batch.CurrentBatchId = batch;
  for (const bool unclaimed : {false, true}) {
    SCOPED_TRACE(unclaimed ? "second of its own clock" : "second from the register");
    qm.batch.BatchSecondUnclaimed = unclaimed;
    const std::optional<bool> exists = BatchRowExists(qm, Out("Smith.TIF"));
    EXPECT_EQ(exists, unclaimed ? std::nullopt : std::optional<bool>(true));
  }
}

// Another station's row of the same document name and batch second is not
// taken for the resumed station's own: the row that never went in is
// written, and one that did is not written again.
TEST_P(DatabaseExport, AResumedInsertThatNeverWentInIsWrittenBesideAnotherStationsRow) {
  ASSERT_NO_FATAL_FAILURE(ResumeAfterSmithsInsertBegan(false, "99"));
  EXPECT_EQ(RowsAsSet(), "Brown,5,/Brown.TIF,1\nJones,7,/Jones.TIF,1\nSmith,12,/Smith.TIF,1\nSmith,99,/Smith.TIF,1")
      << Texts().join('\n').toStdString();
  EXPECT_FALSE(ToldTwice()) << Texts().join('\n').toStdString();
}

TEST_P(DatabaseExport, AResumedInsertThatWentInIsNotWrittenAgainBesideAnotherStationsRow) {
  ASSERT_NO_FATAL_FAILURE(ResumeAfterSmithsInsertBegan(true, "99"));
  EXPECT_EQ(RowsAsSet(), "Brown,5,/Brown.TIF,1\nJones,7,/Jones.TIF,1\nSmith,12,/Smith.TIF,1\nSmith,99,/Smith.TIF,1")
      << Texts().join('\n').toStdString();
  EXPECT_FALSE(ToldTwice()) << Texts().join('\n').toStdString();
}

// The row read back in the forms the table keeps its values in (blanks
// after a fixed-width text, a number rounded to the places of its column,
// a number column for the page count) is still known for the one written.
TEST_P(DatabaseExport, AResumedInsertKnowsItsRowInTheFormsTheTableKeeps) {
  ASSERT_NO_FATAL_FAILURE(ResumeAfterSmithsInsertBegan(true, "99", {"char(12)", "numeric(10,2)", "integer"}, "12.345"));
  EXPECT_EQ(data_testing::ColumnValues(connection, "SELECT \"Amount\" FROM \"Docs\" WHERE \"Image\" = '/Smith.TIF'")
                .size(),
            2)
      << Texts().join('\n').toStdString();
  EXPECT_FALSE(ToldTwice()) << Texts().join('\n').toStdString();
}

// Where the other station's row holds the very values of this one, which
// went in, nothing tells the two apart: the row is written again and the
// possible duplicate named.
TEST_P(DatabaseExport, AResumedInsertBesideAnEqualRowIsWrittenAgainAndNamed) {
  ASSERT_NO_FATAL_FAILURE(ResumeAfterSmithsInsertBegan(true, "12"));
  EXPECT_EQ(RowsAsSet(),
            "Brown,5,/Brown.TIF,1\nJones,7,/Jones.TIF,1\nSmith,12,/Smith.TIF,1\nSmith,12,/Smith.TIF,1\n"
            "Smith,12,/Smith.TIF,1");
  EXPECT_TRUE(ToldTwice()) << Texts().join('\n').toStdString();
}

// A document whose last page cannot go in (a file that is no TIFF) fails
// whole: none of its pages goes in, so it has no row; the next document has
// its own.
TEST_P(DatabaseExport, DocumentWhoseLastPageFailsHasNoRow) {
  MakeTable();
  qm.job.DbMode = "Insert";
  AddPage("p1.TIF", {"O'Neil", "12"});
  AddPage("p2.TIF", {"O'Neil", "12"});
  AddPage("p3.TIF", {"Smith", ""});
  common::WriteFileBytesAtomic(Dir("temp/p2.TIF"), "not a TIFF at all");
  Finalize(qm);
  const QStringList rows = ClientRows();
  ASSERT_EQ(rows.size(), 1) << Texts().join('\n').toStdString();
  EXPECT_TRUE(rows[0].endsWith(",Smith,,/Smith.TIF,1")) << rows[0].toStdString();
}

TEST_P(DatabaseExport, MatchUpdatesExactlyTheFirstMatchingRow) {
  MakeTable();
  connection.Execute(
      "INSERT INTO \"Docs\" (\"Id\", \"Name\", \"Amount\") VALUES (1, 'O''Neil', 'old'), "
      "(2, 'O''Neil', 'old'), (3, 'Smith', 'old')");
  qm.job.DbMode = "Match";
  AddPage("p1.TIF", {"O'Neil", "99"});
  Finalize(qm);
  EXPECT_EQ(ClientRows(), QStringList({"1,O'Neil,99,/O'Neil.TIF,1", "2,O'Neil,old,,", "3,Smith,old,,"}))
      << Texts().join('\n').toStdString();
}

TEST_P(DatabaseExport, MatchWithoutRowAsksAndCancelSkipsTheRecord) {
  MakeTable();
  connection.Execute("INSERT INTO \"Docs\" (\"Id\", \"Name\") VALUES (1, 'Smith')");
  qm.job.DbMode = "Match";
  AddPage("p1.TIF", {"Smyth", ""});
  AddPage("p2.TIF", {"Nobody", ""});
  prompter.QueueInput(QString("Smith"));
  prompter.QueueInput(std::nullopt);
  Finalize(qm);
  EXPECT_EQ(ClientRows(), QStringList{"1,Smith,,/Smyth.TIF,1"});
  QStringList inputs;
  for (const auto& call : prompter.calls())
    if (call.isInput) inputs << call.input.title + ": " + call.input.prompt.section('\n', 0, 0);
  EXPECT_EQ(inputs, QStringList({"No Matching Record: No matching records found for value Smyth.  Please enter a "
                                 "value that matches a record in the database.",
                                 "No Matching Record: No matching records found for value Nobody.  Please enter a "
                                 "value that matches a record in the database."}));
  EXPECT_TRUE(
      Texts().contains("No database record matches Nobody; the record of " + Out("Nobody.TIF") + " was not written."));
}

TEST_P(DatabaseExport, AutomaticRunSkipsAnUnmatchedRecordWithoutAsking) {
  MakeTable();
  qm.job.DbMode = "Match";
  qm.batch.AutomaticProcessing = true;
  AddPage("p1.TIF", {"Nobody", ""});
  Finalize(qm);
  for (const auto& call : prompter.calls()) EXPECT_FALSE(call.isInput);
  EXPECT_TRUE(ClientRows().isEmpty());
  EXPECT_TRUE(Texts().value(0).startsWith("No database record matches Nobody"));
}

TEST_P(DatabaseExport, MatchOnATableWithoutPrimaryKeyChangesNothing) {
  MakeTable(false);
  connection.Execute("INSERT INTO \"Docs\" (\"Id\", \"Name\") VALUES (1, 'Smith'), (2, 'Smith')");
  qm.job.DbMode = "Match";
  AddPage("p1.TIF", {"Smith", "5"});
  prompter.QueueAnswer(common::MsgResult::Cancel);
  Finalize(qm);
  EXPECT_EQ(Titles().value(0), "Database Export Error");
  EXPECT_TRUE(Texts().value(0).contains("Please check database connection and retry."));
  EXPECT_EQ(ClientRows(), QStringList({"1,Smith,,,", "2,Smith,,,"}));
}

TEST_P(DatabaseExport, MissingColumnOffersRetryAndCancelSkips) {
  MakeTable();
  qm.job.DbMode = "Insert";
  SetAttribute(1, Field::FieldDbColumn, "NoSuchColumn");
  AddPage("p1.TIF", {"Smith", "5"});
  prompter.QueueAnswer(common::MsgResult::Retry);
  prompter.QueueAnswer(common::MsgResult::Cancel);
  Finalize(qm);
  EXPECT_EQ(Titles(), QStringList({"Database Export Error", "Database Export Error"}));
  EXPECT_TRUE(ClientRows().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(Out("Smith.TIF")));
  // The row that was given up is the run's loss, naming the document.
  ASSERT_EQ(qm.RunLosses.size(), 1);
  EXPECT_TRUE(qm.RunLosses[0].startsWith("the database row of /Smith.TIF was not written"))
      << qm.RunLosses[0].toStdString();
}

TEST_P(DatabaseExport, SkipOnAppendStillWritesANewNumberedFile) {
  MakeTable();
  qm.job.DbMode = "Insert";
  qm.job.SkipDbInsertOnAppend = true;
  qm.job.MaxPagesPerOutputFile = 2;
  qm.program.NumberFirstFile = false;
  release_testing::MakePages(Out("Smith.TIF"), 2);  // full from an earlier batch
  release_testing::MakePages(Out("Jones.TIF"), 1);  // continued by this one
  AddPage("p1.TIF", {"Smith", ""});
  AddPage("p2.TIF", {"Jones", ""});
  Finalize(qm);
  EXPECT_EQ(ClientRows().size(), 1);
  EXPECT_TRUE(ClientRows().value(0).contains("/Smith - 0002.TIF"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseExport, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
