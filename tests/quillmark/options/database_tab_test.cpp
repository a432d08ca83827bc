// The Database page on the offscreen platform: its controls, load and store,
// the catalog lists read through the real SQLite and PostgreSQL drivers (and
// FreeTDS refusing a closed port), Reload staged in the draft, the connection
// helpers of Go with scripted dialogs, and Create Blank DB checked with
// sqlite3.

#include "quillmark/options/database_tab.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "platform/data/connection.h"
#include "quillmark/engine/state/job_defaults.h"
#include "quillmark/options/db_field_rows.h"
#include "quillmark/options/field_rows.h"
#include "quillmark/options/index_tab.h"
#include "quillmark/options/options_dialog.h"
#include "tests/quillmark/options/options_dialog_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

// An environment variable set for the test's span.
class ScopedEnv {
 public:
  // The old value is read in the initializers, before the body overwrites it. The name is kept as
  // a pointer and not copied, so it must outlive the object; the tests pass string literals.
  ScopedEnv(const char* name, const QByteArray& value)
      : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
  }
  // Restoring in the destructor also covers a test that returns early from a failed ASSERT. Two
  // guards on one variable unwind in reverse order, so the inner one gives back the outer one's
  // value and the outer one the original.
  ~ScopedEnv() {
    if (had_) {
      qputenv(name_, saved_);
    } else {
      qunsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, at the end of its own life, so copying is
  // ruled out.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  QByteArray saved_;
  // Tells an unset variable from one set to nothing, since qgetenv returns an empty array for
  // both.
  bool had_;
};

// Keeps the order of the list, so comparing the result checks the order of the entries too. Text
// typed into an editable box is not part of it.
QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// What sqlite3 says for a query on the file.
QString Sqlite3(const QString& file, const QString& sql) {
  QProcess sqlite;
  // Started without a shell, so a path with a space such as "New Jobs.db" needs no quoting. Rows
  // come back separated by newlines, and only the ends of the output are trimmed.
  sqlite.start(QStringLiteral("sqlite3"), {file, sql});
  // -1 waits with no time limit. If the program cannot be started the wait returns false, which
  // fails the test instead of passing off empty output as an answer.
  EXPECT_TRUE(sqlite.waitForFinished(-1));
  return QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
}

// A loopback port nobody listens on: bound by the system's choice and given back.
int ClosedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  // The port in the address is still zero, which asks the system to choose a free one. getsockname
  // then writes the choice back into the same struct, in network byte order. If either call fails
  // the port stays -1, which the caller checks for.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// Adds the steps shared by the Database page's tests: making database files in the test's folder,
// filling the job's field rows, and reading the prompter's record as mode questions or database
// errors. Settings go into qm before a dialog is built, because the dialog fills its boxes when it
// opens.
class DatabaseTabTest : public OptionsDialogFixture {
 protected:
  // A copy of the blank database the build makes, and the program folder's template.
  QString BlankCopy(const QString& name) {
    // QFile::copy does not overwrite, so a name can be used once in a test's folder; a second call
    // with it fails the expectation.
    const QString path = folder_.file(name);
    EXPECT_TRUE(QFile::copy(QStringLiteral(QM_BLANK_DB), path));
    return path;
  }
  // `count` Text fields, each with a column of its own.
  void UseFields(int count) {
    // MaxFieldIndex is the last index and not the count, so 5 fields give 4. It is set together
    // with the size of FieldDefs so that the two agree when the dialog loads.
    qm.MaxFieldIndex = static_cast<qint16>(count - 1);
    qm.FieldDefs.assign(static_cast<std::size_t>(count), DefaultFieldRow());
    for (int i = 0; i < count; ++i) {
      // Text is a type the mode rule does not ask about, so a test gets questions only for the
      // rows it changes afterwards. The OLD names differ from the FIELD names of the blank
      // database, which lets a test tell a kept column from a replaced one.
      qm.FieldDefs[i][Field::FieldType] = "Text";
      qm.FieldDefs[i][Field::FieldDbColumn] = QStringLiteral("OLD%1").arg(i + 1);
    }
  }
  // How many of the six batch controls the database mode rule switches are enabled.
  static int EnabledBatchControls(const frmOptions& dialog) {
    // After the rule has run, the count is 0 or 6. A number between comes from the dialog's other
    // conditions, such as those at opening.
    int count = 0;
    for (const char* name :
         {"chkOriginals", "chkSplitInput", "chkAppend", "chkScanFirst", "txtBlankPage", "txtFilePages"})
      count += dialog.findChild<QWidget*>(name)->isEnabled() ? 1 : 0;
    return count;
  }
  // The mode rule's questions, as "type:field number".
  QStringList ModeQuestions() const {
    QStringList asked;
    for (const auto& call : prompter.calls()) {
      // An apply can show boxes of other checks as well, so the title picks out the rule's own.
      // Input boxes are passed over before their message part is looked at.
      if (call.isInput || call.message.title != QLatin1String("Database Query Mode")) continue;
      // The type is the first word of the text and the number is the word after "change field ". A
      // question about an Autonumber row that ends in "change field 3 to type Text?" becomes
      // "Autonumber:3".
      asked << call.message.text.section(' ', 0, 0) + ":" +
                   call.message.text.section(QStringLiteral("change field "), 1).section(' ', 0, 0);
    }
    return asked;
  }
  // Puts the template where Create Blank DB looks for it. The copy fails if the template is
  // already there, so a test that installs it repeatedly has to remove it first.
  void InstallTemplate() { EXPECT_TRUE(QFile::copy(QStringLiteral(QM_BLANK_DB), folder_.file("BlankDB.db"))); }

  // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is sent by
  // hand after the index is set. A missing entry records a failure and ends this helper, but the
  // calling test goes on.
  static void Pick(frmOptions& dialog, const char* list, const QString& entry) {
    QComboBox* box = List(dialog, list);
    const int index = box->findText(entry);
    ASSERT_GE(index, 0) << entry.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  // The action is written as text and the handler called directly, so a test can also give an
  // action that is not in the list.
  static void Go(frmOptions& dialog, const QString& action) {
    List(dialog, "cboDBAction")->setEditText(action);
    dialog.Database().cmdSetODBC_Click();
  }

  // Gives the errors in the order shown since the prompter was last cleared. Those raised while a
  // dialog was opening are included, so a test that counts errors must allow for them.
  std::vector<QString> DatabaseErrors() const {
    std::vector<QString> texts;
    for (const auto& call : prompter.calls()) {
      if (call.isInput || call.message.title != QLatin1String("Database Error")) continue;
      EXPECT_EQ(call.message.icon, common::MsgIcon::Critical);
      texts.push_back(call.message.text);
    }
    return texts;
  }
};

TEST_F(DatabaseTabTest, ControlsCarryTheirCaptionsTipsAndLists) {
  frmOptions dialog(qm);
  EXPECT_EQ(Items(List(dialog, "cboDBMode")), QStringList({"Disabled", "Insert New Records", "Update Existing Records",
                                                           "Retrieve and View Records", "Match and Attach Records"}));
  EXPECT_EQ(Items(List(dialog, "cboDBAction")),
            QStringList({"Configure ODBC", "Create Blank DB", "Select Access DB", "Select SQL Server DB",
                         "Select ODBC File DSN", "Other Database Types"}));
  // The box opens on the second entry of its list, not on the first.
  EXPECT_EQ(List(dialog, "cboDBAction")->currentText(), "Create Blank DB");
  // The mode box has to accept free text, because the stored word "Update" is not an entry of its
  // list and is still shown.
  EXPECT_TRUE(List(dialog, "cboDBMode")->isEditable());
  EXPECT_TRUE(List(dialog, "cboDBAction")->isEditable());
  const std::vector<std::pair<const char*, const char*>> captions = {
      {"cmdSetODBC", "Go"}, {"cmdDBUpdate", "Reload"}, {"chkDBRename", "Rename Files"}};
  for (const auto& [name, caption] : captions) EXPECT_EQ(Control<QAbstractButton>(dialog, name)->text(), caption);
  const std::vector<std::pair<const char*, const char*>> labels = {
      {"lblDBSource", "Data Source"}, {"lblDBTable", "Table Name"},
      {"lblDBImage", "Image Field"},  {"lblDBRevField", "Revision Field/Level"},
      {"lblDBBatchID", "Log Field"},  {"lblDBBatchTable", "Log Table"}};
  for (const auto& [name, caption] : labels) EXPECT_EQ(Control<QLabel>(dialog, name)->text(), caption);
  const std::vector<std::pair<const char*, const char*>> tips = {
      {"cboDBMode",
       "Insert creates new records; Update modifies existing records; Retrieve performs searching and "
       "viewing."},
      {"txtDBSource",
       "ODBC data source, OLEDB connection string or path to MS Access database.  Use Go button to set "
       "automatically."},
      {"cboDBAction", "Select the type of database connection you want and click Go"},
      {"cmdSetODBC", "Select the type of database connection you want and click Go"},
      {"txtDBTable", "Select the source table for this database connection"},
      {"cmdDBUpdate", "Click this button to refresh the column lists in the field selectors."},
      {"cboDBImage", "This field will store the full or relative path to the image file."},
      {"chkDBRename",
       "Check to rename images according to naming scheme and move to output folder when indexes are "
       "saved.  Only used in Update mode."},
      {"cboDBRevLevel",
       "Revision Field will be set to this value in Insert mode.  Only records matching this value "
       "will be retrieved in Update mode."},
      {"cboDBBatchID", "This column will be used to store the Batch ID (optional)"},
      {"txtDBBatchTable",
       "Stores Batch Log information in the selected table if entered. This table must have "
       "specific field names and types. (optional)"},
  };
  for (const auto& [name, tip] : tips) EXPECT_EQ(Control<QWidget>(dialog, name)->toolTip(), tip) << name;
}

TEST_F(DatabaseTabTest, SettingsLoadAndStoreAsTheBoxesShowThem) {
  qm.job.DbMode = "Update";
  qm.job.DbSource = "Jobs";
  qm.job.DbTable = "DOCUMENTS";
  qm.job.DbImageColumn = "IMAGEPATH";
  qm.job.DbRevisionColumn = "STATUS";
  qm.job.DbRevisionLevel = -1;
  qm.job.DbRenameFiles = true;
  qm.job.DbBatchIdColumn = "BATCHID";
  qm.job.DbBatchLogTable = "BATCHLOG";
  qm.job.PreIndexBatch = true;
  {
    // The block ends this dialog before the cases below change the same settings through dialogs
    // of their own.
    frmOptions dialog(qm);
    // The stored word, not the list entry.
    EXPECT_EQ(List(dialog, "cboDBMode")->currentText(), "Update");
    EXPECT_EQ(Box(dialog, "txtDBSource")->text(), "Jobs");
    EXPECT_EQ(List(dialog, "txtDBTable")->currentText(), "DOCUMENTS");
    EXPECT_EQ(List(dialog, "cboDBImage")->currentText(), "IMAGEPATH");
    EXPECT_EQ(List(dialog, "cboDBRevField")->currentText(), "STATUS");
    EXPECT_EQ(List(dialog, "cboDBRevLevel")->currentText(), "None");
    EXPECT_TRUE(Control<QCheckBox>(dialog, "chkDBRename")->isChecked());
    EXPECT_EQ(List(dialog, "cboDBBatchID")->currentText(), "BATCHID");
    EXPECT_EQ(Box(dialog, "txtDBBatchTable")->text(), "BATCHLOG");
  }

  struct Case {
    QString mode;  // picked from the list when it is an entry, else typed
    QString level;
    QString batchId;
    QString storedMode;
    qint16 storedLevel;
    QString storedBatchId;
  };
  // "Archive all" is not an entry, so it goes in as typed text and its first word is stored. An
  // empty level and "two" hold no number and both become -1, and the None of the batch column is
  // stored as an empty name.
  const std::vector<Case> cases = {
      {"Update Existing Records", "3", "BATCHID", "Update", 3, "BATCHID"},
      {"Insert New Records", "None", "None", "Insert", -1, ""},
      {"Archive all", "", "BATCHID", "Archive", -1, "BATCHID"},
      {"Retrieve and View Records", "two", "None", "Retrieve", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.toStdString());
    // Set again for each case, so that a false value after the apply can come only from that
    // case's own mode.
    qm.job.PreIndexBatch = true;
    frmOptions dialog(qm);
    if (List(dialog, "cboDBMode")->findText(c.mode) >= 0) {
      Pick(dialog, "cboDBMode", c.mode);
    } else {
      List(dialog, "cboDBMode")->setEditText(c.mode);
    }
    List(dialog, "cboDBRevLevel")->setEditText(c.level);
    List(dialog, "cboDBBatchID")->setEditText(c.batchId);
    Box(dialog, "txtDBSource")->setText("Other");
    dialog.cmdApply_Click();
    ASSERT_TRUE(dialog.ApplySucceeded);
    EXPECT_EQ(qm.job.DbMode, c.storedMode);
    EXPECT_EQ(qm.job.DbRevisionLevel, c.storedLevel);
    EXPECT_EQ(qm.job.DbBatchIdColumn, c.storedBatchId);
    EXPECT_EQ(qm.job.DbSource, "Other");
    // Of the four modes only Retrieve clears the pre-index setting, although Update disables the
    // batch controls too.
    EXPECT_EQ(qm.job.PreIndexBatch, c.storedMode != "Retrieve");
    // A second dialog on the same state shows that the stored word survives the round trip:
    // "Update" comes back, not "Update Existing Records".
    frmOptions again(qm);
    EXPECT_EQ(List(again, "cboDBMode")->currentText(), c.storedMode);
  }
}

// 40000 is above 32767, the top of qint16, so reading the level fails. The failure must stop the
// apply as a whole: the image column and the input folder changed in the same dialog may not reach
// the job either.
TEST_F(DatabaseTabTest, ARevisionLevelBeyondSixteenBitsStoresNothing) {
  qm.job.DbRevisionLevel = 2;
  frmOptions dialog(qm);
  List(dialog, "cboDBRevLevel")->setEditText("40000");
  List(dialog, "cboDBImage")->setEditText("NEWIMAGE");
  Box(dialog, "txtInputFolder")->setText(folder_.file("in2"));
  dialog.cmdApply_Click();
  EXPECT_FALSE(dialog.ApplySucceeded);
  ASSERT_FALSE(prompter.calls().empty());
  EXPECT_EQ(prompter.calls().back().message.title, "Error Saving Settings!");
  EXPECT_EQ(prompter.calls().back().message.text, "6 - Overflow");
  EXPECT_EQ(qm.job.DbRevisionLevel, 2);
  EXPECT_EQ(qm.job.DbImageColumn, "");
  EXPECT_EQ(qm.job.InputFolder, folder_.file("in"));
}

TEST_F(DatabaseTabTest, PickingAModeSetsTheBatchControlsTypingDoesNot) {
  frmOptions dialog(qm);
  const auto enabled = [&] { return EnabledBatchControls(dialog); };
  // Scanning keeps two of them off at opening; the rule enables all six.
  const int all = enabled();
  // The count at opening depends on the scan settings, so it is taken as a baseline instead of
  // being assumed to be six. Typing has to leave exactly this number.
  ASSERT_GE(all, 4);
  List(dialog, "cboDBMode")->setEditText("Retrieve and View Records");  // typed
  EXPECT_EQ(enabled(), all);
  Pick(dialog, "cboDBMode", "Retrieve and View Records");
  EXPECT_EQ(enabled(), 0);
  Pick(dialog, "cboDBMode", "Disabled");
  EXPECT_EQ(enabled(), 6);
  Pick(dialog, "cboDBMode", "Update Existing Records");
  // Update switches the six off just as Retrieve does. Disabled is picked between the two so that
  // the zero here must come from this pick and not from the earlier one.
  EXPECT_EQ(enabled(), 0);
  Pick(dialog, "cboDBMode", "Match and Attach Records");
  EXPECT_EQ(enabled(), 6);
  // An apply runs the rule on the box as it stands (the folder check after
  // it may enable "Keep originals" again).
  List(dialog, "cboDBMode")->setEditText("Retrieve");
  dialog.cmdApply_Click();
  for (const char* name : {"chkSplitInput", "chkAppend", "chkScanFirst", "txtBlankPage", "txtFilePages"})
    EXPECT_FALSE(dialog.findChild<QWidget*>(name)->isEnabled()) << name;
}

// Typed with the keyboard and left with Tab, as an operator does: the mode
// rule waits for the apply, and a mode typed in another case is stored as
// the list spells it, so the job reads it back as that mode.
TEST_F(DatabaseTabTest, AModeTypedAndLeftRunsNoRuleAndIsStoredAsListed) {
  // Made before the dialog opens, so that they are in place for the folder check of the apply; the
  // test needs OK to succeed.
  for (const char* folder : {"in", "out", "temp", "log"}) QDir().mkpath(folder_.file(folder));
  frmOptions dialog(qm);
  const auto enabled = [&] { return EnabledBatchControls(dialog); };
  const int all = enabled();
  // A widget takes the keyboard focus only in a shown and active window, and not on a hidden tab
  // page. The window therefore comes first, then the page, then the focus.
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  QComboBox* mode = List(dialog, "cboDBMode");
  auto* tabs = dialog.findChild<QTabWidget*>("tbsOptions");
  // Climbs from the box through its parents. indexOf gives -1 for a widget that is not a page of
  // this tab widget, so only the page that holds the box gets selected.
  for (QWidget* w = mode; w; w = w->parentWidget())
    if (tabs->indexOf(w) >= 0) tabs->setCurrentIndex(tabs->indexOf(w));
  mode->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(mode->hasFocus());
  // With the old text selected, the first key replaces it instead of adding to it.
  mode->lineEdit()->selectAll();
  QTest::keyClicks(mode->lineEdit(), "retrieve");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_FALSE(mode->hasFocus());
  // If leaving the box ran the rule for Retrieve, the count would have dropped to 0 here.
  EXPECT_EQ(enabled(), all);
  dialog.cmdOK_Click();
  ASSERT_TRUE(dialog.ApplySucceeded);
  // The mode rule compares with case, so a job that held "retrieve" would not be handled as
  // retrieval. Storing the spelling of the list prevents that.
  EXPECT_EQ(qm.job.DbMode, "Retrieve");
}

// The catalog lists of one database, reached as the job names it.
TEST_F(DatabaseTabTest, TheModeRuleAsksAboutEveryMadeRowAndAgainAtApply) {
  // Indexes 2 and 5 are the rows the rule asks about. Its questions count from one, so they appear
  // as fields 3 and 6.
  UseFields(6);
  qm.FieldDefs[2][Field::FieldType] = "Autonumber";
  qm.FieldDefs[2][Field::FieldTemplate] = "INV0001";
  qm.FieldDefs[5][Field::FieldType] = "Autofill";
  qm.FieldDefs[5][Field::FieldTemplate] = "COL";
  qm.job.PreIndexBatch = true;
  frmOptions dialog(qm);
  // Row 6 stays made but hidden.
  dialog.Index().txtMaxFields()->setText("5");
  // Setting the text does not leave the box, so the step that takes over the new count is called
  // by hand. The count falls from 6 to 5 and the highest index to 4, yet the type of row 6 still
  // takes part in the rule.
  dialog.Index().txtMaxFields_Validate();
  ASSERT_EQ(dialog.Draft().MaxFieldIndex, 4);
  auto* preIndex = Control<QCheckBox>(dialog, "chkPreIndex");
  ASSERT_TRUE(preIndex->isChecked());

  // Drops the boxes recorded so far, so that the list compared below holds this step's questions
  // only.
  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::No);
  prompter.QueueAnswer(common::MsgResult::No);
  Pick(dialog, "cboDBMode", "Retrieve and View Records");
  EXPECT_EQ(ModeQuestions(), QStringList({"Autonumber:3", "Autofill:6"}));
  EXPECT_EQ(dialog.Index().FieldTypeText(2), "Autonumber");
  // Pre-indexing is switched off by the mode itself: both questions were answered No and the types
  // stayed, but the box is cleared all the same.
  EXPECT_FALSE(preIndex->isChecked());

  // Nothing remembers the two refusals, so the apply asks both questions again. Yes now turns both
  // rows into Text, the hidden one included, before the fields are stored.
  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::Yes);
  prompter.QueueAnswer(common::MsgResult::Yes);
  dialog.cmdApply_Click();
  EXPECT_EQ(ModeQuestions(), QStringList({"Autonumber:3", "Autofill:6"}));
  EXPECT_EQ(dialog.Index().FieldTypeText(2), "Text");
  EXPECT_EQ(dialog.Index().FieldTypeText(5), "Text");
  ASSERT_TRUE(dialog.ApplySucceeded);
  EXPECT_EQ(qm.job.DbMode, "Retrieve");
  EXPECT_EQ(qm.FieldDefs[2][Field::FieldType], "Text");
  EXPECT_FALSE(qm.job.PreIndexBatch);
}

