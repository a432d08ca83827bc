// A job in the database modes on both test databases: RefreshDB opens Data1
// on what the boxes search for (checking records out in "Update" mode), the
// move handler shows each record's file with its colours and carried
// values, and the error handlers change only what a valid answer names.

#include "quillmark/engine/database/refresh_db.h"

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>

#include "common/error_numbers.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/database/data_events.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/support/data_backends.h"

// QString values in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace quillmark;
using data_testing::Kind;

namespace {

// Drives a database job from its settings to the records, boxes, status line and prompts an
// operator sees. SetUp fills a docs table, points the job at it, ties two fields to its columns
// and installs the database modes. A test then picks a mode and search texts and calls RefreshDB,
// which opens Data1. The tests read and change the table through db, a connection of their own, so
// Rev and Revs report what is stored and not what the control holds.
class RefreshDbTest : public driver_testing::DriverTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    db.Open(backend->ConnectionString());
    db.Execute(
        "CREATE TABLE docs (id INTEGER PRIMARY KEY, name VARCHAR(40), status VARCHAR(20), image VARCHAR(200), "
        "rev VARCHAR(20), batch VARCHAR(10))");
    // The rev column mixes levels ("0", "1") with the name of a holder ("bob"), so a check-out at
    // level 0 can take records 1, 2 and 5 only. The C++ escape leaves one backslash in record 3's
    // image.
    const char* rows[] = {
        "(1, 'smith', 'open', 'a.tif', '0', 'B1')",      "(2, 'jones', 'done', NULL, '0', 'B1')",
        "(3, 'brown', 'open', 'sub\\c.tif', '1', 'B2')", "(4, NULL, 'open', 'd.tif', 'bob', 'B2')",
        "(5, 'smythe', 'done', 'e.tif', '0', 'B3')",
    };
    for (const char* row : rows) db.Execute(QString("INSERT INTO docs VALUES ") + row);
    NewJob();
    QDir().mkpath(Dir("in"));
    QDir().mkpath(Dir("out/sub"));
    qm.job.DbSource = backend->ConnectionString();
    qm.job.DbTable = "docs";
    qm.job.DbImageColumn = "image";
    SetField(0, "Text");
    SetAttribute(0, Field::FieldName, "Name");
    SetAttribute(0, Field::FieldDbColumn, "name");
    SetAttribute(0, Field::FieldDbEditable, "True");
    SetField(1, "Text");
    SetAttribute(1, Field::FieldDbColumn, "status");
    InstallDatabaseModes(qm);
    // The move handler ignores moves while the job is idle, so without this no record would reach
    // the boxes or the status line.
    qm.batch.JobIdle = false;
  }
  // The defaults, no revision column and level -1, open the records without checking them out. A
  // check-out needs both a column and a level of 0 or more.
  void Update(const QString& revision = {}, int level = -1) {
    qm.job.DbMode = "Update";
    qm.job.DbRevisionColumn = revision;
    qm.job.DbRevisionLevel = qint16(level);
  }
  // One batch a record, so the records come in the order of their ids
  // (the databases sort a Null image differently).
  void OneBatchARecord() {
    // Text order equals id order only because the ids have one digit; B10 would sort before B2.
    for (int id = 1; id <= 5; ++id) db.Execute("UPDATE docs SET batch = ? WHERE id = ?", {QString("B%1").arg(id), id});
    qm.job.DbBatchIdColumn = "batch";
  }
  // Walks the control's own record set, not a copy, and so returns to the first record before
  // leaving. Without an open record set the list is empty.
  std::vector<int> Shown() {
    std::vector<int> ids;
    platform::data::RecordSet* rows = qm.Data1().OpenRecords();
    if (!rows) return ids;
    for (rows->MoveFirst(); !rows->Eof(); rows->MoveNext()) ids.push_back(rows->Value("id").toInt());
    rows->MoveFirst();
    return ids;
  }
  QString Rev(int id) {
    platform::data::RecordSet rows;
    rows.Open(db, "SELECT rev FROM docs WHERE id = ?", QVariantList{id});
    return rows.Value(0).toString();
  }
  QStringList Revs() {
    QStringList revs;
    for (int id = 1; id <= 5; ++id) revs << Rev(id);
    return revs;
  }
  // The text of the latest message, or an empty string when none was shown.
  QString ErrorText() {
    const std::vector<QString> texts = prompter.MessageTexts();
    return texts.empty() ? QString() : texts.back();
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection db;
};

