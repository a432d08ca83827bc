/*
 * Tests the wizard that adds a label or bar code to a sheet, by choosing options, typing into
 * boxes and stepping with the Next and Back handlers. Page 1 splits into labels (page 2) and bar
 * codes (page 5). Text files then go through page 4 or 7, and database sources through 8, 10 and 9
 * before the page that names the field. The fixture records the pages passed, and the finished
 * node is read back from the sheet. Messages and file choices are scripted, so refusals can be
 * checked without a user.
 */
#include "frontleaf/windows/field_wizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "tests/frontleaf/dialog_driving.h"
#include "tests/support/test_support.h"

namespace {

using data_testing::Kind;
using frontleaf::csData;
using frontleaf::fieldWizard;
using frontleaf_test::Check;
using frontleaf_test::Child;
using frontleaf_test::Shown;
using frontleaf_test::Type;

// Holds the sheet, the scripted answers and the wizard. A test calls Open first, and MakeDatabase
// before anything that needs the backend.
class Wizard : public testing::Test {
 protected:
  // Replaces the wizard but keeps the sheet, so fields added earlier remain. Starting beyond page
  // 1 skips its choice, and the record of pages begins at the page given.
  void Open(int pageNum = 1) {
    wizard = std::make_unique<fieldWizard>(sheet, prompter, dialogs);
    if (pageNum != 1) wizard->GotoPage(pageNum);
    visited = {wizard->currentPage()};
  }
  void Record() {
    // A step that was refused, or that closed the wizard, leaves the page as it was and adds
    // nothing to the record.
    if (visited.back() != wizard->currentPage()) visited.push_back(wizard->currentPage());
  }
  void Next() {
    wizard->cmdForward_Click();
    Record();
  }
  void Back() {
    wizard->cmdBack_Click();
    Record();
  }
  // A database of two tables and a view, through the SQLite file option.
  void MakeDatabase(Kind kind = Kind::SQLite) {
    backend = data_testing::MakeBackend(kind);
    ASSERT_TRUE(backend);
    platform::data::Connection c;
    c.Open(backend->ConnectionString());
    c.Execute("CREATE TABLE people (id int, name text)");
    c.Execute("CREATE TABLE places (code int, town text)");
    c.Execute("CREATE VIEW seen AS SELECT name FROM people");
    c.Execute("INSERT INTO places VALUES (7, 'Ely')");
    // Does nothing on SQLite. On PostgreSQL it adds a table whose catalog type is not plain
    // "TABLE".
    frontleaf_test::MakeForeignTable(kind, c);
    for (int i = 1; i <= 3; ++i) c.Execute("INSERT INTO people VALUES (?, ?)", {i, QStringLiteral("p%1").arg(i)});
  }
  // Is a file path only on the SQLite backend.
  QString DatabaseFile() const { return frontleaf_test::Attribute(backend->ConnectionString(), "Database"); }
  // Has to equal, character for character, the string the wizard builds from the file option,
  // because tests compare it with the stored reference.
  QString FileSource() const { return QStringLiteral("Driver=SQLite3;Database=") + DatabaseFile(); }
  // Page 8 on the SQLite file, through page 10 to page 9.
  void ChooseDatabaseFile() {
    Check(wizard.get(), "pg8OptionAccessDB");
    Type(wizard.get(), "txtAccessDB", DatabaseFile());
    // The first step goes from page 8 to the user and password page 10, the second from there to
    // the table list on page 9.
    Next();
    Next();
  }
  void PickColumn(const QString& table, int column) {
    // The click loads the table into the grid, so it must come before a column is selected.
    // Columns count from 0: column 1 of people is name.
    wizard->availableTables_Click(table);
    wizard->pg9DataGrid()->selectColumn(column);
  }
  QStringList Tables() const {
    QStringList names;
    for (int i = 0; i < wizard->availableTables()->count(); ++i) names << wizard->availableTables()->item(i)->text();
    return names;
  }

