#pragma once
// "Save to Database" / "Open From Database": a data source, an optional user
// and password, and a table, in three steps; then the open sheet is written
// into the table, or a sheet is read from it into the main window.

#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <memory>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "frontleaf/windows/source_controls.h"
#include "platform/data/connection.h"

namespace Ui {
class ToDBFrm;
}

namespace frontleaf {

class flfMain;

class ToDBFrm : public QDialog {
 public:
  // `toSave`: True for "Save to Database", False for "Open From Database".
  ToDBFrm(bool toSave, flfMain& main, common::Prompter& prompter, common::FileDialogs& dialogs,
          QWidget* parent = nullptr);
  ~ToDBFrm() override;

  void ShowStep(int step);
  int currentStep() const { return step_; }
  QString sourceString() const { return source_; }
  QString connectionString() const { return connection_; }

  void cmdBack_Click();
  void cmdAction_Click();

  QWidget* Frame(int k) const { return frames_[k]; }
  QPushButton* cmdBack() const { return cmdBack_; }
  QPushButton* cmdAction() const { return cmdAction_; }
  QPushButton* cmdCancel() const { return cmdCancel_; }
  QListWidget* existingTables() const { return existingTables_; }
  QRadioButton* optionExisting() const { return optionExisting_; }
  QRadioButton* optionNew() const { return optionNew_; }
  QLineEdit* txtNewTable() const { return txtNewTable_; }

 private:
  bool ListTables();
  void Save();
  void Open();
  QString ChosenTable() const;
  // Opens the dialog's connection; false after `failureText` was shown.
  bool Connect(platform::data::Connection& connection, const QString& failureText);

  bool toSave_;
  flfMain& main_;
  common::Prompter& prompter_;
  common::FileDialogs& dialogs_;
  std::unique_ptr<Ui::ToDBFrm> ui_;
  int step_ = 0;
  QString source_;
  QString connection_;

  std::array<QWidget*, 3> frames_{};
  SourceChoice choice_;
  QLineEdit* txtUserID_ = nullptr;
  QLineEdit* txtPassword_ = nullptr;
  QLineEdit* txtPassword2_ = nullptr;
  QRadioButton* optionExisting_ = nullptr;
  QListWidget* existingTables_ = nullptr;
  QRadioButton* optionNew_ = nullptr;
  QLineEdit* txtNewTable_ = nullptr;
  QPushButton* cmdBack_ = nullptr;
  QPushButton* cmdAction_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
};

}  // namespace frontleaf