TEST_P(RefreshDbTest, RetrieveOpensTheMatchingRecordsReadOnlyWithTheBoxesDisabled) {
  qm.job.DbMode = "Retrieve";
  // "sm" matches smith and smythe. The filter on status then drops smythe, whose status is done,
  // so one record is left, and the box changes from the search text to the full name.
  qm.panel.box(0).text = "sm";
  SetAttribute(1, Field::FieldDbFilter, "!done");  // the standing filter of an empty box
  EXPECT_TRUE(RefreshDB(qm)) << ErrorText().toStdString();
  DataControl& data = qm.Data1();
  EXPECT_EQ(data.Records().RecordCount(), 1);
  EXPECT_EQ(data.Caption, "DB Query Mode");
  EXPECT_TRUE(data.Visible && data.Enabled);
  EXPECT_TRUE(data.Options.readOnly);
  EXPECT_FALSE(qm.panel.box(0).enabled);
  EXPECT_EQ(qm.panel.box(0).text, "smith");
  EXPECT_EQ(data.ImageFileBox().text, "a.tif");
  EXPECT_EQ(window.StatusPanel(2), "File 1 of 1");
}

TEST_P(RefreshDbTest, UpdateWithoutCheckOutShowsEveryMatchByBatchWithoutTouchingTheRevisions) {
  // Each pass leaves out one half of a check-out: -1 comes with the column rev, 0 with no column.
  for (const int level : {-1, 0}) {
    Update(level < 0 ? "rev" : "", level);
    qm.job.DbBatchIdColumn = "batch";
    qm.job.cboAndOr = "OR";
    // The boxes hold the values of the found record after the first pass, so the search texts must
    // be set again.
    qm.panel.box(0).text = "jones";
    qm.panel.box(1).text = "null";  // status IS NULL: none
    ASSERT_TRUE(RefreshDB(qm)) << ErrorText().toStdString();
    EXPECT_EQ(Shown(), std::vector<int>{2});
    EXPECT_EQ(qm.Data1().Caption, "DB Update Mode");
    EXPECT_FALSE(qm.Data1().Options.readOnly);
    EXPECT_TRUE(qm.panel.box(0).enabled);
    EXPECT_FALSE(qm.panel.box(1).enabled);  // not editable
    EXPECT_EQ(Revs(), (QStringList{"0", "0", "1", "bob", "0"}));
  }
}

TEST_P(RefreshDbTest, UpdateChecksOutForTheUserAndShowsOnlyHisRecords) {
  Update("rev", 0);
  qm.job.DbBatchIdColumn = "batch";
  qm.batch.LoginUserId = "ann";
  ASSERT_TRUE(RefreshDB(qm)) << ErrorText().toStdString();
  // Both records are in batch B1, where the order depends on how the database sorts record 2's
  // Null image, so the ids are sorted before the comparison.
  std::vector<int> shown = Shown();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<int>{1, 2}));  // batch B1 whole
  EXPECT_EQ(qm.batch.CurrentBatchId, "B1");
  EXPECT_EQ(qm.job.MaxFilesPerJob, 100);
  // Records 1, 2 and 5 were free at level 0, but the claim covers one batch: record 5 belongs to
  // B3 and keeps its "0". Record 3 is at level 1 and record 4 is bob's.
  EXPECT_EQ(Revs(), (QStringList{"ann", "ann", "1", "bob", "0"}));
  EXPECT_EQ(qm.panel.box(0).colour, BoxColour::Blue);  // held by this operator
  // A second start finds them held and claims nothing more.
  qm.Data1().Close();
  ASSERT_TRUE(RefreshDB(qm));
  EXPECT_EQ(Revs(), (QStringList{"ann", "ann", "1", "bob", "0"}));
}