TEST_F(DatabaseTabTest, FieldChecksThatStopEarlySkipTheModeRule) {
  UseFields(5);
  // "12a" is not a number, so the check of row 1 fails and ends the checks there. The Autonumber
  // row further down would raise a question in Retrieve mode, which makes a skipped rule visible.
  qm.FieldDefs[0][Field::FieldType] = "Numbers";
  qm.FieldDefs[0][Field::FieldTemplate] = "12a";
  qm.FieldDefs[3][Field::FieldType] = "Autonumber";
  qm.FieldDefs[3][Field::FieldTemplate] = "A1";
  qm.job.DbMode = "Retrieve";
  frmOptions dialog(qm);
  dialog.cmdApply_Click();
  EXPECT_FALSE(dialog.ApplySucceeded);
  EXPECT_TRUE(ModeQuestions().isEmpty());
  // A failing Date row does not stop the checks: the rule runs.
  dialog.Index().Rows().cboIndexType(0)->setEditText("Date");
  dialog.Index().Rows().txtIndexDefault(0)->setText("not a date");
  prompter.Clear();
  dialog.cmdApply_Click();
  EXPECT_FALSE(dialog.ApplySucceeded);
  EXPECT_EQ(ModeQuestions(), QStringList({"Autonumber:4"}));
}

