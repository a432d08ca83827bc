#pragma once
// "Edit Field": the name and source of one label or bar code of the open
// sheet, with only the boxes its kind uses. OK writes into the node itself;
// the caller then refreshes the lists, values and page.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <memory>

#include "common/file_dialogs.h"
#include "frontleaf/engine/field_info.h"

namespace Ui {
class editFrm;
}

namespace frontleaf {

class editFrm : public QDialog {
 public:
  editFrm(fieldInfo& editNode, common::FileDialogs& dialogs, QWidget* parent = nullptr);
  ~editFrm() override;

  // The frame a field kind shows: 0 none, 1 template, 2 text file, 3 data
  // source. Kinds outside the known ones show frame 0.
  static int FrameOf(int fieldType);

  void cmdOK_Click();
  void cmdBrowse_Click();

  int shownFrame() const { return shownFrame_; }
  QFrame* frameType(int k) const { return frames_[k]; }
  QLineEdit* txtName() const { return txtName_; }
  QLineEdit* txtTemplate() const { return txtTemplate_; }
  QLineEdit* txtTextFile() const { return txtTextFile_; }
  QLineEdit* txtCnStr() const { return txtCnStr_; }
  QLineEdit* txtDB() const { return txtDB_; }
  QLineEdit* txtTable() const { return txtTable_; }
  QCheckBox* ckCycle() const { return ckCycle_; }
  QCheckBox* ckDispName() const { return ckDispName_; }
  QPushButton* cmdOK() const { return cmdOK_; }
  QPushButton* cmdCancel() const { return cmdCancel_; }

 private:
  void Load();

  fieldInfo& node_;
  common::FileDialogs& dialogs_;
  std::unique_ptr<Ui::editFrm> ui_;
  int shownFrame_ = 0;
  std::array<QFrame*, 4> frames_{};
  QLineEdit* txtName_;
  QLineEdit* txtTemplate_;
  QLineEdit* txtTextFile_;
  QLineEdit* txtCnStr_;
  QLineEdit* txtDB_;
  QLineEdit* txtTable_;
  QCheckBox* ckCycle_;
  QCheckBox* ckDispName_;
  QPushButton* cmdOK_;
  QPushButton* cmdCancel_;
};

}  // namespace frontleaf
