// The database dialog and a wizard field from a database, on SQLite and on
// the PostgreSQL test server; rows are checked with sqlite3 and psql.

#include "frontleaf/windows/database_dialog.h"

#include <QApplication>
#include <QTimer>

#include "frontleaf/engine/field_sources.h"
#include "frontleaf/windows/field_wizard.h"
#include "platform/data/connection.h"
#include "tests/frontleaf/dialog_driving.h"
#include "tests/frontleaf/window_fixture.h"

namespace {

using common::MsgResult;
using data_testing::Kind;
using frontleaf::ToDBFrm;
using frontleaf_test::Check;
using frontleaf_test::ClientRows;
using frontleaf_test::Type;

// Runs each test once per backend. SaveAs and OpenTable take a dialog through its steps, while
// Rows looks at the outcome from outside.
class DatabaseDialog : public frontleaf_test::WindowTest, public testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    // The backend comes first because its connection string opens db, the tests' own connection
    // for preparing tables. A sheet must be open before one can be saved, hence the New at the
    // end.
    backend = data_testing::MakeBackend(GetParam());
    ASSERT_TRUE(backend);
    db.Open(backend->ConnectionString());
    ASSERT_TRUE(window->menuNew_Click());
  }
  // Step 0 on the test database by a typed string, straight to step 2.
  void ToTables(ToDBFrm& dialog) {
    Check(&dialog, "optionCustomStr");
    Type(&dialog, "txtCustomStr", backend->ConnectionString());
    dialog.cmdAction_Click();
    ASSERT_EQ(dialog.currentStep(), 2);
  }
  void ChooseTable(ToDBFrm& dialog, const QString& table) {
    // The match is exact and must be the only one, so a similar name can't be chosen by mistake.
    const auto items = dialog.existingTables()->findItems(table, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << table.toStdString();
    dialog.existingTables()->setCurrentItem(items.front());
  }
  // Uses a new dialog for each save, so nothing typed earlier carries over. The result is false
  // when the save is refused, as the dialog is then not accepted.
  bool SaveAs(const QString& table, bool newTable) {
    ToDBFrm dialog(true, *window, prompter, dialogs);
    ToTables(dialog);
    if (newTable) {
      dialog.optionNew()->setChecked(true);
      dialog.txtNewTable()->setText(table);
    } else {
      ChooseTable(dialog, table);
    }
    // The same button that moved the dialog on from step 0 does the saving at step 2.
    dialog.cmdAction_Click();
    return dialog.result() == QDialog::Accepted;
  }
  bool OpenTable(const QString& table) {
    ToDBFrm dialog(false, *window, prompter, dialogs);
    ToTables(dialog);
    ChooseTable(dialog, table);
    dialog.cmdAction_Click();
    return dialog.result() == QDialog::Accepted;
  }
  // Reads through the database's own client instead of our connection, so an error shared by
  // writing and reading can't hide. The name is quoted because tables such as "Cover Sheet" hold a
  // space and capitals.
  QStringList Rows(const QString& table) {
    return ClientRows(*backend, QStringLiteral("SELECT * FROM \"%1\"").arg(table));
  }
  // Row 0 gets type -1, the sheet's header, with the title "old 0"; the rows after it are fields
  // of type 1. With rows at 1 the table is a sheet without fields.
  void MakeSheetTable(const QString& table, int rows) {
    db.Execute(QStringLiteral("CREATE TABLE \"%1\" (\"iFieldType\" int, \"vName\" text, \"vValue\" text, "
                              "\"tExtraInfo\" text, \"iCursor\" int, \"iCycle\" int)")
                   .arg(table));
    for (int i = 0; i < rows; ++i)
      db.Execute(QStringLiteral("INSERT INTO \"%1\" VALUES (?, ?, NULL, NULL, 0, 0)").arg(table),
                 {i == 0 ? -1 : 1, QStringLiteral("old %1").arg(i)});
  }
  // Makes a small source table and returns the reference in the stored form: connection string,
  // table and column joined by bars.
  QString Reference() {
    db.Execute("CREATE TABLE items (v text)");
    db.Execute("INSERT INTO items VALUES ('b1')");
    return backend->ConnectionString() + "|items|v";
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection db;
};

TEST_P(DatabaseDialog, FourRowExampleIsSavedAndOpenedAgain) {
  const QString reference = Reference();
  frontleaf::csData& sheet = *window->Sheet();
  sheet.InsertFieldInfo(-1, 0, "A", "", "", 1, false);
  sheet.InsertFieldInfo(0, 5, "B", "", reference, 1, true);
  sheet.InsertBarCodeInfo(-1, 13, "C", "", "/lists/c.txt", 1, false, false);
  window->csTitle()->setText("T");
  // The mode is saved in the header row's iCursor column, so 1 must turn up there and come back on
  // opening.
  state.mode = 1;
  ASSERT_TRUE(SaveAs("Cover Sheet", true));
  // The columns are type, name, value, extra info, cursor and cycle. B was inserted with type 5,
  // an empty value, cursor 1 and cycling on, which gives "5,B,,", the reference and ",1,1".
  // Fill-ins are written before bar codes.
  EXPECT_EQ(Rows("Cover Sheet"), QStringList({"-1,T,NULL,NULL,1,NULL", "0,A,,,1,0", "5,B,," + reference + ",1,1",
                                              "13,C,,/lists/c.txt,1,0"}));
  // Saving a copy leaves the window's names alone.
  EXPECT_EQ(state.fromDatabase, 0);
  EXPECT_EQ(state.openFileName, "temp");
  ASSERT_TRUE(OpenTable("Cover Sheet"));
  EXPECT_EQ(state.mode, 1);
  EXPECT_EQ(state.fileTitle, "Cover Sheet");
  EXPECT_EQ(state.openFileName, "Cover Sheet");
  EXPECT_EQ(state.saveTable, "Select * From [Cover Sheet]");
  EXPECT_EQ(state.dbStr, backend->ConnectionString());
  EXPECT_EQ(window->SheetTitle(), "T");
  ASSERT_EQ(window->Sheet()->CountFillIns(), 2);
  ASSERT_EQ(window->Sheet()->CountBarCodes(), 1);
  EXPECT_EQ(window->Sheet()->BarCodes()[0]->Name, "C");
  // C was inserted with DisplayName false, but the six columns have no place for it, so it comes
  // back as true.
  EXPECT_TRUE(window->Sheet()->BarCodes()[0]->DisplayName);
  EXPECT_TRUE(window->Sheet()->FillIns()[1]->Cycle);
}

TEST_P(DatabaseDialog, EmptySheetSavesOneHeaderRowAndOpensEmpty) {
  window->csTitle()->setText("Empty");
  ASSERT_TRUE(SaveAs("blank", true));
  EXPECT_EQ(Rows("blank"), QStringList{"-1,Empty,NULL,NULL,0,NULL"});
  ASSERT_TRUE(OpenTable("blank"));
  EXPECT_EQ(window->SheetTitle(), "Empty");
  EXPECT_EQ(state.mode, 0);
  EXPECT_EQ(window->Sheet()->CountFillIns() + window->Sheet()->CountBarCodes(), 0);
}

TEST_P(DatabaseDialog, ExistingTableOfTenRowsKeepsOnlyTheSheet) {
  MakeSheetTable("ten", 10);
  window->Sheet()->InsertFieldInfo(-1, 1, "Name", "", "AA##", 1, false);
  window->csTitle()->setText("S");
  ASSERT_TRUE(SaveAs("ten", false));
  // The ten old rows must all be gone, the old header included, or opening the table would mix two
  // sheets.
  EXPECT_EQ(Rows("ten"), QStringList({"-1,S,NULL,NULL,0,NULL", "1,Name,,AA##,1,0"}));
}

TEST_P(DatabaseDialog, NewTableOfAnExistingNameWritesNothing) {
  MakeSheetTable("taken", 3);
  // The rows are noted beforehand so that a save that fails halfway, after changing something, is
  // noticed too.
  const QStringList before = Rows("taken");
  window->Sheet()->InsertFieldInfo(-1, 0, "A", "", "", 1, false);
  EXPECT_FALSE(SaveAs("taken", true));
  EXPECT_EQ(Rows("taken"), before);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Database Error");
  EXPECT_TRUE(
      prompter.calls()[0].message.text.startsWith("There was an error saving to the database.\r\n\r\nError No."));
}

TEST_P(DatabaseDialog, TableWithoutTheSixColumnsIsRefusedUntouched) {
  db.Execute("CREATE TABLE other (id int, note text)");
  db.Execute("INSERT INTO other VALUES (1, 'keep')");
  EXPECT_FALSE(SaveAs("other", false));
  // The refusal has to come before any old row is deleted, so the one row must still be there.
  EXPECT_EQ(Rows("other"), QStringList{"1,keep"});
}

TEST_P(DatabaseDialog, StepsShowTheirFramesAndButtons) {
  for (const bool toSave : {true, false}) {
    ToDBFrm dialog(toSave, *window, prompter, dialogs);
    EXPECT_EQ(dialog.windowTitle(), toSave ? "Save to Database" : "Open From Database");
    EXPECT_TRUE(dialog.cmdBack()->isHidden());
    EXPECT_FALSE(dialog.Frame(0)->isHidden());
    // An SQLite file goes through step 1; its login is never added.
    Check(&dialog, "optionAccessDB");
    // The file need not exist, as leaving step 0 does not open it yet.
    Type(&dialog, "txtAccessDB", "/nowhere/x.db");
    dialog.cmdAction_Click();
    EXPECT_EQ(dialog.currentStep(), 1);
    EXPECT_FALSE(dialog.cmdBack()->isHidden());
    EXPECT_EQ(dialog.cmdAction()->text(), "Next >");
    // Back returns to step 0, where a typed string now leads directly to step 2, past the login.
    dialog.cmdBack_Click();
    Check(&dialog, "optionCustomStr");
    Type(&dialog, "txtCustomStr", backend->ConnectionString());
    dialog.cmdAction_Click();
    EXPECT_EQ(dialog.currentStep(), 2);
    EXPECT_EQ(dialog.cmdAction()->text(), toSave ? "Save" : "Open");
    EXPECT_EQ(dialog.optionNew()->isVisibleTo(&dialog), toSave);
    EXPECT_EQ(dialog.optionExisting()->y(), toSave ? 22 : 42);
    EXPECT_EQ(dialog.connectionString(), backend->ConnectionString());
    // Step 2 is entered a second time because the option's place depends on the mode; a move made
    // relative to its current place would shift it again on each visit.
    dialog.cmdBack_Click();
    dialog.cmdAction_Click();
    EXPECT_EQ(dialog.optionExisting()->y(), toSave ? 22 : 42);
  }
  ToDBFrm dialog(true, *window, prompter, dialogs);
  Check(&dialog, "optionFileDSN");
  // With no file chosen the dialog must stay at step 0 and say so.
  dialog.cmdAction_Click();
  EXPECT_EQ(prompter.MessageTexts().back(), "Please select a file DSN.");
  EXPECT_EQ(dialog.currentStep(), 0);
}

// Step 2 lists only what the catalog calls exactly "TABLE": views and
// PostgreSQL's foreign tables stay out, which the wizard lists.
TEST_P(DatabaseDialog, TableListLeavesOutViewsAndSystemTables) {
  MakeSheetTable("sheet", 1);
  db.Execute("CREATE VIEW seen AS SELECT * FROM sheet");
  frontleaf_test::MakeForeignTable(GetParam(), db);
  ToDBFrm dialog(false, *window, prompter, dialogs);
  Check(&dialog, "optionCustomStr");
  const bool pg = GetParam() == Kind::PostgreSQL;
  Type(&dialog, "txtCustomStr", backend->ConnectionString());
  dialog.cmdAction_Click();
  QStringList tables;
  for (int i = 0; i < dialog.existingTables()->count(); ++i) tables << dialog.existingTables()->item(i)->text();
  EXPECT_TRUE(tables.contains("sheet"));
  EXPECT_FALSE(tables.contains("seen"));
  const QStringList systemOnly = frontleaf_test::SystemTables(dialog.connectionString());
  // PostgreSQL must give at least one name here, or the loop below would pass without checking
  // anything.
  if (pg) {
    EXPECT_FALSE(systemOnly.isEmpty());
  }
  for (const QString& name : systemOnly) EXPECT_FALSE(tables.contains(name)) << name.toStdString();
}

TEST_P(DatabaseDialog, SheetOpenedFromATableIsSavedBackThere) {
  MakeSheetTable("back", 1);
  // menuOpenDB_Click returns only when its dialog closes, so the steps are put on the event queue
  // first and run inside the dialog's own event loop.
  QTimer::singleShot(0, [this] {
    auto* dialog = dynamic_cast<ToDBFrm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    ToTables(*dialog);
    ChooseTable(*dialog, "back");
    dialog->cmdAction_Click();
  });
  // Queued ahead for the same reason: no answer could be given while the call is running.
  prompter.QueueAnswer(MsgResult::No);
  window->menuOpenDB_Click();
  EXPECT_EQ(state.fromDatabase, 1);
  window->Sheet()->InsertFieldInfo(-1, 0, "Added", "", "", 1, false);
  // No dialog is driven this time, so the save must find its table from the state left by opening.
  ASSERT_TRUE(window->menuSave_Click());
  // The title "old 0" comes from the header row made above. Its last column was 0 and is now NULL,
  // which shows that the header was written anew and not just left in place.
  EXPECT_EQ(Rows("back"), QStringList({"-1,old 0,NULL,NULL,0,NULL", "0,Added,,,1,0"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseDialog, testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

// Holds the tests that need a server with a login. It opens no sheet, so a test that needs one
// calls New itself.
class ServerDialog : public frontleaf_test::WindowTest {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(Kind::PostgreSQL);
    ASSERT_TRUE(backend);
  }
  std::unique_ptr<data_testing::Backend> backend;
};

// A file DSN gets the login of step 1, built afresh on each Next, so the
// second try holds one pair with the changed password.
TEST_F(ServerDialog, ChangedPasswordIsCarriedOnce) {
  // The string comes without a login, so the user and password can reach the connection only
  // through step 1.
  const QString cs = backend->ConnectionStringWithoutLogin();
  const QString dsn =
      dir.Write("pg.dsn", QStringLiteral("[ODBC]\nDRIVER=PostgreSQL Unicode\nSERVER=%1\nPORT=%2\n"
                                         "DATABASE=%3\n")
                              .arg(frontleaf_test::Attribute(cs, "Server"), frontleaf_test::Attribute(cs, "Port"),
                                   frontleaf_test::Attribute(cs, "Database"))
                              .toUtf8());
  ToDBFrm dialog(true, *window, prompter, dialogs);
  Check(&dialog, "optionFileDSN");
  // The file dialog is scripted, so its answer must be set before the click that asks for it.
  dialogs.nextOpen = dsn;
  frontleaf_test::Child<QPushButton>(&dialog, "cmdBrowseDSN")->click();
  EXPECT_EQ(dialogs.lastOpen->filter, "DSN Files (*.dsn)|*.dsn|All Files (*.*)|*.*");
  dialog.cmdAction_Click();
  ASSERT_EQ(dialog.currentStep(), 1);
  Type(&dialog, "txtUserID", backend->User());
  Type(&dialog, "txtPassword", "wrong-secret");
  Type(&dialog, "txtPassword2", "other");
  dialog.cmdAction_Click();
  // Two different entries are caught before a connection is tried.
  EXPECT_EQ(prompter.MessageTexts().back(), "Passwords do not match");
  Type(&dialog, "txtPassword2", "wrong-secret");
  dialog.cmdAction_Click();
  // A refused login leaves the dialog at step 1, where the password can be changed.
  EXPECT_EQ(dialog.currentStep(), 1);
  EXPECT_EQ(prompter.calls().back().message.title, "Database Error");
  // Database errors may quote the connection string, so each message so far is searched for the
  // password.
  for (const QString& text : prompter.MessageTexts()) EXPECT_FALSE(text.contains("wrong-secret"));
  // Going back and forward again would add a second login if the string were extended instead of
  // rebuilt. The user name is not typed again and must have been kept.
  dialog.cmdBack_Click();
  dialog.cmdAction_Click();
  Type(&dialog, "txtPassword", backend->Password());
  Type(&dialog, "txtPassword2", backend->Password());
  dialog.cmdAction_Click();
  EXPECT_EQ(dialog.currentStep(), 2);
  EXPECT_EQ(dialog.connectionString().count("PWD="), 1);
  // The password is written in ODBC braces, so a semicolon in it does not end the value.
  EXPECT_TRUE(dialog.connectionString().endsWith(platform::data::OdbcBraced(backend->Password())));
}

// A bar code field made by the wizard from a column of five rows prints
// five pages whose codes read back in the order psql lists the rows.
TEST_F(ServerDialog, WizardFieldFromAServerColumnPrintsEveryRow) {
  platform::data::Connection db;
  db.Open(backend->ConnectionString());
  db.Execute("CREATE TABLE docs (id int, code text)");
  // The codes are out of order and share one id, so a sort on either column's values would not go
  // unnoticed as the expected order.
  for (const char* code : {"DOC-305", "DOC-101", "DOC-442", "DOC-218", "DOC-999"})
    db.Execute("INSERT INTO docs VALUES (1, ?)", {QString::fromLatin1(code)});
  ASSERT_TRUE(window->menuNew_Click());
  // The wizard is modal too, so its pages are driven from the event queue: bar code, database
  // source, typed string, table and column, then the field's name.
  QTimer::singleShot(0, [this] {
    auto* wizard = dynamic_cast<frontleaf::fieldWizard*>(QApplication::activeModalWidget());
    ASSERT_NE(wizard, nullptr);
    Check(wizard, "pg1OptionBarCode");
    wizard->cmdForward_Click();
    Check(wizard, "pg5Option5");
    wizard->cmdForward_Click();
    Check(wizard, "pg8OptionCustomStr");
    Type(wizard, "txtCustomStr", backend->ConnectionString());
    wizard->cmdForward_Click();
    wizard->availableTables_Click("docs");
    // Column 0 is id, so the codes are in column 1.
    wizard->pg9DataGrid()->selectColumn(1);
    wizard->cmdForward_Click();
    Type(wizard, "txtBarCode", "Doc");
    wizard->cmdForward_Click();
  });
  window->menuNewField_Click();
  ASSERT_EQ(window->lstBarCodes()->count(), 1);
  window->menuUserMode_Click();
  // The answer must be waiting before printing starts, as the question comes up inside the call.
  prompter.QueueAnswer(MsgResult::Yes);
  window->menuPrintAll_Click();
  // Neither side asks for a sort, so the pages are held to the order in which the server gives the
  // rows.
  const QStringList order = ClientRows(*backend, "SELECT code FROM docs");
  ASSERT_EQ(order.size(), 5);
  const auto pages = frontleaf_test::ReadBackPages(Pdf(), dir.path());
  ASSERT_EQ(pages.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    // Page k must hold row k and nothing else, so a skipped, repeated or doubled code fails in
    // both readers.
    EXPECT_EQ(pages[k].zbar, QStringList{order[k]}) << k;
    EXPECT_EQ(pages[k].reader, QStringList{order[k]}) << k;
  }
}

}  // namespace
