#pragma once
// "Login": asks for the operator's user ID and password, makes them the
// current login and, when the job works with a database, proves them by
// opening a connection to the job's data source.

#include <QDialog>
#include <memory>

#include "quillmark/engine/state/quillmark_state.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace Ui {
class frmLogin;
}

namespace quillmark {

class frmLogin : public QDialog {
  Q_OBJECT

 public:
  explicit frmLogin(QuillmarkState& qm, QWidget* parent = nullptr);
  ~frmLogin() override;

  QLineEdit* txtUID() const;
  QComboBox* cboUsers() const;
  QLineEdit* txtPassword() const;
  QPushButton* cmdOK() const;
  QPushButton* cmdCancel() const;

  // Fills the user controls for this showing (the form's activation).
  void Form_Activate();
  // Stores the login and, unless the database is disabled, tests it.
  void cmdOK_Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Asks whether to try again after a failed test; true keeps the dialog.
  bool AskRetry(int number, const QString& description);

  QuillmarkState& qm_;
  std::unique_ptr<Ui::frmLogin> ui_;
};

// Installs the dialog as qm.seams.ShowLogin: modal over `parent`, true once
// it has closed. The dialog waits for a person, so a run without a display
// keeps a seam that answers False instead (a required login then ends it).
void InstallLoginDialog(QuillmarkState& qm, QWidget* parent);

}  // namespace quillmark
