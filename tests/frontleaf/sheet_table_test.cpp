/*
 * Checks how a sheet is kept as a database table, on SQLite and on PostgreSQL. SaveToDatabase
 * writes a header row of type -1, with the title in vName and the mode in iCursor, followed by one
 * row per field; OpenFromDatabase rebuilds the sheet from these rows. Stored rows are read through
 * the database's own command line client, so a mistake shared by the writing and reading code
 * cannot hide. Failures must come back as false or an empty result with one message, and must
 * leave existing rows alone. The last tests cover login strings and the list of data sources.
 */
#include "frontleaf/engine/sheet_table.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "common/qm_error.h"
#include "platform/data/connection.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using data_testing::Kind;
using frontleaf::csData;
using platform::data::Connection;

// Returns the text after "key=" up to the next semicolon, in any letter case, or an empty string
// if the key is absent. The key is not anchored, so the first place where it matches wins, even at
// the end of a longer key.
QString Attribute(const QString& connectionString, const QString& key) {
  const QRegularExpression re(key + QStringLiteral("=([^;]*)"), QRegularExpression::CaseInsensitiveOption);
  return re.match(connectionString).captured(1);
}

class SheetTable : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
  }

  // Rows as the database's own client prints them: "," between values,
  // NULL for a null, in the order the table returns them.
  QStringList ClientRows(const QString& table) {
    // The quotes keep capitals and blanks in the name. A quote inside the name is not doubled, so
    // this helper only suits names without one.
    const QString sql = QStringLiteral("SELECT * FROM \"%1\"").arg(table);
    if (GetParam() == Kind::SQLite) {
      const QString file = Attribute(backend->ConnectionString(), "Database");
      return testing_support::Tool("sqlite3", {"-separator", ",", "-nullvalue", "NULL", file, sql})
          .split('\n', Qt::SkipEmptyParts);
    }
    const QString cs = backend->ConnectionString();
    // psql takes the password from the environment, which keeps it from asking for one on the
    // terminal.
    qputenv("PGPASSWORD", backend->Password().toUtf8());
    // -X skips the user's psqlrc, and -At prints bare rows without padding, headers or a row
    // count, so that both clients give the same text. Dropping empty parts removes the one after
    // the final newline, and an empty table gives an empty list.
    return testing_support::Tool(
               "psql", {"-X", "-At", "-F", ",", "-P", "null=NULL", "-h", Attribute(cs, "Server"), "-p",
                        Attribute(cs, "Port"), "-U", backend->User(), "-d", Attribute(cs, "Database"), "-c", sql})
        .split('\n', Qt::SkipEmptyParts);
  }

  // Two labels and one bar code, which together with the header row make the four rows the tests
  // expect.
  void MakeSheet(csData& sheet) {
    sheet.InsertFieldInfo(-1, 0, "A", "", "", 0, false);
    sheet.InsertFieldInfo(0, 5, "B", "b1", "DSN=x|t|c", 2, true);
    sheet.InsertBarCodeInfo(-1, 13, "C", "c1", "/lists/c.txt", 1, false, false);
  }

  void MakeTableOfRows(const QString& table, int rows) {
    // The column names are quoted because PostgreSQL folds unquoted names to lower case, and these
    // contain capitals.
    connection.Execute(QStringLiteral("CREATE TABLE \"%1\" (\"iFieldType\" int, \"vName\" text, \"vValue\" text, "
                                      "\"tExtraInfo\" text, \"iCursor\" int, \"iCycle\" int)")
                           .arg(table));
    // The first row has type -1 and so passes for a header; the others are plain labels. With rows
    // = 0 only the empty table is made.
    for (int i = 0; i < rows; ++i)
      connection.Execute(QStringLiteral("INSERT INTO \"%1\" VALUES (?, ?, NULL, NULL, 0, 0)").arg(table),
                         {i == 0 ? -1 : 1, QStringLiteral("old %1").arg(i)});
  }

  std::unique_ptr<data_testing::Backend> backend;
  Connection connection;
  common::ScriptedPrompter prompter;
};

