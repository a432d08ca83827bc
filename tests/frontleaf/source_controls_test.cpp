// The data source list of the wizard and the database dialog, and the ODBC
// administrator, against a user data source file of the test's own.

#include "frontleaf/windows/source_controls.h"

#include <QApplication>
#include <QFile>
#include <QFocusEvent>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "frontleaf/windows/field_wizard.h"
#include "tests/frontleaf/dialog_driving.h"
#include "tests/support/test_support.h"

namespace {

// Sets an environment variable for the test's life.
class ScopedEnv {
 public:
  // The old value is read in the initializer list, before the body overwrites it.
  ScopedEnv(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name)) { qputenv(name, value); }
  ~ScopedEnv() {
    // Null means the variable did not exist before, so it is removed instead of being left behind
    // empty.
    if (saved_.isNull())
      qunsetenv(name_);
    else
      qputenv(name_, saved_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  QByteArray saved_;
};

TEST(SourceControls, ListFillsOnLoadAndRefillsOnFocusWithTheFirstChosen) {
  auto backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
  ASSERT_TRUE(backend);
  platform::data::Connection c;
  c.Open(backend->ConnectionString());
  // Alpha Sheets points to this database, and its single table is what the wizard has to show at
  // the end.
  c.Execute("CREATE TABLE people (id int, name text)");
  testing_support::TempFolder folder;
  const QString file = frontleaf_test::Attribute(backend->ConnectionString(), "Database");
  // Must be in place before the wizard is built, because the list is filled while it loads. Beta
  // Sheets only serves as a second entry.
  const ScopedEnv ini("ODBCINI", folder
                                     .Write("odbc.ini", ("[Alpha Sheets]\nDriver=SQLite3\nDatabase=" + file +
                                                         "\n\n[Beta Sheets]\nDriver=SQLite3\nDatabase=/tmp/none.db\n")
                                                            .toUtf8())
                                     .toUtf8());
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  frontleaf::csData sheet(prompter);
  frontleaf::fieldWizard wizard(sheet, prompter, dialogs);
  auto* list = frontleaf_test::Child<QComboBox>(&wizard, "availableDataSources");
  const int alpha = list->findText("Alpha Sheets");
  ASSERT_GE(alpha, 0);
  EXPECT_GT(list->findText("Beta Sheets"), alpha);
  EXPECT_EQ(list->currentIndex(), 0);
  list->setCurrentIndex(alpha);
  // Choosing Alpha and then giving the list the focus must refill it and put the choice back on
  // the first entry.
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(list, &focus);
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_TRUE(prompter.calls().empty());

  // The DSN route: page 10, then the DSN's tables.
  wizard.GotoPage(2);
  frontleaf_test::Check(&wizard, "pg2Option4");
  wizard.cmdForward_Click();
  // Chosen again because the refill went back to entry 0, which need not be Alpha if the machine
  // has data sources of its own.
  list->setCurrentIndex(alpha);
  wizard.cmdForward_Click();
  EXPECT_EQ(wizard.currentPage(), 10);
  wizard.cmdForward_Click();
  ASSERT_EQ(wizard.currentPage(), 9);
  EXPECT_EQ(wizard.connectionString(), "DSN=Alpha Sheets");
  // The count is asserted first, since item(0) of an empty list would be null.
  ASSERT_EQ(wizard.availableTables()->count(), 1);
  EXPECT_EQ(wizard.availableTables()->item(0)->text(), "people");
}

TEST(SourceControls, AdministratorOpensTheUserSourceFileOrSaysWhyNot) {
  // opener says whether an xdg-open can be found, and messages is how many prompts are expected as
  // a result.
  struct Case {
    bool opener;
    int messages;
  };
  for (const Case c : {Case{true, 0}, Case{false, 1}}) {
    testing_support::TempFolder folder;
    QDir().mkpath(folder.file("bin"));
    const QString log = folder.file("opened.txt");
    if (c.opener) {
      const QString script = folder.Write("bin/xdg-open", ("#!/bin/sh\necho \"$1\" > " + log + "\n").toUtf8());
      QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Only the path is made here and not the file, so the call itself has to create it.
    const QString ini = folder.file("user.ini");
    const ScopedEnv source("ODBCINI", ini.toUtf8());
    // PATH holds nothing but this folder, so an xdg-open installed on the machine cannot be
    // started by the test.
    const ScopedEnv path("PATH", folder.file("bin").toUtf8());
    common::ScriptedPrompter prompter;
    frontleaf::OpenOdbcAdministrator(prompter);
    ASSERT_EQ(prompter.calls().size(), static_cast<size_t>(c.messages));
    EXPECT_EQ(QFile(ini).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // This check completes the one above, because a missing file also reports no permissions.
    EXPECT_TRUE(QFile::exists(ini));
    if (c.opener) {
      // The log is read as soon as the call returns, so the opener must have finished by then.
      EXPECT_EQ(testing_support::ReadAll(log).trimmed(), ini.toUtf8());
    } else {
      EXPECT_EQ(prompter.calls()[0].message.title, "ODBC Administrator Launch Error");
      EXPECT_TRUE(prompter.calls()[0].message.text.startsWith(
          "An error was encountered; it's possible that the ODBC administrator is not installed."));
    }
  }
}

}  // namespace
