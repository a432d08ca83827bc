#pragma once
// The Imprint page: the text stamped on output images, where it goes and
// what it is made of. Its field list is filled with the log field lists of
// the Logging page, since all three follow the field types.

#include <QWidget>
#include <memory>

#include "quillmark/options/options_tab.h"

namespace Ui {
class ImprintTab;
}

namespace quillmark {

class frmOptions;

class ImprintTab : public QWidget, public OptionsTab {
  Q_OBJECT

 public:
  explicit ImprintTab(frmOptions& form, QWidget* parent = nullptr);
  ~ImprintTab() override;

  void Load(LoadStep step, const OptionsDraft& draft) override;
  void Store(StoreStep step, OptionsDraft& draft) override;
  std::optional<bool> SwitchState(Switch which) const override;
  void SwitchOff(Switch which) override;

  void chkImprint_Click();
  void txtImprintX_Validate();
  void txtImprintY_Validate();
  void txtImprintFont_Validate();
  void txtImprintPageLength_Validate();

  // The imprint field list: its entries and the selected one (-1 none).
  int FieldEntry() const;
  void SetFieldList(const QStringList& labels, int entry);

 private:
  frmOptions& form_;
  std::unique_ptr<Ui::ImprintTab> ui_;
};

}  // namespace quillmark
