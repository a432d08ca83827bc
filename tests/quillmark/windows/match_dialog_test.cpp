// "Index Autofill Settings" on the offscreen platform, against a real SQLite
// file and a PostgreSQL database.

#include "quillmark/windows/match_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "platform/data/connection.h"
#include "tests/quillmark/engine/autofill/autofill_fixture.h"

// GoogleTest finds PrintTo through the namespace of the argument's type. QString lives in the
// global namespace, so this overload has to stay outside the unnamed one for failures to print
// readable text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{' << list.join(", ").toStdString() << '}';
}

using namespace quillmark;
using data_testing::Kind;

namespace {

// Keeps order and duplicates, so comparing the result also catches an entry listed twice.
QStringList Entries(const QComboBox* box) {
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

// Each entry is the column name, " | " and the class of its type, in table order. A column of an
// unsupported type is still listed.
const QStringList kCustomerColumns{"acct | String",    "region | String", "name | String",     "city | String",
                                   "amount | Numeric", "issued | Date",   "paid | Unsupported"};
// Matches the table created in SetUp: INTEGER is shown as Numeric and VARCHAR as String.
const QStringList kOrderColumns{"ordno | Numeric", "customer | String"};

// Runs each test once per database kind, with a customers database made anew in SetUp and a second
// table to switch to.
class MatchDialogTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    backend_ = autofill_testing::MakeCustomersDatabase(GetParam());
    // A fatal failure in SetUp also keeps the test body from running, so no test goes on without a
    // database.
    ASSERT_TRUE(backend_);
    platform::data::Connection db;
    db.Open(backend_->ConnectionString());
    db.Execute("CREATE TABLE orders (ordno INTEGER, customer VARCHAR(20))");
    qm.services.Use(prompter);
    qm.services.Use(dialogs);
    autofill_testing::SetUpLookup(qm, *backend_);
    const char* names[] = {"Account", "Region", "Name", "City", "Notes"};
    // The bound is inclusive and names holds five entries, so MaxFieldIndex must not exceed 4
    // here.
    for (int field = 0; field <= qm.MaxFieldIndex; ++field)
      qm.FieldDefs[size_t(field)][Field::FieldName] = names[field];
    qm.job.AutofillKeyColumn2 = "region | String";
    // Stored field numbers start at 0, so 1 is what the dialog lists as "Field 2 - Region".
    qm.job.AutofillKeyField2 = 1;
  }

  // Leaves a box the way the operator does: focus moves on to the next one.
  static void Leave(frmMatch& dialog, QComboBox* box, const QString& text) {
    // Focus has to be in the box before it can leave it, and the text has to be in place by then,
    // because the lists are refreshed for the text found on leaving. The box passed in must not be
    // cboMatchKey itself, or focus would not move.
    box->setFocus();
    box->setEditText(text);
    dialog.cboMatchKey()->setFocus();
  }

  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  std::unique_ptr<data_testing::Backend> backend_;
};