// How a test reaches one backend. The login is kept apart from the data source setting, as it goes
// into the batch and not into the job; for SQLite both parts are empty.
struct CatalogSource {
  QString source;  // the data source setting
  QString user;
  QString password;
};

// Each test runs once for every backend kind listed at the instantiation below. UseSource must
// come before the dialog is built, since opening it in Insert mode already reads the catalog.
class DatabaseCatalogTest : public DatabaseTabTest, public ::testing::WithParamInterface<data_testing::Kind> {
 protected:
  // The job in Insert mode on DOCUMENTS of the backend, with its login.
  std::optional<CatalogSource> UseSource() {
    // No value means that the backend could not be made. The tests assert on it, so a missing
    // database server is a failure and not a silent skip.
    std::optional<CatalogSource> source = Source();
    if (!source) return source;
    qm.batch.LoginUserId = source->user;
    qm.batch.LoginPassword = source->password;
    qm.job.DbMode = "Insert";
    qm.job.DbSource = source->source;
    qm.job.DbTable = "DOCUMENTS";
    return source;
  }

  // The blank database's tables on the backend, and the setting that reaches them.
  std::optional<CatalogSource> Source() {
    backend_ = data_testing::MakeBackend(GetParam());
    if (!backend_) return std::nullopt;
    // A copy of the blank database already has the tables, so the SQL below runs for PostgreSQL
    // only.
    if (GetParam() == data_testing::Kind::SQLite) return CatalogSource{BlankCopy("jobs.db"), {}, {}};
    platform::data::Connection db;
    db.Open(backend_->ConnectionString());
    // The names are not quoted, and PostgreSQL folds such names to lower case. That is why the
    // tests look for tables and columns without regard to case.
    db.Execute(
        "CREATE TABLE DOCUMENTS (ID SERIAL PRIMARY KEY, IMAGEPATH TEXT, STATUS TEXT, BATCHID TEXT, FULLTEXT TEXT, "
        "PAGES INTEGER, FIELD1 TEXT, FIELD2 TEXT)");
    db.Execute("CREATE TABLE BATCHLOG (ID SERIAL PRIMARY KEY, BATCHID TEXT)");
    // A file data source in the test's folder, read by the driver manager.
    QString dsn = QStringLiteral("[ODBC]\n");
    // A connection string separates its attributes with semicolons, while a file data source has
    // one on each line. The braces around the driver's name belong to the connection string form
    // and are taken off.
    for (const QString& pair : backend_->ConnectionStringWithoutLogin().split(QLatin1Char(';')))
      dsn += QString(pair).replace(QStringLiteral("{PostgreSQL Unicode}"), QStringLiteral("PostgreSQL Unicode")) +
             QStringLiteral("\n");
    // The file is written without user or password; they are returned beside its name and reach
    // the connection through the batch login.
    const QString name = folder_.Write("jobs.dsn", dsn.toUtf8());
    return CatalogSource{name, backend_->User(), backend_->Password()};
  }

