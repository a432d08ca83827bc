#include "quillmark/release/database_export.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "common/text_file.h"
#include "platform/data/connection.h"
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
  void MakeTable(bool withKey = true) {
    connection.Execute(QString("CREATE TABLE \"Docs\" (\"Id\" %1, \"Name\" varchar(40), \"Amount\" "
                               "varchar(40), \"Image\" varchar(200), \"Pages\" varchar(10), \"Batch\" varchar(60))")
                           .arg(withKey ? backend->AutoKeyType() : "integer"));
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
