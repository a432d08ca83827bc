/*
 * Runs the login box: each showing resets the user controls from the job's user list, OK copies
 * the entries into the batch state and, unless the database mode is "Disabled", opens the job's
 * data source to test them. A failed open leads to a retry question, whose answer decides whether
 * the box stays or is accepted. InstallLoginDialog hooks the box into the state's ShowLogin seam,
 * so a caller needs only the state.
 */
#include "quillmark/mainwindow/login_dialog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <exception>

#include "common/error_numbers.h"
#include "platform/data/connection.h"
#include "quillmark/engine/batch/database.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/windows/twips.h"
#include "ui_login_dialog.h"

namespace quillmark {

frmLogin::frmLogin(QuillmarkState& qm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      qm_(qm),
      ui_(std::make_unique<Ui::frmLogin>()) {
  ui_->setupUi(this);
  setFixedSize(TwipsToPixels(3750, *this), TwipsToPixels(1545, *this));
  connect(ui_->cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(ui_->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
frmLogin::~frmLogin() = default;

QLineEdit* frmLogin::txtUID() const {
  return ui_->txtUID;
}
QComboBox* frmLogin::cboUsers() const {
  return ui_->cboUsers;
}
QLineEdit* frmLogin::txtPassword() const {
  return ui_->txtPassword;
}
QPushButton* frmLogin::cmdOK() const {
  return ui_->cmdOK;
}
QPushButton* frmLogin::cmdCancel() const {
  return ui_->cmdCancel;
}

// Filled once per showing, not on every activation: a message box over the
// dialog would otherwise add the users to the list a second time.
void frmLogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window system also sends show events, as after a minimise; those must not wipe what was
  // typed.
  if (event->spontaneous()) return;
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  Form_Activate();
}

void frmLogin::Form_Activate() {
  const QStringList& users = qm_.job.LoginUserList;
  ui_->cboUsers->clear();
  ui_->txtUID->clear();
  // No users give an empty text box, one user a filled text box, two or more the list.
  const bool list = users.size() > 1;
  if (users.size() == 1) ui_->txtUID->setText(users.front());
  for (const QString& user : list ? users : QStringList())
    ui_->cboUsers->addItem(user.isEmpty() ? QStringLiteral("None") : user);
  // Adding the first item selects it, so the selection is cleared and no user is preselected.
  ui_->cboUsers->setCurrentIndex(-1);
  ui_->cboUsers->setVisible(list);
  ui_->txtUID->setVisible(!list);
  ui_->txtPassword->show();
  ui_->lblPassword->show();
  // A login already held replaces the single listed user.
  if (!qm_.batch.LoginUserId.isEmpty()) ui_->txtUID->setText(qm_.batch.LoginUserId);
  if (!list) ui_->txtUID->setFocus();
}

void frmLogin::cmdOK_Click() {
  // isVisibleTo asks about the box itself, so the choice holds even while the dialog is not shown.
  qm_.batch.LoginUserId = ui_->cboUsers->isVisibleTo(this) ? ui_->cboUsers->currentText() : ui_->txtUID->text();
  qm_.batch.LoginPassword = ui_->txtPassword->text();
  if (qm_.job.DbMode != QStringLiteral("Disabled")) {
    try {
      platform::data::Connection db;
      OpenDataSource(qm_, db, qm_.job.DbSource);
      db.Close();
    } catch (const std::exception& e) {
      const common::QmError error = ToQmError(e);
      if (AskRetry(error.number(), error.description())) return;
    }
  }
  accept();
}

bool frmLogin::AskRetry(int number, const QString& description) {
  common::Prompter& prompter = qm_.services.prompter();
  if (number == common::kLoginRefusedOnOpen) {
    return prompter.Message(QStringLiteral("Invalid username or password.  Retry?"),
                            QStringLiteral("Login Unsuccessful"), common::MsgButtons::YesNo,
                            common::MsgIcon::Question) == common::MsgResult::Yes;
  }
  // The description goes in last, so a percent sign in it is not taken for a placeholder.
  const QString text = QStringLiteral("%1 - %2\rRetry logon?").arg(number).arg(description);
  if (prompter.Message(text, QStringLiteral("Login Error"), common::MsgButtons::YesNo, common::MsgIcon::Critical) !=
      common::MsgResult::Yes)
    return false;
  ui_->txtPassword->setFocus();
  return true;
}

void InstallLoginDialog(QuillmarkState& qm, QWidget* parent) {
  // Holds the raw parent pointer, so the parent must outlive the seam's use.
  qm.seams.ShowLogin = [parent](QuillmarkState& state) {
    frmLogin dialog(state, parent);
    dialog.exec();
    return true;
  };
}

}  // namespace quillmark
