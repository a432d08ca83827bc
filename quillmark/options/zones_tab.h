#pragma once
// The Zones & OCR page: one field's zone and recognition settings at a time,
// chosen in "Field to Edit" and kept for every field in the dialog's zone
// buffer, and the job-wide zone and full-page switches.

#include <QWidget>

#include "quillmark/options/options_rules.h"
#include "quillmark/options/options_tab.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quillmark {

class frmOptions;

class ZonesTab : public QWidget, public OptionsTab {
  Q_OBJECT

 public:
  explicit ZonesTab(frmOptions& form, QWidget* parent = nullptr);
  ~ZonesTab() override;

  void Load(LoadStep step, const OptionsDraft& draft) override;
  void Store(StoreStep step, OptionsDraft& draft) override;
  std::optional<bool> SwitchState(Switch which) const override;
  void SwitchOff(Switch which) override;

  // Rebuilds "Field to Edit" from the name boxes and shows field 1.
  void UpdateOCRFieldList();
  // The field switch (click of cboOCRField).
  void cboOCRField_Click();
  void CoordinateValidate(QWidget* box);
  void cmdSetDictionary_Click();
  void cmdEditDict_Click();
  void cmdOCRHelp_Click();

 private:
  ZoneEntry EntryFromControls() const;
  void ShowEntry(const ZoneEntry& entry);
  void EnableForType(const QString& type);

  void BuildControls();

  frmOptions& form_;
  QComboBox* cboOCRField_ = nullptr;
  QLineEdit* txtOCRX_ = nullptr;
  QLineEdit* txtOCRY_ = nullptr;
  QLineEdit* txtOCRW_ = nullptr;
  QLineEdit* txtOCRH_ = nullptr;
  QCheckBox* chkOCRSpace_ = nullptr;
  QLabel* lblOCRDict_ = nullptr;
  QLineEdit* txtOCRDict_ = nullptr;
  QPushButton* cmdSetDictionary_ = nullptr;
  QPushButton* cmdEditDict_ = nullptr;
  QLabel* lblOCRInterval_ = nullptr;
  QComboBox* cboOCRInterval_ = nullptr;
  QLabel* lblOCRCase_ = nullptr;
  QComboBox* cboOCRCase_ = nullptr;
  QCheckBox* chkOCRUseFullPage_ = nullptr;
  QCheckBox* chkADVStripBefore_ = nullptr;
  QCheckBox* chkADVStripAfter_ = nullptr;
  QCheckBox* chkOCRPage_ = nullptr;
  QCheckBox* chkADVAppend_ = nullptr;
  QCheckBox* chkOCRBR_ = nullptr;
  QCheckBox* chkOCR_ = nullptr;
  QPushButton* cmdOCRHelp_ = nullptr;
};

}  // namespace quillmark
