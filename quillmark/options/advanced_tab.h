#pragma once
// The Advanced page: switches and names that change behaviour in several
// places, the temp folder, the OCR training file, and the two hand-edited
// files (the program's settings and the audit reasons) opened in the user's
// editor.

#include <QWidget>
#include <memory>

#include "quillmark/options/options_tab.h"

namespace Ui {
class AdvancedTab;
}

namespace quillmark {

class frmOptions;

class AdvancedTab : public QWidget, public OptionsTab {
  Q_OBJECT

 public:
  explicit AdvancedTab(frmOptions& form, QWidget* parent = nullptr);
  ~AdvancedTab() override;

  void Load(LoadStep step, const OptionsDraft& draft) override;
  void Store(StoreStep step, OptionsDraft& draft) override;

  void chkADVDisplay_Click();
  void txtIndexSeparator_Validate();
  void txtTempFolder_Validate();
  void cmdSetTemp_Click();
  void cmdSetTrainingFile_Click();
  void cmdEditINI_Click();
  void cmdAuditReasons_Click();

  // Imprinting switched on for a pre-indexed batch checks the display
  // switch, without a message.
  void CheckDisplaySwitch();

  QString TempFolder() const;
  void SetTempFolder(const QString& folder);

 private:
  frmOptions& form_;
  std::unique_ptr<Ui::AdvancedTab> ui_;
};

}  // namespace quillmark