TEST_P(MatchDialogTest, LoadsTheSettingsAndListsTablesAndColumnsWithClasses) {
  frmMatch dialog(qm, MatchOpener{3000, 6000, "JobSource"});
  EXPECT_EQ(dialog.windowTitle(), "Index Autofill Settings");
  // The expected place is the opener's first number plus 400 and its second minus 400, at 15 units
  // per pixel. Integer division drops the rest: 3400 / 15 is 226 and 5600 / 15 is 373.
  EXPECT_EQ(dialog.pos(), QPoint(3400 / 15, 5600 / 15));
  EXPECT_EQ(Entries(dialog.cboMatchSource()), QStringList({qm.job.AutofillSource, "JobSource"}));
  EXPECT_EQ(dialog.cboMatchSource()->currentText(), qm.job.AutofillSource);
  // The job spells the table with a capital while the list holds "customers". The box shows the
  // job's spelling, and the column checks below prove that the table is found all the same.
  EXPECT_EQ(dialog.cboMatchTable()->currentText(), "Customers");
  EXPECT_TRUE(Entries(dialog.cboMatchTable()).contains("orders"));
  EXPECT_TRUE(Entries(dialog.cboMatchTable()).contains("customers"));
  EXPECT_EQ(Entries(dialog.cboMatchDBKey()), kCustomerColumns);
  EXPECT_EQ(Entries(dialog.cboMatchDBKey2()), kCustomerColumns);
  EXPECT_EQ(dialog.cboMatchDBKey()->currentText(), "acct | String");
  EXPECT_EQ(dialog.cboMatchDBKey2()->currentText(), "region | String");
  const QStringList fields{"None",           "Field 1 - Account", "Field 2 - Region",
                           "Field 3 - Name", "Field 4 - City",    "Field 5 - Notes"};
  EXPECT_EQ(Entries(dialog.cboMatchKey()), fields);
  EXPECT_EQ(Entries(dialog.cboMatchKey2()), fields);
  // "None" takes entry 0, so stored field n is shown by entry n + 1: field 0 is "Field 1 -
  // Account".
  EXPECT_EQ(dialog.cboMatchKey()->currentText(), "Field 1 - Account");
  EXPECT_EQ(dialog.cboMatchKey2()->currentText(), "Field 2 - Region");
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_P(MatchDialogTest, EachKeyListHoldsTheNewTablesColumnsOnceAfterTwoChanges) {
  frmMatch dialog(qm, MatchOpener{});
  dialog.show();
  // Qt delivers focus changes only within an active window, so without this wait Leave would not
  // trigger the refresh.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  Leave(dialog, dialog.cboMatchTable(), "orders");
  EXPECT_EQ(Entries(dialog.cboMatchDBKey()), kOrderColumns);
  // Going back to the first table shows that lists are replaced: leftovers from orders or doubled
  // columns would break the exact comparison.
  Leave(dialog, dialog.cboMatchTable(), "customers");
  EXPECT_EQ(Entries(dialog.cboMatchDBKey()), kCustomerColumns);
  EXPECT_EQ(Entries(dialog.cboMatchDBKey2()), kCustomerColumns);
  Leave(dialog, dialog.cboMatchTable(), "ORDERS");
  EXPECT_EQ(Entries(dialog.cboMatchDBKey()), kOrderColumns);
  EXPECT_EQ(Entries(dialog.cboMatchDBKey2()), kOrderColumns);
  // Leaving the box takes the listed spelling of a table typed in another case.
  EXPECT_EQ(dialog.cboMatchTable()->currentText(), "orders");
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_P(MatchDialogTest, ApplyOkAndCancel) {
  // A copy, since Apply changes qm.job and the untouched values are compared with it later.
  const JobSettings before = qm.job;
  {
    frmMatch dialog(qm, MatchOpener{});
    dialog.cboMatchTable()->setEditText("orders");
    dialog.cboMatchDBKey()->setEditText("ordno | Numeric");
    dialog.cboMatchKey()->setCurrentIndex(0);  // "None"
    // Entry 5 is the last field and is stored as 4, while "None" above is stored as -1.
    dialog.cboMatchKey2()->setCurrentIndex(5);
    dialog.show();
    // Escape only hides the dialog and sets its result. The object and its edits live on, which is
    // why Apply can still be clicked below.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(qm.job.AutofillTable, before.AutofillTable);
    EXPECT_EQ(qm.job.AutofillKeyField, 0);

    dialog.findChild<QPushButton*>("cmdApply")->click();
    EXPECT_EQ(qm.job.AutofillTable, "orders");
    EXPECT_EQ(qm.job.AutofillKeyColumn, "ordno | Numeric");
    EXPECT_EQ(qm.job.AutofillKeyField, -1);
    // The second key was not edited, so it is written back unchanged although orders has no such
    // column.
    EXPECT_EQ(qm.job.AutofillKeyColumn2, "region | String");
    EXPECT_EQ(qm.job.AutofillKeyField2, 4);
    EXPECT_EQ(qm.job.AutofillSource, before.AutofillSource);
  }
  {
    frmMatch dialog(qm, MatchOpener{});
    dialog.cboMatchDBKey2()->setEditText("");
    dialog.findChild<QPushButton*>("cmdCancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(qm.job.AutofillKeyColumn2, "region | String");  // kept from the Apply before
  }
  {
    frmMatch dialog(qm, MatchOpener{});
    // The same edit that Cancel dropped above. OK must store the empty text, which clears the
    // second key.
    dialog.cboMatchDBKey2()->setEditText("");
    dialog.cboMatchKey()->setCurrentIndex(1);
    dialog.findChild<QPushButton*>("cmdOK")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(qm.job.AutofillKeyColumn2, "");
    EXPECT_EQ(qm.job.AutofillKeyField, 0);
  }
}

// The name function supplies the suffix of each test name. GoogleTest requires these to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Databases, MatchDialogTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

// A source that cannot be read: the table list stays as it was, asking for
// the columns says why, and OK keeps the second key the dialog could not list.
TEST(MatchDialog, UnreachableSourceKeepsTheListsAndTheSecondKey) {
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  qm.services.Use(prompter);
  qm.job.AutofillSource = "DSN=NoSuchAutofillSource";
  qm.job.AutofillTable = "customers";
  qm.job.AutofillKeyColumn = "acct | String";
  qm.job.AutofillKeyColumn2 = "region | String";
  qm.job.AutofillKeyField = 0;
  qm.job.AutofillKeyField2 = 1;
  frmMatch dialog(qm, MatchOpener{});
  // Building the dialog alone raises one message. The check is fatal because the lines below read
  // the first call by index.
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark Error");
  // Only the end of the first line is compared, so the error number and the driver's own wording
  // are free to differ.
  EXPECT_TRUE(prompter.calls()[0].message.text.section('\n', 0, 0).endsWith(" in module Load Match Fields"))
      << prompter.calls()[0].message.text.toStdString();
  EXPECT_EQ(dialog.cboMatchTable()->count(), 0);
  dialog.findChild<QPushButton*>("cmdOK")->click();
  EXPECT_EQ(qm.job.AutofillKeyColumn2, "region | String");
  EXPECT_EQ(qm.job.AutofillKeyColumn, "acct | String");
  // The table name survives OK although the list is empty, because the box keeps it as text.
  EXPECT_EQ(qm.job.AutofillTable, "customers");
}

// A key field the job no longer has shows no selection and is kept unless
// another entry is chosen.
TEST(MatchDialog, KeyFieldBeyondTheFieldsIsKeptUnlessChanged) {
  QuillmarkState qm;
  qm.MaxFieldIndex = 4;
  // Five rows give the valid field numbers 0 to 4, which puts the 9 below out of range.
  qm.FieldDefs.assign(5, DefaultFieldRow());
  qm.job.AutofillKeyField = 9;
  qm.job.AutofillKeyField2 = -1;
  frmMatch dialog(qm, MatchOpener{});
  // No selection is not the same as "None": index -1 leaves the stored number alone, while entry 0
  // would store -1.
  EXPECT_EQ(dialog.cboMatchKey()->currentIndex(), -1);
  EXPECT_EQ(dialog.cboMatchKey2()->currentText(), "None");
  dialog.cmdApply_Click();
  EXPECT_EQ(qm.job.AutofillKeyField, 9);
  EXPECT_EQ(qm.job.AutofillKeyField2, -1);
  dialog.cboMatchKey()->setCurrentIndex(3);
  dialog.cmdApply_Click();
  // Entry 3 is stored as field 2, by the same shift of one that "None" causes.
  EXPECT_EQ(qm.job.AutofillKeyField, 2);
}

// "Set" offers file data sources and database files, the second preselected;
// the chosen file becomes the source and its tables are listed.
TEST(MatchDialog, SetChoosesADataSourceFile) {
  auto backend = autofill_testing::MakeCustomersDatabase(Kind::SQLite);
  ASSERT_TRUE(backend);
  // Takes everything after the first "Database=", so the path has to be the last part of the
  // connection string.
  const QString path = backend->ConnectionString().section("Database=", 1);
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  qm.services.Use(prompter);
  qm.services.Use(dialogs);
  frmMatch dialog(qm, MatchOpener{0, 0, "JobSource"});
  EXPECT_EQ(dialog.findChild<QPushButton*>("cmdSetMatchODBC")->toolTip(),
            "Click here to open the ODBC Data Source Manager to define a data source for use with Index Merge.");

  // No file is queued in nextOpen yet, so the request comes back empty, but it is still recorded
  // in lastOpen for the checks below.
  dialog.findChild<QPushButton*>("cmdSetMatchODBC")->click();  // cancelled
  ASSERT_TRUE(dialogs.lastOpen.has_value());
  EXPECT_EQ(dialogs.lastOpen->title, "Select a Data Source");
  EXPECT_EQ(dialogs.lastOpen->filter,
            "ODBC Data Source Files (*.dsn)|*.dsn|SQLite Database Files (*.db)|*.db|All Files (*.*)|*.*");
  // The filter text is made of pairs of label and pattern, and the index counts pairs from 1, so 2
  // is the SQLite pair.
  EXPECT_EQ(dialogs.lastOpen->filterIndex, 2);
  EXPECT_EQ(dialogs.lastOpen->fileName, "");
  EXPECT_EQ(dialog.cboMatchSource()->currentText(), "");

  dialogs.nextOpen = path;
  dialog.findChild<QPushButton*>("cmdSetMatchODBC")->click();
  // The bare path becomes the source, not a full connection string, and it is enough to list the
  // tables.
  EXPECT_EQ(dialog.cboMatchSource()->currentText(), path);
  EXPECT_EQ(Entries(dialog.cboMatchTable()), QStringList({"customers"}));
  EXPECT_TRUE(prompter.calls().empty());
}

}  // namespace