  // Owned by the fixture, so it outlives the dialog that a test body creates and goes away only
  // after the test has ended.
  std::unique_ptr<data_testing::Backend> backend_;
};

TEST_P(DatabaseCatalogTest, TheListsShowTheSourcesTablesAndColumns) {
  const std::optional<CatalogSource> source = UseSource();
  ASSERT_TRUE(source);
  qm.job.DbImageColumn = "IMAGEPATH";
  qm.job.DbRevisionLevel = 2;
  UseFields(5);
  frmOptions dialog(qm);
  // Checked before the lists, so that a connection that failed shows up with its error text and
  // not just as missing entries.
  EXPECT_EQ(DatabaseErrors(), std::vector<QString>());
  const QStringList tables = Items(List(dialog, "txtDBTable"));
  EXPECT_TRUE(tables.contains("DOCUMENTS", Qt::CaseInsensitive)) << tables.join(',').toStdString();
  EXPECT_TRUE(tables.contains("BATCHLOG", Qt::CaseInsensitive)) << tables.join(',').toStdString();
  EXPECT_EQ(List(dialog, "txtDBTable")->currentText(), "DOCUMENTS");
  for (const char* name : {"cboDBImage", "cboDBRevField"}) {
    const QStringList columns = Items(List(dialog, name));
    // Eight is the number of columns in the PostgreSQL table made above: ID and the seven named
    // below. The blank database has more, so this is a lower limit.
    EXPECT_GE(columns.size(), 8) << name;
    for (const char* column : {"IMAGEPATH", "STATUS", "BATCHID", "FULLTEXT", "PAGES", "FIELD1", "FIELD2"})
      EXPECT_TRUE(columns.contains(column, Qt::CaseInsensitive)) << name << " " << column;
  }
  const QStringList batchIds = Items(List(dialog, "cboDBBatchID"));
  // Has to stop the test when the list is empty, because first() needs an element.
  ASSERT_FALSE(batchIds.isEmpty());
  EXPECT_EQ(batchIds.first(), "None");
  // After its leading None the batch column list holds the same columns in the same order as the
  // image list.
  EXPECT_EQ(batchIds.mid(1), Items(List(dialog, "cboDBImage")));
  EXPECT_EQ(Items(List(dialog, "cboDBRevLevel")), QStringList({"None", "0", "1", "2", "3", "4"}));
  EXPECT_EQ(List(dialog, "cboDBRevLevel")->currentText(), "2");
  EXPECT_EQ(List(dialog, "cboDBImage")->currentText(), "IMAGEPATH");
  // Every row's column box gets the list; the filter boxes none.
  for (int b = 0; b <= 4; ++b) {
    EXPECT_EQ(Items(dialog.DbRows().cboDBField(b)), Items(List(dialog, "cboDBImage"))) << b;
    EXPECT_EQ(dialog.DbRows().cboDBFilter(b)->count(), 0) << b;
  }
  // Filling a list keeps the text the row was loaded with, even though OLD2 is not a column of the
  // table.
  EXPECT_EQ(dialog.DbRows().cboDBField(1)->currentText(), "OLD2");
}

