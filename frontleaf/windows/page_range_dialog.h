#pragma once
// "Enter Page Range": which pages of the open sheet to print. An accepted
// range lands in the main window's beginPage and endPage; a cancelled dialog
// leaves them as they were.

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "common/prompter.h"
#include "frontleaf/engine/sheet_data.h"

namespace frontleaf {

class frmPrintRange : public QDialog {
 public:
  frmPrintRange(const csData& sheet, int& beginPageOut, int& endPageOut, common::Prompter& prompter,
                QWidget* parent = nullptr);

  QLineEdit* beginPage() const { return beginPage_; }
  QLineEdit* endPage() const { return endPage_; }
  QPushButton* cmdPrint() const { return cmdPrint_; }
  QPushButton* CancelButton() const { return cancel_; }

  void cmdPrint_Click();

 private:
  const csData& sheet_;
  int& beginOut_;
  int& endOut_;
  common::Prompter& prompter_;
  QLineEdit* beginPage_;
  QLineEdit* endPage_;
  QPushButton* cmdPrint_;
  QPushButton* cancel_;
};

}  // namespace frontleaf