  // The sheet and the wizard are built from the members above them, so this order also has them
  // destroyed before what they refer to.
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  csData sheet{prompter};
  std::unique_ptr<data_testing::Backend> backend;
  std::unique_ptr<fieldWizard> wizard;
  std::vector<int> visited;
};

// One way through the wizard: the choices made, the pages they must lead to, and the node that
// must come out.
struct KindCase {
  bool barCode;
  int option;  // on page 2 or 5, in the order shown
  std::vector<int> pages;
  int type;
  QString nameBox;
  bool value;     // the value is the name
  QString extra;  // "template", "file", "source" or empty
  bool cycle;
  bool displayName;
};

TEST_F(Wizard, EveryKindWalksItsPagesAndGivesItsNode) {
  MakeDatabase();
  // Options map to kinds in order for labels, 0 to 5. Bar codes swap within the first two pairs:
  // options 0 and 1 give kinds 11 and 10, options 2 and 3 give 13 and 12, and options 4 and 5 give
  // 14 and 15.
  const KindCase cases[] = {
      {false, 0, {1, 2, 3}, 0, "txtFillInLabel", false, "", false, false},
      {false, 1, {1, 2, 3}, 1, "txtFillInLabel", false, "template", false, false},
      {false, 2, {1, 2, 4}, 2, "txtListLabel", false, "file", true, false},
      {false, 3, {1, 2, 4}, 3, "txtListLabel", false, "file", false, false},
      {false, 4, {1, 2, 8, 10, 9, 3}, 4, "txtFillInLabel", false, "source", false, false},
      {false, 5, {1, 2, 8, 10, 9, 3}, 5, "txtFillInLabel", false, "source", true, false},
      {true, 0, {1, 5, 6}, 11, "txtBarCode", true, "", false, false},
      {true, 1, {1, 5, 6}, 10, "txtBarCode", false, "template", false, true},
      {true, 2, {1, 5, 7}, 13, "txtBCName", false, "file", true, true},
      {true, 3, {1, 5, 7}, 12, "txtBCName", false, "file", false, true},
      {true, 4, {1, 5, 8, 10, 9, 6}, 14, "txtBarCode", false, "source", false, true},
      {true, 5, {1, 5, 8, 10, 9, 6}, 15, "txtBarCode", false, "source", true, true},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.type);
    csData fresh(prompter);
    // An empty sheet for each kind, so that exactly one field is expected at the end.
    sheet = std::move(fresh);
    Open();
    Check(wizard.get(), c.barCode ? "pg1OptionBarCode" : "pg1OptionLabel");
    Next();
    Check(wizard.get(), QStringLiteral("pg%1Option%2").arg(c.barCode ? 5 : 2).arg(c.option));
    Next();
    if (c.extra == "source") {
      ChooseDatabaseFile();
      PickColumn("people", 1);
      Next();
    }
    // The caption changes on the last page of every route, where the next step adds the field.
    EXPECT_EQ(wizard->cmdForward()->text(), "Insert");
    QWidget* page = wizard->page(wizard->currentPage());
    Type(page, c.nameBox, "N");
    // Both naming pages serve several kinds, so the template box is filled only where the chosen
    // kind shows it.
    for (const char* box : {"txtTemplate", "txtBCTemplate"})
      if (auto* t = page->findChild<QLineEdit*>(box); t && t->isVisibleTo(page)) t->setText("##");
    for (const char* box : {"txtTextFile", "txtBCTextFile"})
      if (auto* t = page->findChild<QLineEdit*>(box)) t->setText("/lists/a.txt");
    // Every visible check box is ticked, so the expected cycle and display name flags also tell
    // which boxes the kind offers.
    for (QCheckBox* box : page->findChildren<QCheckBox*>())
      if (box->isVisibleTo(page)) box->setChecked(true);
    Next();
    // The inserting step closes the wizard without turning the page, so the record ends at the
    // naming page.
    EXPECT_EQ(visited, c.pages);
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    const auto& list = c.barCode ? sheet.BarCodes() : sheet.FillIns();
    ASSERT_EQ(list.size(), 1u);
    const frontleaf::fieldInfo& node = *list.front();
    EXPECT_EQ(node.FieldType, c.type);
    EXPECT_EQ(node.Name, "N");
    // Only the static bar code gets a value at once, its own name; the others start empty.
    EXPECT_EQ(node.value, c.value ? "N" : "");
    // A database reference joins the connection string, table and column with bars.
    const QString extra = c.extra == "template" ? "##"
                          : c.extra == "file"   ? "/lists/a.txt"
                          : c.extra == "source" ? FileSource() + "|people|name"
                                                : "";
    EXPECT_EQ(node.ExtraInfo, extra);
    EXPECT_EQ(node.Cycle, c.cycle);
    EXPECT_EQ(node.DisplayName, c.displayName);
    EXPECT_EQ(node.Cursor, 1);
  }
}