TEST_P(DatabaseCatalogTest, AMissingTableOrAWrongPasswordIsADatabaseErrorAndTheListsStay) {
  const std::optional<CatalogSource> source = UseSource();
  ASSERT_TRUE(source);
  frmOptions dialog(qm);
  ASSERT_EQ(DatabaseErrors(), std::vector<QString>());
  // The lists filled at opening are the baseline: a reload that fails may not empty or change
  // them.
  const QStringList columns = Items(List(dialog, "cboDBImage"));
  ASSERT_FALSE(columns.isEmpty());

  List(dialog, "txtDBTable")->setEditText("NOSUCHTABLE");
  dialog.Database().cmdDBUpdate_Click();
  std::vector<QString> errors = DatabaseErrors();
  ASSERT_EQ(errors.size(), 1u);
  // Only the number in front is compared, because the text after it can differ from one driver to
  // another.
  EXPECT_TRUE(errors[0].startsWith(QString::number(common::kTableNotFound) + " - ")) << errors[0].toStdString();
  EXPECT_EQ(Items(List(dialog, "cboDBImage")), columns);

  // A SQLite file is opened here without a login, so a wrong password can be tried on PostgreSQL
  // only.
  if (GetParam() == data_testing::Kind::PostgreSQL) {
    // Built from the right password, so it is certain to differ from it whatever that one is.
    const QString wrong = QStringLiteral("Wrong-%1").arg(source->password);
    qm.batch.LoginPassword = wrong;
    List(dialog, "txtDBTable")->setEditText("DOCUMENTS");
    dialog.Database().cmdDBUpdate_Click();
    errors = DatabaseErrors();
    // The prompter was not cleared, so the missing table's error is still at index 0 and the
    // refused login is at index 1.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[1].startsWith(QString::number(common::kLoginRefusedOnOpen) + " - ")) << errors[1].toStdString();
    // Neither password may appear in the text on the screen, even if a driver's message were to
    // quote the connection string.
    EXPECT_FALSE(errors[1].contains(wrong));
    EXPECT_FALSE(errors[1].contains(source->password));
    EXPECT_EQ(Items(List(dialog, "cboDBImage")), columns);
  }
}

// The last argument names each run after its backend, so a failure in the output tells which
// database it came from.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseCatalogTest,
                         ::testing::Values(data_testing::Kind::SQLite, data_testing::Kind::PostgreSQL),
                         [](const auto& info) { return data_testing::KindName(info.param); });