// The header row leaves the value, the extra information and the cycle flag NULL, while an empty
// text of a field is stored as an empty string and not as NULL.
TEST_P(SheetTable, FourRowExampleIsStoredAndOpenedAgain) {
  csData sheet(prompter);
  MakeSheet(sheet);
  ASSERT_TRUE(frontleaf::SaveToDatabase(prompter, connection, "Cover Sheet", true, 1, "T", sheet));
  EXPECT_EQ(ClientRows("Cover Sheet"),
            QStringList({"-1,T,NULL,NULL,1,NULL", "0,A,,,0,0", "5,B,b1,DSN=x|t|c,2,1", "13,C,c1,/lists/c.txt,1,0"}));
  auto read = frontleaf::OpenFromDatabase(prompter, connection, "Cover Sheet");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->title, "T");
  EXPECT_EQ(read->mode, 1);
  ASSERT_EQ(read->sheet.CountFillIns(), 2);
  ASSERT_EQ(read->sheet.CountBarCodes(), 1);
  const auto& b = read->sheet.GetNodeFI(1);
  EXPECT_EQ(b.FieldType, 5);
  EXPECT_EQ(b.value, "b1");
  EXPECT_EQ(b.ExtraInfo, "DSN=x|t|c");
  EXPECT_EQ(b.Cursor, 2);
  EXPECT_TRUE(b.Cycle);
  EXPECT_FALSE(read->sheet.GetNodeFI(0).Cycle);
  const auto& c = read->sheet.GetNodeBC(0);
  EXPECT_EQ(c.Name, "C");
  EXPECT_FALSE(c.Cycle);
  // The table has no column for the display name. The bar code was saved with the flag off and
  // still comes back with it on.
  EXPECT_TRUE(c.DisplayName);
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_TRUE(frontleaf::ExistingTables(connection).contains("Cover Sheet"));
}

TEST_P(SheetTable, EmptySheetIsOneHeaderRow) {
  csData sheet(prompter);
  ASSERT_TRUE(frontleaf::SaveToDatabase(prompter, connection, "empty", true, 0, "Only a title", sheet));
  EXPECT_EQ(ClientRows("empty"), QStringList({"-1,Only a title,NULL,NULL,0,NULL"}));
  auto read = frontleaf::OpenFromDatabase(prompter, connection, "empty");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->title, "Only a title");
  EXPECT_EQ(read->mode, 0);
  EXPECT_EQ(read->sheet.CountFillIns() + read->sheet.CountBarCodes(), 0);
  // Puts a mode other than 0 or 1 in the header; reading must take it as 1.
  connection.Execute("UPDATE empty SET \"iCursor\" = 2");
  EXPECT_EQ(frontleaf::OpenFromDatabase(prompter, connection, "empty")->mode, 1);
}

// The table is called "sheet" and the save asks for "SHEET", so an existing table is found
// whatever the letter case. The ten old rows must be replaced and not added to.
TEST_P(SheetTable, SavingOverTenRowsLeavesExactlyTheSheet) {
  MakeTableOfRows("sheet", 10);
  csData sheet(prompter);
  MakeSheet(sheet);
  ASSERT_TRUE(frontleaf::SaveToDatabase(prompter, connection, "SHEET", false, 0, "New", sheet));
  EXPECT_EQ(ClientRows("sheet"),
            QStringList({"-1,New,NULL,NULL,0,NULL", "0,A,,,0,0", "5,B,b1,DSN=x|t|c,2,1", "13,C,c1,/lists/c.txt,1,0"}));
}

