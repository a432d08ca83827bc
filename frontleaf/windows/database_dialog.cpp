/*
 * Leads the user through three steps to a database table, to save the open sheet into it or to
 * open one from it. Step 0 builds source_, and step 1 asks for a login where the source is not a
 * custom string; either way the result is connection_, with which ListTables fills the table list
 * before step 2 shows. Save and Open then connect anew with the same string. A failed connection,
 * listing, save or read shows a message and keeps the dialog on its step.
 */
#include "frontleaf/windows/database_dialog.h"

#include "frontleaf/engine/error_box.h"
#include "frontleaf/engine/field_sources.h"
#include "frontleaf/engine/sheet_table.h"
#include "frontleaf/windows/main_window.h"
#include "platform/data/connection.h"
#include "ui_database_dialog.h"

namespace frontleaf {
namespace {

// Open mode has no New Table option, and lowers the Existing Table one.
constexpr int kRow = 26;
constexpr int kOpenModeDrop = 300 / 15;

}  // namespace

ToDBFrm::ToDBFrm(bool toSave, flfMain& main, common::Prompter& prompter, common::FileDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      toSave_(toSave),
      main_(main),
      prompter_(prompter),
      dialogs_(dialogs),
      ui_(std::make_unique<Ui::ToDBFrm>()) {
  ui_->setupUi(this);
  setWindowTitle(toSave ? QStringLiteral("Save to Database") : QStringLiteral("Open From Database"));
  setFixedSize(size());
  frames_ = {ui_->Frame_0, ui_->Frame_1, ui_->Frame_2};
  choice_ = SourceChoice{ui_->optionSystemDSN, ui_->availableDataSources, ui_->optionFileDSN,   ui_->txtFileDSN,
                         ui_->optionAccessDB,  ui_->txtAccessDB,          ui_->optionCustomStr, ui_->txtCustomStr};
  choice_.availableDataSources->setEditText(QStringLiteral("Available Data Sources"));
  txtUserID_ = ui_->txtUserID;
  txtPassword_ = ui_->txtPassword;
  txtPassword2_ = ui_->txtPassword2;
  MaskPassword(txtPassword_);
  MaskPassword(txtPassword2_);
  optionExisting_ = ui_->optionExisting;
  existingTables_ = ui_->existingTables;
  optionNew_ = ui_->optionNew;
  txtNewTable_ = ui_->txtNewTable;
  cmdBack_ = ui_->cmdBack;
  cmdAction_ = ui_->cmdAction;
  cmdCancel_ = ui_->cmdCancel;

  connect(cmdBack_, &QPushButton::clicked, this, [this] { cmdBack_Click(); });
  connect(cmdAction_, &QPushButton::clicked, this, [this] { cmdAction_Click(); });
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->cmdBrowseDSN, &QPushButton::clicked, this,
          [this] { BrowseInto(dialogs_, choice_.txtFileDSN, QString::fromLatin1(kDsnFilter)); });
  connect(ui_->cmdBrowseDB, &QPushButton::clicked, this,
          [this] { BrowseInto(dialogs_, choice_.txtAccessDB, QString::fromLatin1(kDatabaseFileFilter)); });
  connect(ui_->cmdODBCAdmin, &QPushButton::clicked, this, [this] { OpenOdbcAdministrator(prompter_); });

  KeepDataSourcesFresh(choice_.availableDataSources, prompter_);
  // This call has to follow the assignments above, since ShowStep uses the frames, buttons and
  // options.
  ShowStep(0);
}

// Defined here because unique_ptr needs the complete Ui::ToDBFrm to delete it, and the generated
// header is included here.
ToDBFrm::~ToDBFrm() = default;

void ToDBFrm::ShowStep(int step) {
  step_ = step;
  for (int k = 0; k < 3; ++k) frames_[k]->setVisible(k == step);
  switch (step) {
    case 0:
      cmdBack_->hide();
      cmdAction_->setText(QStringLiteral("Next >"));
      break;
    case 1:
      cmdBack_->show();
      cmdAction_->setText(QStringLiteral("Next >"));
      break;
    default: {
      // In open mode the drop is 300 / 15 = 20: the option moves from 22 to 42 and the list from
      // 22 + 26 = 48 to 68.
      const int drop = toSave_ ? 0 : kOpenModeDrop;
      optionExisting_->move(10, 22 + drop);
      existingTables_->move(30, 22 + kRow + drop);
      optionNew_->setVisible(toSave_);
      txtNewTable_->setVisible(toSave_);
      cmdAction_->setText(toSave_ ? QStringLiteral("Save") : QStringLiteral("Open"));
      break;
    }
  }
}

void ToDBFrm::cmdBack_Click() {
  if (step_ > 0) ShowStep(step_ - 1);
}

bool ToDBFrm::ListTables() {
  try {
    // The connection object lives for this call only; Save and Open each make their own.
    platform::data::Connection connection;
    connection.Open(OdbcConnectionString(connection_));
    const QStringList tables = ExistingTables(connection);
    // The list is emptied only after the tables were read, so a failure keeps the earlier entries.
    existingTables_->clear();
    existingTables_->addItems(tables);
    return true;
  } catch (const std::exception& e) {
    ShowErrorMessage(prompter_, QStringLiteral("There was an error loading the database."), ErrorInfoOf(e),
                     QStringLiteral("Database Error"));
    return false;
  }
}

void ToDBFrm::cmdAction_Click() {
  switch (step_) {
    case 0:
      if (choice_.fileDsn->isChecked() && choice_.txtFileDSN->text().isEmpty()) {
        prompter_.Message(QStringLiteral("Please select a file DSN."), QString());
        return;
      }
      source_ = choice_.SourceString();
      // A custom string skips the login step and becomes the connection string as it stands.
      if (!choice_.IsCustom()) {
        ShowStep(1);
        return;
      }
      // Step 2 lists the tables of a typed string as well, so there is
      // something to open.
      connection_ = source_;
      if (ListTables()) ShowStep(2);
      return;
    case 1:
      if (!txtUserID_->text().isEmpty() && txtPassword2_->text() != txtPassword_->text()) {
        prompter_.Message(QStringLiteral("Passwords do not match"), QString());
        return;
      }
      // Only a DSN source gets UID and PWD added; any other source string goes on unchanged.
      connection_ =
          choice_.IsDsn() ? ConnectionStringWithLogin(source_, txtUserID_->text(), txtPassword_->text()) : source_;
      // Reading the tables also tests the connection: after an error the user stays on this step
      // and can correct the login.
      if (ListTables()) ShowStep(2);
      return;
    default:
      if (toSave_)
        Save();
      else
        Open();
      return;
  }
}

// The caller owns the connection and goes on using it after true; failureText lets the message
// name the caller's operation.
bool ToDBFrm::Connect(platform::data::Connection& connection, const QString& failureText) {
  // The source may have gone since step 1: the operation's own message, and
  // the dialog stays on step 2 to try again or go back.
  try {
    connection.Open(OdbcConnectionString(connection_));
    return true;
  } catch (const std::exception& e) {
    ShowErrorMessage(prompter_, failureText, ErrorInfoOf(e), QStringLiteral("Database Error"));
    return false;
  }
}

// With no current item the result is an empty name, so callers need not handle a null item.
QString ToDBFrm::ChosenTable() const {
  return existingTables_->currentItem() ? existingTables_->currentItem()->text() : QString();
}

void ToDBFrm::Save() {
  // Without an open sheet there is nothing to write, and the dialog stays as it is.
  if (!main_.Sheet()) return;
  const bool newTable = optionNew_->isChecked();
  const QString table = newTable ? txtNewTable_->text() : ChosenTable();
  platform::data::Connection connection;
  if (!Connect(connection, QStringLiteral("There was an error saving to the database."))) return;
  // Only a finished save closes the dialog; after a message the user can choose another table or
  // try again.
  if (SaveToDatabase(prompter_, connection, table, newTable, main_.State().mode, main_.SheetTitle(), *main_.Sheet()))
    accept();
}

void ToDBFrm::Open() {
  const QString table = ChosenTable();
  platform::data::Connection connection;
  if (!Connect(connection, QStringLiteral("There was an error loading the database."))) return;
  std::optional<StoredSheet> stored = OpenFromDatabase(prompter_, connection, table);
  // The main window is handed a sheet only after the whole table was read, so a failure leaves its
  // present one in place.
  if (!stored) return;
  main_.TakeSheetFromTable(std::move(*stored), connection_, table);
  accept();
}

}  // namespace frontleaf