TEST_F(DatabaseTabTest, SourcesThatCannotBeOpenedAreDatabaseErrors) {
  // unixODBC reads its driver list from the folder this variable names, and without that setup the
  // cases would fail for other reasons than the ones they test.
  ASSERT_FALSE(qgetenv("ODBCSYSINI").isEmpty()) << "run the tests through scripts/test";
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  struct Case {
    QString source;
    QString start;  // the number and the separator
    QString part;   // of the driver's or the layer's text
  };
  // Each case fails at a different place: the FreeTDS driver meets a refused connection, a
  // database file does not exist, and a data source name is unknown. Both the leading number and a
  // part of the message are checked, so that one failure cannot pass for another.
  const std::vector<Case> cases = {
      {"Driver={FreeTDS};Server={127.0.0.1};Port=" + QString::number(port) + ";Database={Jobs}",
       QString::number(common::kCallFailed) + " - ", "[FreeTDS]"},
      {folder_.file("missing.db"), QString::number(common::kFileNotFound) + " - ", folder_.file("missing.db")},
      {"NoSuchDataSource", QString::number(common::kDataSourceNotFound) + " - ", "Data source name not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.toStdString());
    prompter.Clear();
    qm.job.DbMode = "Insert";
    qm.job.DbSource = c.source;
    qm.job.DbTable = "DOCUMENTS";
    // No button is pressed: opening the dialog in Insert mode reads the catalog, and that alone
    // must raise exactly one error.
    frmOptions dialog(qm);
    const std::vector<QString> errors = DatabaseErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith(c.start)) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(c.part)) << errors[0].toStdString();
    EXPECT_TRUE(Items(List(dialog, "cboDBImage")).isEmpty());
    // The attempt never made the missing file.
    EXPECT_FALSE(QFile::exists(folder_.file("missing.db")));
  }
}

TEST_F(DatabaseTabTest, ReloadKeepsTheBoxesTextsAndIsStagedUntilApply) {
  const QString jobs = BlankCopy("jobs.db");
  qm.job.DbMode = "Disabled";
  qm.job.DbRevisionColumn = "STATUS";
  qm.job.DbBatchIdColumn = "BATCHID";
  qm.batch.SettingsChanged = false;
  {
    frmOptions dialog(qm);
    Pick(dialog, "cboDBMode", "Insert New Records");
    Box(dialog, "txtDBSource")->setText(jobs);
    List(dialog, "txtDBTable")->setEditText("DOCUMENTS");
    // None of these names is a column of the table, so a reload that picked an entry while
    // refilling the lists would be noticed.
    List(dialog, "cboDBImage")->setEditText("MY_IMAGE");
    List(dialog, "cboDBRevField")->setEditText("MY_STATUS");
    List(dialog, "cboDBBatchID")->setEditText("MY_BATCH");
    dialog.DbRows().cboDBField(0)->setEditText("MY_FIELD");
    dialog.Database().cmdDBUpdate_Click();
    EXPECT_TRUE(DatabaseErrors().empty());
    EXPECT_TRUE(Items(List(dialog, "cboDBImage")).contains("IMAGEPATH"));
    EXPECT_EQ(List(dialog, "cboDBImage")->currentText(), "MY_IMAGE");
    EXPECT_EQ(List(dialog, "cboDBRevField")->currentText(), "MY_STATUS");
    EXPECT_EQ(List(dialog, "cboDBBatchID")->currentText(), "MY_BATCH");
    EXPECT_EQ(dialog.DbRows().cboDBField(0)->currentText(), "MY_FIELD");
    EXPECT_TRUE(Items(dialog.DbRows().cboDBField(0)).contains("FIELD1"));
    // Reload reads from the source now in the box, so it writes that source to the draft first.
    // The job itself is untouched, as the checks after Cancel show.
    EXPECT_EQ(dialog.Draft().job.DbSource, jobs);
    dialog.cmdCancel_Click();
  }
  EXPECT_EQ(qm.job.DbMode, "Disabled");
  EXPECT_EQ(qm.job.DbSource, "");
  EXPECT_EQ(qm.job.DbTable, "");
  EXPECT_FALSE(qm.batch.SettingsChanged);

  // The same steps again, ended with Apply instead of Cancel, so that the staged values do reach
  // the job.
  frmOptions dialog(qm);
  Pick(dialog, "cboDBMode", "Insert New Records");
  Box(dialog, "txtDBSource")->setText(jobs);
  List(dialog, "txtDBTable")->setEditText("DOCUMENTS");
  dialog.Database().cmdDBUpdate_Click();
  dialog.cmdApply_Click();
  ASSERT_TRUE(dialog.ApplySucceeded);
  EXPECT_EQ(qm.job.DbMode, "Insert");
  EXPECT_EQ(qm.job.DbSource, jobs);
  EXPECT_EQ(qm.job.DbTable, "DOCUMENTS");
  // The revision and batch columns were not edited in this dialog. They must come through the
  // refilled lists with the values they were loaded with.
  EXPECT_EQ(qm.job.DbRevisionColumn, "STATUS");
  EXPECT_EQ(qm.job.DbBatchIdColumn, "BATCHID");

  // Disabled: Reload stages the three settings and lists nothing.
  Pick(dialog, "cboDBMode", "Disabled");
  // Entries from the earlier Reload are removed first; otherwise a count above zero would not show
  // whether this Reload had listed anything.
  List(dialog, "cboDBImage")->clear();
  dialog.Database().cmdDBUpdate_Click();
  EXPECT_EQ(dialog.Draft().job.DbMode, "Disabled");
  EXPECT_EQ(List(dialog, "cboDBImage")->count(), 0);
}

TEST_F(DatabaseTabTest, LeavingTheSourceSetsTheDelimiterAndListsTheStoredSourcesTables) {
  const QString jobs = BlankCopy("jobs.db");
  qm.job.DbSource = jobs;
  qm.job.SqlDateChar = "'";
  frmOptions dialog(qm);
  QLineEdit* source = Box(dialog, "txtDBSource");
  QLineEdit* delimiter = Box(dialog, "txtADVDateChar");
  source->setText("/data/OLD.MDB");
  // The delimiter is set when the box is left, not while its text changes, so each new source is
  // followed by leaving the box.
  Leave(source);
  EXPECT_EQ(delimiter->text(), "#");
  // The list comes from the stored source, not from the text being edited.
  EXPECT_TRUE(Items(List(dialog, "txtDBTable")).contains("DOCUMENTS"));
  source->setText("Provider=sqloledb;Server=db1");
  Leave(source);
  EXPECT_EQ(delimiter->text(), "'");
  source->setText("Jobs");
  Leave(source);
  // A bare data source name does not tell the kind of database, so the quote set by the connection
  // string before it remains.
  EXPECT_EQ(delimiter->text(), "'");
  // None of the typed sources exists, so an attempt to open one would have left an error here.
  EXPECT_TRUE(DatabaseErrors().empty());
}