TEST_P(RefreshDbTest, BadSettingsOrSearchValuesStopBeforeAnyClaim) {
  struct Case {
    const char* table;
    const char* revision;
    const char* login;
    const char* search;
    bool dateField;
    int number;
  };
  // Each row breaks one setting and leaves the others valid, so the expected number can come from
  // that setting alone.
  const Case cases[] = {
      {"nosuch", "rev", "ann", "", false, common::kTableNotFound},
      {"docs", "nosuch", "ann", "", false, common::kColumnNotFound},
      {"docs", "rev", "", "", false, common::kCheckoutNeedsLogin},
      {"docs", "rev", "ann", "soon", true, common::kSearchValueInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Settings carry over from one case to the next, so each pass writes every one that a row can
    // change.
    Update(c.revision, 0);
    qm.job.DbTable = c.table;
    qm.batch.LoginUserId = c.login;
    qm.panel.box(1).text = c.search;
    SetAttribute(1, Field::FieldType, c.dateField ? "Date" : "Text");
    // Messages of the case before would otherwise still be there for ErrorText to return.
    prompter.Clear();
    EXPECT_FALSE(RefreshDB(qm));
    EXPECT_TRUE(ErrorText().startsWith(QString::number(c.number)));
    EXPECT_TRUE(ErrorText().contains("Refresh Database Connections")) << ErrorText().toStdString();
    EXPECT_EQ(Revs(), (QStringList{"0", "0", "1", "bob", "0"}));
  }
}

TEST_P(RefreshDbTest, EachRecordShowsItsFileItsColoursAndCarriesValuesForward) {
  Update();
  OneBatchARecord();
  // Opening for writing creates an empty file, and the temporary closes it at once. a.tif exists
  // in both folders to show that the input folder wins, while c.tif exists only under output.
  QFile(Dir("out/sub/c.tif")).open(QIODevice::WriteOnly);
  QFile(Dir("in/a.tif")).open(QIODevice::WriteOnly);
  QFile(Dir("out/a.tif")).open(QIODevice::WriteOnly);
  db.Execute("UPDATE docs SET image = ? WHERE id = 5", {Dir("out/sub/c.tif")});
  ASSERT_TRUE(RefreshDB(qm));
  DataControl& data = qm.Data1();
  struct Step {
    QString file;  // CurrentFile
    bool shown;    // the viewer shows it
    bool scan;     // "Scan This File" enabled
  };
  const Step steps[] = {
      {Dir("in/a.tif"), true, false},       // input folder first
      {"", false, true},                    // Null image
      {Dir("out/sub/c.tif"), true, false},  // "\" as a separator, under output
      {Dir("out/d.tif"), false, false},     // found nowhere: under output
      {Dir("out/sub/c.tif"), true, false},  // a full path
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    // RefreshDB has already shown the first record, so the first step checks without moving.
    if (i > 0) data.MoveNext();
    EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), steps[i].file);
    EXPECT_EQ(qm.AsNamed(window.currentFile), steps[i].shown ? steps[i].file : QString());
    EXPECT_EQ(data.ScanThisFileEnabled, steps[i].scan);
    EXPECT_EQ(window.StatusPanel(2), QString("File %1 of 5").arg(i + 1));
    EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
    if (i == 3) {
      EXPECT_EQ(qm.panel.box(0).text, "brown");
      EXPECT_EQ((*qm.batch.IndexValues)[1]->value(0), "brown");  // the values of record 3
    }
  }
  // Record 4's Null name took the name of record 3 shown before, and was
  // stored when the row was left.
  platform::data::RecordSet stored;
  // The steps ended on record 5, so record 4 has been left and its carried name can be read from
  // the table.
  stored.Open(db, "SELECT name FROM docs WHERE id = 4");
  EXPECT_EQ(stored.Value(0).toString(), "brown");

  // A move that follows a store is left alone; so is every move while idle.
  window.SetStatusPanel(2, "kept");
  data.Update();
  qm.batch.JobIdle = true;
  data.MoveFirst();
  // Had the handler run, it would have replaced this text with "File 1 of 5".
  EXPECT_EQ(window.StatusPanel(2), "kept");
}

TEST_P(RefreshDbTest, WithRenamingTheStatusLineNamesTheDestination) {
  Update();
  OneBatchARecord();
  qm.job.DbRenameFiles = true;
  SetAttribute(0, Field::FieldInFilename, "True");
  SetAttribute(1, Field::FieldFolder, "True");
  ASSERT_TRUE(RefreshDB(qm));
  // The folder field's value gives the subfolder and the filename field's value the name: record 1
  // has status open and name smith.
  EXPECT_EQ(window.StatusPanel(2), "Destination: " + Dir("out/open/smith"));
}

