#include "frontleaf/windows/database_dialog.h"

#include <QGroupBox>
#include <QLabel>

#include "frontleaf/engine/error_box.h"
#include "frontleaf/engine/field_sources.h"
#include "frontleaf/engine/sheet_table.h"
#include "frontleaf/windows/main_window.h"
#include "platform/data/connection.h"

namespace frontleaf {
namespace {

constexpr int kWidth = 440;
constexpr int kFrameHeight = 240;
constexpr int kRow = 26;
// Open mode has no New Table option, and lowers the Existing Table one.
constexpr int kOpenModeDrop = 300 / 15;

QLineEdit* BoxAt(QWidget* parent, const char* name, int x, int y, int width) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(x, y, width, 22);
  return box;
}

QPushButton* ButtonAt(QWidget* parent, const QString& text, const char* name, int x, int y, int width) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, width, 24);
  button->setAutoDefault(false);
  return button;
}

QRadioButton* OptionAt(QWidget* parent, const QString& text, const char* name, int y) {
  auto* option = new QRadioButton(text, parent);
  option->setObjectName(QString::fromLatin1(name));
  option->setGeometry(10, y, 260, 22);
  return option;
}

}  // namespace

ToDBFrm::ToDBFrm(bool toSave, flfMain& main, common::Prompter& prompter, common::FileDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      toSave_(toSave),
      main_(main),
      prompter_(prompter),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("ToDBFrm"));
  setWindowTitle(toSave ? QStringLiteral("Save to Database") : QStringLiteral("Open From Database"));
  setFixedSize(kWidth, kFrameHeight + 50);
  const char* const titles[] = {"Select a DSN", "Optional User ID and Password", "Select a Table"};
  for (int k = 0; k < 3; ++k) {
    auto* frame = new QGroupBox(QString::fromLatin1(titles[k]), this);
    frame->setObjectName(QStringLiteral("Frame(%1)").arg(k));
    frame->setGeometry(8, 8, kWidth - 16, kFrameHeight);
    frames_[k] = frame;
  }
  const int boxWidth = kWidth - 16 - 40 - 90;

  QWidget* f0 = frames_[0];
  choice_.systemDsn = OptionAt(f0, QStringLiteral("User or System DSN"), "optionSystemDSN", 22);
  choice_.availableDataSources = new QComboBox(f0);
  choice_.availableDataSources->setObjectName(QStringLiteral("availableDataSources"));
  choice_.availableDataSources->setEditable(true);
  choice_.availableDataSources->setEditText(QStringLiteral("Available Data Sources"));
  choice_.availableDataSources->setGeometry(30, 22 + kRow, boxWidth, 22);
  auto* admin = ButtonAt(f0, QStringLiteral("ODBC Administrator"), "cmdODBCAdmin", 36 + boxWidth, 22 + kRow, 120);
  admin->setGeometry(kWidth - 16 - 146, 20, 140, 24);
  choice_.fileDsn = OptionAt(f0, QStringLiteral("File DSN"), "optionFileDSN", 22 + 2 * kRow);
  choice_.txtFileDSN = BoxAt(f0, "txtFileDSN", 30, 22 + 3 * kRow, boxWidth);
  auto* browseDsn = ButtonAt(f0, QStringLiteral("Browse..."), "cmdBrowseDSN", 36 + boxWidth, 22 + 3 * kRow, 80);
  choice_.databaseFile = OptionAt(f0, QString::fromLatin1(kDatabaseFileCaption), "optionAccessDB", 22 + 4 * kRow);
  choice_.txtAccessDB = BoxAt(f0, "txtAccessDB", 30, 22 + 5 * kRow, boxWidth);
  auto* browseDb = ButtonAt(f0, QStringLiteral("Browse..."), "cmdBrowseDB", 36 + boxWidth, 22 + 5 * kRow, 80);
  choice_.customStr = OptionAt(f0, QStringLiteral("Custom Connection String"), "optionCustomStr", 22 + 6 * kRow);
  choice_.txtCustomStr = BoxAt(f0, "txtCustomStr", 30, 22 + 7 * kRow, boxWidth + 86);
  choice_.systemDsn->setChecked(true);

  QWidget* f1 = frames_[1];
  const char* const captions[] = {"User ID:", "Password:", "Re-enter Password:"};
  QLineEdit** boxes[] = {&txtUserID_, &txtPassword_, &txtPassword2_};
  const char* const names[] = {"txtUserID", "txtPassword", "txtPassword2"};
  for (int k = 0; k < 3; ++k) {
    auto* label = new QLabel(QString::fromLatin1(captions[k]), f1);
    label->setGeometry(20, 40 + k * 34, 120, 22);
    *boxes[k] = BoxAt(f1, names[k], 150, 40 + k * 34, 220);
  }
  MaskPassword(txtPassword_);
  MaskPassword(txtPassword2_);

  QWidget* f2 = frames_[2];
  optionExisting_ = OptionAt(f2, QStringLiteral("Existing Table"), "optionExisting", 22);
  existingTables_ = new QListWidget(f2);
  existingTables_->setObjectName(QStringLiteral("existingTables"));
  existingTables_->setGeometry(30, 22 + kRow, boxWidth, 120);
  optionNew_ = OptionAt(f2, QStringLiteral("New Table"), "optionNew", 22 + kRow + 126);
  txtNewTable_ = BoxAt(f2, "txtNewTable", 30, 22 + 2 * kRow + 126, boxWidth);
  optionExisting_->setChecked(true);

  const int buttonsY = kFrameHeight + 18;
  cmdBack_ = ButtonAt(this, QStringLiteral("< Back"), "cmdBack", kWidth - 8 - 3 * 84, buttonsY, 80);
  cmdAction_ = ButtonAt(this, QStringLiteral("Next >"), "cmdAction", kWidth - 8 - 2 * 84, buttonsY, 80);
  cmdCancel_ = ButtonAt(this, QStringLiteral("Cancel"), "cmdCancel", kWidth - 8 - 84, buttonsY, 80);

  connect(cmdBack_, &QPushButton::clicked, this, [this] { cmdBack_Click(); });
  connect(cmdAction_, &QPushButton::clicked, this, [this] { cmdAction_Click(); });
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(browseDsn, &QPushButton::clicked, this,
          [this] { BrowseInto(dialogs_, choice_.txtFileDSN, QString::fromLatin1(kDsnFilter)); });
  connect(browseDb, &QPushButton::clicked, this,
          [this] { BrowseInto(dialogs_, choice_.txtAccessDB, QString::fromLatin1(kDatabaseFileFilter)); });
  connect(admin, &QPushButton::clicked, this, [this] { OpenOdbcAdministrator(prompter_); });

  KeepDataSourcesFresh(choice_.availableDataSources, prompter_);
  ShowStep(0);
}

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
    platform::data::Connection connection;
    connection.Open(OdbcConnectionString(connection_));
    const QStringList tables = ExistingTables(connection);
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
      connection_ =
          choice_.IsDsn() ? ConnectionStringWithLogin(source_, txtUserID_->text(), txtPassword_->text()) : source_;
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

QString ToDBFrm::ChosenTable() const {
  return existingTables_->currentItem() ? existingTables_->currentItem()->text() : QString();
}

void ToDBFrm::Save() {
  if (!main_.Sheet()) return;
  const bool newTable = optionNew_->isChecked();
  const QString table = newTable ? txtNewTable_->text() : ChosenTable();
  platform::data::Connection connection;
  if (!Connect(connection, QStringLiteral("There was an error saving to the database."))) return;
  if (SaveToDatabase(prompter_, connection, table, newTable, main_.State().mode, main_.SheetTitle(), *main_.Sheet()))
    accept();
}

void ToDBFrm::Open() {
  const QString table = ChosenTable();
  platform::data::Connection connection;
  if (!Connect(connection, QStringLiteral("There was an error loading the database."))) return;
  std::optional<StoredSheet> stored = OpenFromDatabase(prompter_, connection, table);
  if (!stored) return;
  main_.TakeSheetFromTable(std::move(*stored), connection_, table);
  accept();
}

}  // namespace frontleaf