TEST_F(DatabaseTabTest, GoSelectsFilesAndBuildsServerSources) {
  frmOptions dialog(qm);
  QLineEdit* source = Box(dialog, "txtDBSource");
  const QString filter =
      "ODBC Data Source Files (*.dsn)|*.dsn|Database Files (*.db *.sqlite *.mdb)|*.db;*.sqlite;*.mdb|All Files (*)|*";
  QDir().mkpath(folder_.file("data"));
  // The file itself is not made. Only its folder has to exist for the open dialog to start there.
  source->setText(folder_.file("data/old.db"));
  Go(dialog, "Select Access DB");  // cancelled
  ASSERT_TRUE(dialogs.lastOpen);
  EXPECT_EQ(dialogs.lastOpen->filter, filter);
  // Filter positions count from one: 1 is the ODBC data source files and 2 the database files, so
  // the action decides which kind is offered first.
  EXPECT_EQ(dialogs.lastOpen->filterIndex, 2);
  EXPECT_EQ(dialogs.lastOpen->initialFolder, folder_.file("data"));
  EXPECT_EQ(dialogs.lastOpen->fileName, "");
  EXPECT_EQ(source->text(), folder_.file("data/old.db"));
  EXPECT_EQ(Box(dialog, "txtADVDateChar")->text(), "#");

  dialogs.nextOpen = folder_.file("data/jobs.dsn");
  // This folder does not exist, so the dialog gets an empty initial folder instead of a path it
  // cannot show.
  source->setText("/no/such/folder/x.db");
  Go(dialog, "Select ODBC File DSN");
  EXPECT_EQ(dialogs.lastOpen->filterIndex, 1);
  EXPECT_EQ(dialogs.lastOpen->initialFolder, "");
  EXPECT_EQ(source->text(), folder_.file("data/jobs.dsn"));

  // The answers are used in the order they are queued, the server before the database.
  prompter.QueueInput(QString("db1.example"));
  prompter.QueueInput(QString("Jobs"));
  Go(dialog, "Select SQL Server DB");
  EXPECT_EQ(source->text(), "Driver={FreeTDS};Server={db1.example};Database={Jobs}");
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(prompter.calls()[0].input.prompt, "Enter SQL server name or IP address");
  EXPECT_EQ(prompter.calls()[0].input.title, "Server");
  EXPECT_EQ(prompter.calls()[1].input.prompt, "Enter database name");
  EXPECT_EQ(prompter.calls()[1].input.title, "Database");
  EXPECT_EQ(Box(dialog, "txtADVDateChar")->text(), "'");

  prompter.Clear();
  // A cancelled input box and an empty answer have the same effect: the source is still replaced,
  // with empty braces in both places.
  prompter.QueueInput(std::nullopt);
  prompter.QueueInput(QString());
  Go(dialog, "Select SQL Server DB");
  EXPECT_EQ(source->text(), "Driver={FreeTDS};Server={};Database={}");

  prompter.Clear();
  Go(dialog, "Other Database Types");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text,
            "You may connect to any database using ODBC or OLE DB.  ODBC requires a system or file based data source "
            "be configured to connect to the databsae.  Configure OLE DB by entering a valid Connection String.  See "
            "the Quillmark manual or the documentation for Microsoft OLE DB and your database provider for more "
            "information.");
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::None);

  // A typed action that names none: only the data source check.
  prompter.Clear();
  dialogs.lastOpen.reset();
  source->setText("/data/Old.mdb");
  // Set to the wrong delimiter on purpose. That it becomes "#" shows that the check of the data
  // source ran although the action matched nothing.
  Box(dialog, "txtADVDateChar")->setText("'");
  // "Select Access" is the beginning of an entry but not the whole of it, and a part of a name
  // does not start the action.
  Go(dialog, "Select Access");
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_FALSE(dialogs.lastOpen);
  EXPECT_EQ(source->text(), "/data/Old.mdb");
  EXPECT_EQ(Box(dialog, "txtADVDateChar")->text(), "#");
}