TEST_F(Wizard, SixthFieldIsRefusedOnEveryRoute) {
  struct Route {
    bool barCode;
    int option;
    QString message;
  };
  const QString labels =
      "There are too many fill ins already on the coversheet.  Please remove one before adding another.";
  const QString barCodes =
      "There are too many barcodes already on the coversheet.  Please remove one before adding another.";
  // For both labels and bar codes, one route ends on a text file page and one on a template page,
  // so every inserting page is covered.
  const Route routes[] = {{false, 2, labels}, {false, 1, labels}, {true, 2, barCodes}, {true, 1, barCodes}};
  for (const Route& r : routes) {
    // The limit is six: with five present one more goes in and the count becomes 6, with six
    // present the new one is refused and the count stays 6.
    for (int present : {5, 6}) {
      SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(r.barCode).arg(r.option).arg(present).toStdString());
      csData fresh(prompter);
      sheet = std::move(fresh);
      // The first argument is the position to insert after, and -1 means the front, so the entries
      // end up in the order 0, 1, 2 and so on.
      for (int i = 0; i < present; ++i) {
        if (r.barCode)
          sheet.InsertBarCodeInfo(i - 1, 11, QString::number(i), QString::number(i), "", 1, false, false);
        else
          sheet.InsertFieldInfo(i - 1, 0, QString::number(i), "", "", 1, false);
      }
      prompter.Clear();
      Open();
      Check(wizard.get(), r.barCode ? "pg1OptionBarCode" : "pg1OptionLabel");
      Next();
      Check(wizard.get(), QStringLiteral("pg%1Option%2").arg(r.barCode ? 5 : 2).arg(r.option));
      Next();
      // The third step inserts, with the name box left empty.
      Next();
      const int count = r.barCode ? sheet.CountBarCodes() : sheet.CountFillIns();
      if (present == 6) {
        EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{r.message});
        EXPECT_EQ(wizard->result(), QDialog::Rejected);
        EXPECT_EQ(count, 6);
      } else {
        EXPECT_TRUE(prompter.MessageTexts().empty());
        EXPECT_EQ(count, 6);
      }
    }
  }
}

TEST_F(Wizard, NewFieldGoesAfterTheSelectedEntryElseLastElseFirst) {
  struct Case {
    int present;
    int selected;  // -1: none
    QStringList order;
  };
  // With "0", "1", "2" present and row 1 selected, the new field lands between "1" and "2". With
  // no selection it goes last, and into an empty sheet it goes first.
  const Case cases[] = {{0, -1, {"new"}},
                        {3, 1, {"0", "1", "new", "2"}},
                        {3, -1, {"0", "1", "2", "new"}},
                        {3, 0, {"0", "new", "1", "2"}}};
  for (const Case& c : cases) {
    csData fresh(prompter);
    sheet = std::move(fresh);
    for (int i = 0; i < c.present; ++i) sheet.InsertFieldInfo(i - 1, 0, QString::number(i), "", "", 1, false);
    // Page 2 is left on its preset option, which leads to the label page.
    Open(2);
    Next();
    Type(wizard.get(), "txtFillInLabel", "new");
    if (c.selected >= 0) Child<QListWidget>(wizard.get(), "lstCurFillIns")->item(c.selected)->setSelected(true);
    Next();
    QStringList names;
    sheet.FillInsToList(names);
    EXPECT_EQ(names, c.order);
  }
}