TEST_P(RefreshDbTest, TheErrorPromptsChangeOnlyWhatAValidAnswerNames) {
  Update();
  ASSERT_TRUE(RefreshDB(qm));
  DataControl& data = qm.Data1();
  const QString source = data.RecordSource;
  // Cancelled, empty, a statement, a table that is not there: nothing changes.
  for (const std::optional<QString>& answer :
       {std::optional<QString>{}, std::optional<QString>{""}, std::optional<QString>{"docs; DROP TABLE docs"},
        std::optional<QString>{"nosuch"}}) {
    // After each of these answers the record source must be the one RefreshDB set.
    prompter.QueueInput(answer);
    Data1_Error(qm, common::kTableNotFound);
    EXPECT_EQ(data.RecordSource, source);
  }
  EXPECT_EQ(prompter.calls()[0].input.prompt, "Invalid table/query docs.  Please enter a valid table/query!");
  EXPECT_EQ(prompter.calls()[0].input.title, "Database Error");
  // The answer is matched without regard to case, but the source takes the table's stored, quoted
  // name. PostgreSQL would not find a quoted "DOCS".
  prompter.QueueInput("DOCS");
  Data1_Error(qm, common::kTableNotFound);
  EXPECT_EQ(data.RecordSource, "Select * FROM " + db.QuotedTable("docs"));
  EXPECT_EQ(Revs().size(), 5);

  const QString connection = data.ConnectionString;
  prompter.QueueInput(std::nullopt);
  Data1_Error(qm, common::kDataSourceNotFound);
  EXPECT_EQ(data.ConnectionString, connection);
  EXPECT_EQ(qm.job.DbSource, backend->ConnectionString());
  // A plain data source name is kept as typed in the job, while the control gets it as a
  // connection string with DSN= in front.
  prompter.QueueInput("Sales");
  Data1_Error(qm, common::kDataSourceNotFound);
  EXPECT_EQ(qm.job.DbSource, "Sales");
  EXPECT_EQ(data.ConnectionString, "DSN=Sales");

  // Stands in for the login dialog: it writes the login to the batch and returns true, after which
  // the error handler passes it on to the control.
  qm.seams.ShowLogin = [](QuillmarkState& state) {
    state.batch.LoginUserId = "ann";
    state.batch.LoginPassword = "pw";
    return true;
  };
  Data1_Error(qm, common::kLoginRefusedInDataControl);
  EXPECT_EQ(data.UserName, "ann");
  EXPECT_EQ(data.Password, "pw");
}

TEST_P(RefreshDbTest, ABoxItsColumnCannotTakeWarnsAndStaysUnstored) {
  if (GetParam() == Kind::SQLite) GTEST_SKIP() << "SQLite keeps any text in an INTEGER column";
  db.Execute("CREATE TABLE counts (id INTEGER PRIMARY KEY, n INTEGER, image VARCHAR(20))");
  db.Execute("INSERT INTO counts VALUES (1, 5, 'x.tif')");
  Update();
  qm.job.DbTable = "counts";
  SetAttribute(0, Field::FieldDbColumn, "n");
  // The counts table has no status column, so the second field is detached from the database
  // before the refresh.
  SetAttribute(1, Field::FieldDbColumn, "");
  ASSERT_TRUE(RefreshDB(qm));
  qm.panel.box(0).text = "five";
  try {
    // The failure shows up twice: the operator gets a warning, and the database error still
    // reaches the caller.
    qm.Data1().Update();
    ADD_FAILURE() << "a text was stored into a number column";
  } catch (const platform::data::DbError& error) {
    // SQLSTATE class 22 covers data exceptions, which tells a value of the wrong type from a lost
    // connection or a missing table.
    EXPECT_TRUE(error.sqlState().startsWith("22")) << error.sqlState().toStdString() << " " << error.what();
  }
  ASSERT_FALSE(prompter.calls().empty());
  EXPECT_EQ(prompter.calls().back().message.text, "Please check field values before you continue.");
  EXPECT_EQ(prompter.calls().back().message.title, "Error updating field");
  // The rejected text stays in the box, so the operator can correct it.
  EXPECT_EQ(qm.panel.box(0).text, "five");
}

INSTANTIATE_TEST_SUITE_P(Backends, RefreshDbTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

}  // namespace