// The header and "A" are accepted before "B" is refused, so the failure comes when the new sheet
// is half written. Finding the old rows unchanged shows that the whole save was undone.
TEST_P(SheetTable, FailureMidwayKeepsTheOldRows) {
  MakeTableOfRows("sheet", 3);
  const QStringList before = ClientRows("sheet");
  // The database itself refuses the third row of the new sheet.
  if (GetParam() == Kind::SQLite) {
    connection.Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON sheet WHEN NEW.\"vName\" = 'B' "
        "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
  } else {
    // PostgreSQL triggers call a function, so one is created first; in SQLite the body belongs to
    // the trigger itself.
    connection.Execute(
        "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.\"vName\" = 'B' THEN "
        "RAISE EXCEPTION 'refused by trigger'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    connection.Execute("CREATE TRIGGER refuse BEFORE INSERT ON sheet FOR EACH ROW EXECUTE FUNCTION refuse()");
  }
  csData sheet(prompter);
  MakeSheet(sheet);
  EXPECT_FALSE(frontleaf::SaveToDatabase(prompter, connection, "sheet", false, 1, "New", sheet));
  EXPECT_EQ(ClientRows("sheet"), before);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Database Error");
  EXPECT_TRUE(
      prompter.calls()[0].message.text.startsWith("There was an error saving to the database.\r\n\r\nError No."));
  EXPECT_TRUE(prompter.calls()[0].message.text.contains("refused by trigger"));
  // The connection is back in auto-commit and still usable.
  connection.Execute("INSERT INTO sheet (\"vName\") VALUES ('after')");
  // The client uses a connection of its own and sees only committed rows, so one more row proves
  // that the insert was committed at once.
  EXPECT_EQ(ClientRows("sheet").size(), before.size() + 1);
}

// One table lacks the sheet columns, and the other has all six plus an extra one. Both must be
// refused, so having the needed columns is not enough to be taken for a sheet table.
TEST_P(SheetTable, OtherTablesAreNeverEmptied) {
  connection.Execute("CREATE TABLE documents (id int, \"vName\" text)");
  connection.Execute("INSERT INTO documents VALUES (1, 'keep'), (2, 'me')");
  MakeTableOfRows("seven", 0);
  connection.Execute("ALTER TABLE seven ADD COLUMN extra int");
  csData sheet(prompter);
  MakeSheet(sheet);
  for (const QString table : {"documents", "seven"})
    EXPECT_FALSE(frontleaf::SaveToDatabase(prompter, connection, table, false, 0, "T", sheet)) << table.toStdString();
  EXPECT_EQ(ClientRows("documents"), QStringList({"1,keep", "2,me"}));
  EXPECT_TRUE(ClientRows("seven").isEmpty());
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(prompter.calls()[0].message.text,
            "There was an error saving to the database.\r\n\r\nError No.5: The table 'documents' is not a cover "
            "sheet table; it was left unchanged.");
}

TEST_P(SheetTable, NamesAreCheckedAndValuesStoredLiterally) {
  MakeTableOfRows("victim", 2);
  // Quotes, brackets and SQL text in names and values must be stored as plain data. Building the
  // statement by joining strings would break on them or run them.
  const QString injection = "x'); DROP TABLE victim; --";
  csData sheet(prompter);
  sheet.InsertFieldInfo(-1, 1, injection, "'; DELETE FROM victim; --", "\"]); --", 0, false);
  // Existing tables must be in the catalog; new ones need a proper name.
  const std::pair<QString, bool> refused[] = {
      {"victim; DELETE FROM victim", false}, {"victim]", false}, {"", true}, {"bad\nname", true}, {"   ", true}};
  for (const auto& [name, create] : refused)
    EXPECT_FALSE(frontleaf::SaveToDatabase(prompter, connection, name, create, 0, "T", sheet)) << name.toStdString();
  EXPECT_EQ(prompter.calls().size(), std::size(refused));
  // A new table of an odd name is created under exactly that name.
  const QString odd = "odd] \"name\"; DROP TABLE victim; --";
  ASSERT_TRUE(frontleaf::SaveToDatabase(prompter, connection, odd, true, 0, injection, sheet));
  // Both rows still being there shows that neither the table name nor the field texts were run as
  // SQL.
  EXPECT_EQ(ClientRows("victim").size(), 2);
  // Read through OpenFromDatabase because the name contains quotes, which ClientRows cannot
  // handle.
  auto read = frontleaf::OpenFromDatabase(prompter, connection, odd);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->title, injection);
  EXPECT_EQ(read->sheet.GetNodeFI(0).Name, injection);
  EXPECT_EQ(read->sheet.GetNodeFI(0).value, "'; DELETE FROM victim; --");
  EXPECT_EQ(read->sheet.GetNodeFI(0).ExtraInfo, "\"]); --");
}

// Asking for a new table must not fall back to overwriting one of the same name, even if it has
// the columns of a sheet.
TEST_P(SheetTable, NewTableOfAnExistingNameWritesNothing) {
  MakeTableOfRows("taken", 2);
  const QStringList before = ClientRows("taken");
  csData sheet(prompter);
  EXPECT_FALSE(frontleaf::SaveToDatabase(prompter, connection, "taken", true, 0, "T", sheet));
  EXPECT_EQ(ClientRows("taken"), before);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("There was an error saving to the database."));
}