TEST_F(Wizard, PagesShowTheirCaptionsAndControls) {
  Open();
  EXPECT_EQ(wizard->windowTitle(), "Field Wizard");
  EXPECT_EQ(wizard->lblSubHeader()->text(), "Select Type of Field");
  EXPECT_TRUE(Child<QRadioButton>(wizard.get(), "pg1OptionLabel")->isChecked());
  for (int k = 2; k <= 10; ++k) EXPECT_TRUE(wizard->page(k)->isHidden()) << k;
  // Page 1 has nothing before it, so Back stays there and the record does not grow.
  Back();
  EXPECT_EQ(visited, std::vector<int>{1});
  // A typed label shows the template; going back and choosing a data
  // source option leaves it shown.
  Next();
  Check(wizard.get(), "pg2Option1");
  Next();
  EXPECT_TRUE(Shown(wizard->page(3), "txtTemplate"));
  EXPECT_FALSE(Shown(wizard->page(3), "pg3ToCycle"));
  EXPECT_TRUE(Child<QLabel>(wizard->page(3), "lblTemplateHelp")
                  ->text()
                  .startsWith("Templates consist of the following\r\n   # - Numbers\r\n   A - Letter"));
  Back();
  Check(wizard.get(), "pg2Option0");
  Next();
  EXPECT_TRUE(Shown(wizard->page(3), "txtTemplate"));
  Back();
  Back();
  Check(wizard.get(), "pg1OptionBarCode");
  Next();
  EXPECT_EQ(wizard->lblSubHeader()->text(), "Select How The Bar Code Will Be Constructed");
  Next();
  // The preset bar code option is the static one, which offers neither a display name nor cycling.
  EXPECT_FALSE(Shown(wizard->page(6), "pg6DisplayName"));
  EXPECT_FALSE(Shown(wizard->page(6), "pg6ToCycle"));
  Back();
  Check(wizard.get(), "pg5Option3");
  Next();
  EXPECT_FALSE(Shown(wizard->page(7), "pg7ToCycle"));
  EXPECT_TRUE(Shown(wizard->page(7), "pg7DisplayName"));
  dialogs.nextOpen = "/lists/b.txt";
  Child<QPushButton>(wizard->page(7), "cmdBCBrowse")->click();
  EXPECT_EQ(dialogs.lastOpen->filter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
  EXPECT_EQ(Child<QLineEdit>(wizard.get(), "txtBCTextFile")->text(), "/lists/b.txt");
  // Browsing again without a new scripted answer must not empty the box.
  Child<QPushButton>(wizard->page(7), "cmdBCBrowse")->click();
  EXPECT_EQ(Child<QLineEdit>(wizard.get(), "txtBCTextFile")->text(), "/lists/b.txt");
  EXPECT_EQ(Child<QLineEdit>(wizard.get(), "txtPassword")->echoMode(), QLineEdit::Password);
}

TEST_F(Wizard, NewBarCodeGoesBackToPageOneOnLabel) {
  // Opened directly at the bar code page, page 1 was never answered, so going back finds it still
  // on its preset label choice rather than on bar code.
  Open(5);
  Back();
  EXPECT_EQ(wizard->currentPage(), 1);
  EXPECT_TRUE(Child<QRadioButton>(wizard.get(), "pg1OptionLabel")->isChecked());
  EXPECT_TRUE(wizard->page(5)->isHidden());
  EXPECT_FALSE(wizard->page(1)->isHidden());
}

TEST_F(Wizard, UserWithoutPasswordIsNotSentAndPasswordsAreBraced) {
  MakeDatabase();
  struct Case {
    QString user, password;
    QString added;
  };
  // A user without a password adds nothing to the string. A password is put in braces so that its
  // semicolon does not end the value, and a closing brace inside it is doubled: a;b}c becomes
  // {a;b}}c}.
  const Case cases[] = {{"ann", "", ""}, {"ann", "a;b}c", ";UID=ann;PWD={a;b}}c}"}};
  for (const Case& c : cases) {
    Open(2);
    Check(wizard.get(), "pg2Option5");
    Next();
    Check(wizard.get(), "pg8OptionAccessDB");
    Type(wizard.get(), "txtAccessDB", DatabaseFile());
    Next();
    Type(wizard.get(), "txtUserID", c.user);
    Type(wizard.get(), "txtPassword", c.password);
    // The added letter makes the two boxes differ even when the password is empty, so both cases
    // meet the refusal first and stay on page 10.
    Type(wizard.get(), "txtPassword2", c.password + "x");
    Next();
    EXPECT_EQ(wizard->currentPage(), 10);
    // The prompter is not cleared between cases, so the newest message is the one to look at.
    EXPECT_EQ(prompter.MessageTexts().back(), "Passwords do not match.  Please re-enter the passwords.");
    Type(wizard.get(), "txtPassword2", c.password);
    Next();
    EXPECT_EQ(wizard->currentPage(), 9);
    EXPECT_EQ(wizard->connectionString(), FileSource() + c.added);
  }
}

TEST_F(Wizard, CustomStringSkipsPageTenBothWays) {
  MakeDatabase();
  Open(5);
  Check(wizard.get(), "pg5Option4");
  Next();
  Check(wizard.get(), "pg8OptionCustomStr");
  Type(wizard.get(), "txtCustomStr", backend->ConnectionString());
  Next();
  Back();
  Next();
  // A custom string already carries its own user and password, so page 10 is left out both going
  // forward and coming back.
  EXPECT_EQ(visited, (std::vector<int>{5, 8, 9, 8, 9}));
  EXPECT_EQ(wizard->connectionString(), backend->ConnectionString());
}

TEST_F(Wizard, BackToTheTablePageKeepsTheConnectionAndTakesTheNewColumn) {
  MakeDatabase();
  Open(2);
  Check(wizard.get(), "pg2Option4");
  Next();
  ChooseDatabaseFile();
  // No column is selected yet, so the wizard stays on page 9 with a message.
  Next();
  EXPECT_EQ(prompter.MessageTexts().back(), "Please select a column from the table before continuing.");
  wizard->availableTables_Click("people");
  // Selects both columns of people, one more than a field can take.
  wizard->pg9DataGrid()->selectAll();
  Next();
  EXPECT_EQ(prompter.MessageTexts().back(), "Please select only one column from the table.");
  PickColumn("people", 1);
  Next();
  EXPECT_EQ(wizard->currentPage(), 3);
  Back();
  EXPECT_EQ(wizard->currentPage(), 9);
  // Coming back must not list the tables a second time, and the view is not among them.
  EXPECT_EQ(Tables().size(), 2);
  PickColumn("places", 1);
  Next();
  Type(wizard.get(), "txtFillInLabel", "L");
  Next();
  ASSERT_EQ(sheet.CountFillIns(), 1);
  const QString extra = sheet.FillIns().front()->ExtraInfo;
  EXPECT_EQ(extra, FileSource() + "|places|town");
  // Exactly two bars show that the second choice replaced the first; a reference added on to the
  // old one would have more.
  EXPECT_EQ(extra.count('|'), 2);
}

TEST_F(Wizard, ConnectionStringWithABarIsRefused) {
  MakeDatabase();
  Open(2);
  Check(wizard.get(), "pg2Option4");
  Next();
  Check(wizard.get(), "pg8OptionCustomStr");
  // The bar separates the three parts of a stored reference, so one inside the connection string
  // would shift the table and column when it is split again.
  Type(wizard.get(), "txtCustomStr", backend->ConnectionString() + ";X=a|b");
  Next();
  EXPECT_EQ(wizard->currentPage(), 8);
  ASSERT_EQ(prompter.MessageTexts().size(), 1u);
  EXPECT_TRUE(prompter.MessageTexts()[0].contains("\"|\""));
}

TEST_F(Wizard, UnreachableSourceStaysOnItsPage) {
  Open(2);
  Check(wizard.get(), "pg2Option4");
  Next();
  Check(wizard.get(), "pg8OptionCustomStr");
  // The source is tried on leaving page 8, so the failure shows there, where the string can still
  // be corrected, and not on the table page.
  Type(wizard.get(), "txtCustomStr", "DSN=no such source here");
  Next();
  EXPECT_EQ(wizard->currentPage(), 8);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Database Error");
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith(
      "Error retrieving tables from the specified database.\r\n\r\nError No."));
}