TEST_F(DatabaseTabTest, ConfigureOdbcOpensTheUserDataSourceFile) {
  QDir().mkpath(folder_.file("bin"));
  const QString log = folder_.file("opened.txt");
  const QString opener = folder_.Write("bin/xdg-open", ("#!/bin/sh\necho \"$1\" >> " + log + "\n").toUtf8());
  QFile::setPermissions(opener, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // The folder goes in front of the old PATH, so the script is found before a real opener while
  // other programs can still be found.
  const ScopedEnv path("PATH", (folder_.file("bin") + ":" + qgetenv("PATH")).toUtf8());
  const QString ini = folder_.file("user-odbc.ini");
  const ScopedEnv odbcIni("ODBCINI", ini.toUtf8());
  frmOptions dialog(qm);
  Go(dialog, "Configure ODBC");
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_EQ(testing_support::ReadAll(log).trimmed(), ini.toUtf8());
  EXPECT_EQ(QFile(ini).size(), 0);
  // Data source files may hold passwords, so the new file must not be readable by the group or by
  // others.
  EXPECT_EQ(QFile(ini).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

  // A file that cannot be made: a message names it, nothing is opened.
  const QString unreachable = folder_.file("no/such/folder/odbc.ini");
  // Hides the first setting until the test ends. It is declared later and so destroyed earlier,
  // which brings back the first value before the original one.
  const ScopedEnv badIni("ODBCINI", unreachable.toUtf8());
  Go(dialog, "Configure ODBC");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_TRUE(prompter.calls()[0].message.text.contains(unreachable));
  // The log still has its single line, so the opener was not called for the file that could not be
  // made.
  EXPECT_EQ(testing_support::ReadAll(log).trimmed(), ini.toUtf8());
}

TEST_F(DatabaseTabTest, CreateBlankDbCopiesTheTemplateAndPresetsTheNames) {
  InstallTemplate();
  QDir().mkpath(folder_.file("jobs"));
  const QString target = folder_.file("jobs/New Jobs.db");
  qm.job.DbMode = "Insert";
  qm.job.SqlDateChar = "'";
  // Five rows more than the 25 that get blank database columns, so both sides of the limit are
  // covered.
  UseFields(30);
  frmOptions dialog(qm);
  // The answer and the file name are prepared beforehand, because Go runs through the question and
  // the save dialog before it returns.
  prompter.QueueAnswer(common::MsgResult::Yes);
  dialogs.nextSave = target;
  Go(dialog, "Create Blank DB");
  ASSERT_TRUE(dialogs.lastSave);
  EXPECT_EQ(dialogs.lastSave->filter, "Database Files (*.db)|*.db|All Files (*)|*");
  EXPECT_EQ(dialogs.lastSave->filterIndex, 1);
  EXPECT_EQ(dialogs.lastSave->fileName, "Quillmark.db");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text,
            "This will create a blank, generic database and set database settings to defaults.  Do you want to do "
            "this?");
  EXPECT_EQ(prompter.calls()[0].message.title, "Create Blank Database");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Question);

  EXPECT_EQ(Sqlite3(target, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            "BATCHLOG\nDOCUMENTS");
  EXPECT_EQ(Box(dialog, "txtDBSource")->text(), target);
  EXPECT_EQ(List(dialog, "txtDBTable")->currentText(), "DOCUMENTS");
  EXPECT_EQ(List(dialog, "cboDBImage")->currentText(), "IMAGEPATH");
  EXPECT_EQ(List(dialog, "cboDBRevField")->currentText(), "STATUS");
  EXPECT_EQ(List(dialog, "cboDBBatchID")->currentText(), "BATCHID");
  EXPECT_EQ(Box(dialog, "txtDBBatchTable")->text(), "BATCHLOG");
  EXPECT_EQ(Box(dialog, "txtADVFullText")->text(), "FULLTEXT");
  EXPECT_EQ(Box(dialog, "txtADVPageCount")->text(), "PAGES");
  EXPECT_EQ(Box(dialog, "txtADVDateChar")->text(), "#");
  // The lists were read again from the new file, which the Insert mode set above allows.
  EXPECT_TRUE(Items(List(dialog, "cboDBImage")).contains("FIELD25"));
  // Index 24 is the last row with a preset and shows FIELD25. Index 25 is past the limit and keeps
  // its own column, OLD26.
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(dialog.DbRows().cboDBField(i)->currentText(),
              QStringLiteral("%1%2").arg(i < 25 ? "FIELD" : "OLD").arg(i + 1));
  }
  // The file is made at once; the settings wait for Apply.
  EXPECT_EQ(qm.job.DbSource, "");
  dialog.cmdApply_Click();
  ASSERT_TRUE(dialog.ApplySucceeded);
  EXPECT_EQ(qm.job.DbSource, target);
  EXPECT_EQ(qm.job.DbImageColumn, "IMAGEPATH");
  EXPECT_EQ(qm.job.DbFullTextColumn, "FULLTEXT");
  EXPECT_EQ(qm.job.SqlDateChar, "#");
  EXPECT_EQ(qm.job.DbMode, "Insert");
  EXPECT_EQ(qm.FieldDefs[24][Field::FieldDbColumn], "FIELD25");
  EXPECT_EQ(qm.FieldDefs[25][Field::FieldDbColumn], "OLD26");
}

TEST_F(DatabaseTabTest, CreateBlankDbStopsWithoutCopying) {
  QDir().mkpath(folder_.file("jobs"));
  const QString existing = folder_.Write("jobs/existing.db", "mine");
  struct Case {
    const char* what;
    bool installed;
    std::optional<common::MsgResult> answer;
    std::optional<QString> saved;
    QString title;  // of the last box, empty when the last box is the question
  };
  // The cases follow the order of the steps: the template is looked for first, then the question
  // is asked, then the file is chosen, and the copy comes last. A case with an empty title ends
  // without a further box.
  const std::vector<Case> cases = {
      {"no template", false, std::nullopt, std::nullopt, "File Not Found"},
      {"answered No", true, common::MsgResult::No, std::nullopt, ""},
      {"save cancelled", true, common::MsgResult::Yes, std::nullopt, ""},
      {"folder missing", true, common::MsgResult::Yes, folder_.file("nowhere/x.db"), ""},
      {"file exists", true, common::MsgResult::Yes, existing, "File Exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The template of the previous case is removed, both for the case that needs it missing and
    // because installing it does not overwrite.
    QFile::remove(folder_.file("BlankDB.db"));
    if (c.installed) InstallTemplate();
    prompter.Clear();
    if (c.answer) prompter.QueueAnswer(*c.answer);
    // No value makes the save dialog act as cancelled. It is assigned in every case, so that a
    // name from an earlier one cannot carry over.
    dialogs.nextSave = c.saved;
    frmOptions dialog(qm);
    Box(dialog, "txtDBSource")->setText("Before");
    Go(dialog, "Create Blank DB");
    // Must hold before back() is called, as that needs at least one recorded box.
    ASSERT_FALSE(prompter.calls().empty());
    const common::MessageRequest& last = prompter.calls().back().message;
    if (c.title.isEmpty()) {
      EXPECT_EQ(last.title, "Create Blank Database");
    } else {
      EXPECT_EQ(last.title, c.title);
      EXPECT_EQ(last.icon, common::MsgIcon::Exclamation);
    }
    if (!c.installed) {
      EXPECT_EQ(last.text,
                "Blank database not found!  Please install blank database in " + folder_.path() + "/BlankDB.db");
    }
    if (c.title == "File Exists") {
      EXPECT_EQ(last.text,
                "File already exists.  Please select new file for or click Browse button to select this database.");
    }
    // Wherever the action stops, the source box keeps its text, so the page does not point at a
    // database that was not made.
    EXPECT_EQ(Box(dialog, "txtDBSource")->text(), "Before");
    EXPECT_EQ(testing_support::ReadAll(existing), "mine");
    EXPECT_FALSE(QFile::exists(folder_.file("nowhere/x.db")));
  }
}

}  // namespace