// The four tables fail in different ways: no header row, a header whose title is NULL, missing
// columns, and no table at all. All must end in the same message.
TEST_P(SheetTable, UnreadableTablesShowTheLoadingMessage) {
  MakeTableOfRows("blank", 0);
  MakeTableOfRows("nulltitle", 0);
  connection.Execute("INSERT INTO nulltitle (\"iFieldType\", \"iCursor\") VALUES (-1, 0)");
  connection.Execute("CREATE TABLE narrow (\"iFieldType\" int, \"vName\" text)");
  connection.Execute("INSERT INTO narrow VALUES (-1, 'T')");
  for (const QString table : {"blank", "nulltitle", "narrow", "missing"}) {
    // Cleared on each pass so that the count of one below applies to this table alone.
    prompter.Clear();
    EXPECT_FALSE(frontleaf::OpenFromDatabase(prompter, connection, table)) << table.toStdString();
    ASSERT_EQ(prompter.calls().size(), 1u) << table.toStdString();
    EXPECT_EQ(prompter.calls()[0].message.title, "Database Error");
    EXPECT_TRUE(
        prompter.calls()[0].message.text.startsWith("There was an error loading the database.\r\n\r\nError No."));
  }
}

TEST_P(SheetTable, ExistingTablesLeaveOutViews) {
  MakeTableOfRows("real", 0);
  connection.Execute("CREATE VIEW seen AS SELECT * FROM real");
  const QStringList tables = frontleaf::ExistingTables(connection);
  EXPECT_TRUE(tables.contains("real"));
  EXPECT_FALSE(tables.contains("seen"));
  // The connection does list the view, so it is ExistingTables that leaves it out.
  EXPECT_TRUE(connection.Tables().contains("seen"));
}

// Each test runs once per backend, and the name function puts the backend into the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, SheetTable, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

// The quoting is tried against a real server, because only a successful login shows that the
// driver reads the braces as intended.
TEST(SheetTableLogin, ServerAcceptsTheBraceForm) {
  auto backend = data_testing::MakeBackend(Kind::PostgreSQL);
  ASSERT_TRUE(backend);
  Connection c;
  c.Open(frontleaf::ConnectionStringWithLogin(backend->ConnectionStringWithoutLogin(), backend->User(),
                                              backend->Password()));
  EXPECT_TRUE(c.IsOpen());
}

// Inside braces a semicolon does not end the value, and a closing brace is doubled: "p}w;DSN=y"
// becomes {p}}w;DSN=y}, so the DSN in it cannot act as a second key. The password has braces in
// every case, even when empty. The user name gets them for "a;b" and "a=b" but stays bare as "ann"
// or when empty.
TEST(SheetTableLogin, BraceFormKeepsEveryCharacterInsideItsValue) {
  EXPECT_EQ(frontleaf::ConnectionStringWithLogin("DSN=x", "a;b", "p}w;DSN=y"), "DSN=x;UID={a;b};PWD={p}}w;DSN=y}");
  EXPECT_EQ(frontleaf::ConnectionStringWithLogin("FileDSN=/f.dsn", "", ""), "FileDSN=/f.dsn;UID=;PWD={}");
  EXPECT_EQ(frontleaf::ConnectionStringWithLogin("DSN=x", "ann", "pw"), "DSN=x;UID=ann;PWD={pw}");
  EXPECT_EQ(frontleaf::ConnectionStringWithLogin("DSN=x", "a=b", "pw"), "DSN=x;UID={a=b};PWD={pw}");
}

TEST(DataSources, UserDataSourcesOfTheTestFolderAreListed) {
  testing_support::TempFolder folder;
  const QString ini = folder.Write("odbc.ini",
                                   "[Frontleaf Sheets]\nDriver=SQLite3\nDatabase=/tmp/a.db\n\n"
                                   "[Second Source]\nDriver=SQLite3\nDatabase=/tmp/b.db\n");
  // A null result means the variable was not set, which differs from set but empty; it must then
  // be removed again and not set to an empty text.
  const QByteArray saved = qgetenv("ODBCINI");
  qputenv("ODBCINI", ini.toUtf8());
  common::ScriptedPrompter prompter;
  const QStringList names = frontleaf::ListDataSources(prompter);
  if (saved.isNull())
    qunsetenv("ODBCINI");
  else
    qputenv("ODBCINI", saved);
  EXPECT_TRUE(names.contains("Frontleaf Sheets")) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains("Second Source"));
  // Only the relative order is compared, because the machine may have other data sources that are
  // listed too.
  EXPECT_LT(names.indexOf("Frontleaf Sheets"), names.indexOf("Second Source"));
  EXPECT_TRUE(prompter.calls().empty());
}

}  // namespace