// Adds the backend as a parameter to the same fixture, so only the table listing runs on both
// databases.
class WizardTables : public Wizard, public testing::WithParamInterface<Kind> {};

// The wizard lists every type holding "TABLE", so PostgreSQL's foreign
// tables come too; views never do.
TEST_P(WizardTables, ListsTablesSortedWithoutViews) {
  MakeDatabase(GetParam());
  Open(2);
  Check(wizard.get(), "pg2Option4");
  Next();
  Check(wizard.get(), "pg8OptionCustomStr");
  const bool pg = GetParam() == Kind::PostgreSQL;
  Type(wizard.get(), "txtCustomStr", backend->ConnectionString());
  Next();
  ASSERT_EQ(wizard->currentPage(), 9);
  const QStringList tables = Tables();
  EXPECT_TRUE(tables.contains("people"));
  EXPECT_TRUE(tables.contains("places"));
  EXPECT_FALSE(tables.contains("seen"));
  // Compared with a sorted copy because system tables differ between databases, which rules out a
  // fixed list.
  QStringList sorted = tables;
  sorted.sort();
  EXPECT_EQ(tables, sorted);
  const QStringList systemOnly = frontleaf_test::SystemTables(wizard->connectionString());
  if (pg) {
    // Makes sure that the loop below has something to check on PostgreSQL; on SQLite the list may
    // be empty.
    EXPECT_FALSE(systemOnly.isEmpty());
  }
  for (const QString& name : systemOnly) EXPECT_TRUE(tables.contains(name)) << name.toStdString();
  PickColumn("people", 1);
  // The grid holds the three rows put into people, and its column numbers follow the table, with
  // id at 0 and name at 1.
  EXPECT_EQ(wizard->pg9DataGrid()->model()->rowCount(), 3);
  EXPECT_EQ(wizard->pg9DataGrid()->ColumnName(1), "name");
  EXPECT_EQ(wizard->pg9DataGrid()->FirstSelectedColumn(), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, WizardTables, testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

// Pages 4 and 7 as shown: every caption at its full wrapped height, no
// control over the next, the cycle help whole, and lists of several rows;
// the buttons stay where they were on page 1.
TEST_F(Wizard, TextFilePagesShowEveryControlWholeAndApart) {
  Open();
  // The wizard is really shown here, as control sizes and positions are settled only when the
  // layouts run.
  wizard->show();
  const QPoint nextButton = Child<QPushButton>(wizard.get(), "cmdForward")->pos();
  for (const int page : {4, 7, 3, 6}) {
    SCOPED_TRACE(page);
    wizard->GotoPage(page);
    // Lets the pending layout work for the new page finish before any geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(Child<QPushButton>(wizard.get(), "cmdForward")->pos(), nextButton);
    QWidget* frame = Child<QWidget>(wizard.get(), QStringLiteral("page%1").arg(page).toLatin1().constData());
    QLayout* layout = frame->layout();
    // Starts above the page, so an item at its very top passes the first comparison.
    int bottom = -1;
    for (int i = 0; i < layout->count(); ++i) {
      const QRect r = layout->itemAt(i)->geometry();
      QWidget* w = layout->itemAt(i)->widget();
      // Hidden controls and empty spacers take no room; a spacer or nested layout has no widget,
      // hence the null test.
      if ((w && !w->isVisible()) || r.isEmpty()) continue;
      EXPECT_GE(r.top(), bottom) << "item " << i << " overlaps the one above";
      bottom = r.bottom();
      EXPECT_LE(r.bottom(), frame->height()) << "item " << i << " runs off the page";
      if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()) {
        // A wrapped label needs more height the narrower it is, so its height is compared with
        // what its text needs at the present width.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
      }
      if (auto* list = qobject_cast<QListWidget*>(w)) {
        // Room for at least three lines of text, so that a list is not squeezed down to a single
        // row.
        EXPECT_GE(list->height(), 3 * list->fontMetrics().height());
      }
    }
  }
  // The loop ended on page 6, and a label on a page that is not showing would not count as
  // visible.
  wizard->GotoPage(7);
  EXPECT_TRUE(Child<QLabel>(wizard.get(), "lblPg7CycleHelp")->isVisible());
  EXPECT_TRUE(Child<QLabel>(wizard.get(), "lblPg7CycleHelp")->text().contains("Choosing this option"));
}

}  // namespace
