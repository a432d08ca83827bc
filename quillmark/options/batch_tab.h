#pragma once
// The Batch page: where a batch comes from and goes to, the commands around
// it, the output type and its page limits, and the clean-up of each page.

#include <QWidget>
#include <memory>

#include "quillmark/options/options_rules.h"
#include "quillmark/options/options_tab.h"

namespace Ui {
class BatchTab;
}

namespace quillmark {

class frmOptions;

class BatchTab : public QWidget, public OptionsTab {
  Q_OBJECT

 public:
  explicit BatchTab(frmOptions& form, QWidget* parent = nullptr);
  ~BatchTab() override;

  void Load(LoadStep step, const OptionsDraft& draft) override;
  void Store(StoreStep step, OptionsDraft& draft) override;
  std::optional<bool> SwitchState(Switch which) const override;
  void SwitchOff(Switch which) override;

  void cmdSetInput_Click();
  void cmdSetOutput_Click();
  void cmdSetLog_Click();
  void cmdSetPreProc_Click();
  void cmdSetExecute_Click();
  void txtInputFolder_Validate();
  void txtOutputFolder_Validate();
  void txtLogFolder_Validate();
  void cboInputSource_Click();
  void chkScanFirst_Validate();
  void cboFileType_Click();
  void chkAppend_Validate();

  // The input, output and log folder boxes (the temp folder is the
  // Advanced page's), and what the folder check did to them.
  FolderBoxes Folders() const;
  void SetFolders(const FolderBoxes& boxes);
  void ApplyOriginalsEffect(OriginalsEffect effect);
  void EnableDbModeControls(bool enabled);

 private:
  QString PickProgram(const QString& current);

  frmOptions& form_;
  std::unique_ptr<Ui::BatchTab> ui_;
};

}  // namespace quillmark
