#pragma once
// The Index page: the field count, every field's type, name, template and
// switches, and the job's default, audit, autonumber and display settings.
// Its field count also makes the Database page's rows and sizes the zone
// buffer of the Zones & OCR page.

#include <QWidget>
#include <functional>
#include <map>

#include "quillmark/options/field_rows.h"
#include "quillmark/options/options_rules.h"
#include "quillmark/options/options_tab.h"
#include "quillmark/windows/match_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace quillmark {

class frmOptions;

class IndexTab : public QWidget, public OptionsTab {
  Q_OBJECT

 public:
  explicit IndexTab(frmOptions& form, QWidget* parent = nullptr);
  ~IndexTab() override;

  void Load(LoadStep step, const OptionsDraft& draft) override;
  bool Check(CheckStep step) override;
  void Store(StoreStep step, OptionsDraft& draft) override;
  std::optional<bool> SwitchState(Switch which) const override;

  // The field count (Validate of txtMaxFields); the opening and OK run it too.
  void txtMaxFields_Validate();
  void VScroll1_Change();
  void cboIndexType_Validate(int row);
  void SetDefaultField();
  void SetAuditField();
  void cmdEditLists_Click();
  void cmdAutofill_Click();

  // Whether the last apply's field checks reached the last field (the
  // Numbers rule and Autonumber's last character end them early).
  bool FieldChecksRanToEnd() const { return fieldChecksRanToEnd_; }
  // The type text of created row i.
  QString FieldTypeText(int row) const;
  // The type texts of fields 0 to MaxFieldIndex.
  QStringList FieldTypes() const;

  IndexFieldRows& Rows() { return *rows_; }
  QLineEdit* txtMaxFields() const { return txtMaxFields_; }
  QComboBox* cboIndexDefault() const { return cboIndexDefault_; }
  QComboBox* cboAuditField() const { return cboAuditField_; }

  // Shows the auto-fill settings dialog modally; a test replaces it.
  std::function<void(const MatchOpener&)> ShowMatchDialog;
  // Whether a list file exists; a test may replace it.
  std::function<bool(const QString&)> FileExists;

 private:
  void BuildControls();
  qint16 MaxFieldIndex() const;

  frmOptions& form_;
  IndexFieldRows* rows_ = nullptr;
  QLineEdit* txtMaxFields_ = nullptr;
  QLineEdit* txtDisplayFields_ = nullptr;
  QComboBox* cboIndexDefault_ = nullptr;
  QComboBox* cboAuditField_ = nullptr;
  QComboBox* cboAutoIncrement_ = nullptr;
  QCheckBox* chkPreIndex_ = nullptr;
  QPushButton* cmdEditLists_ = nullptr;
  QPushButton* cmdAutofill_ = nullptr;
  // Zone entries a lower count dropped, back with their rows when it rises.
  std::map<int, ZoneEntry> zonesKeptAside_;
  // The stored selections, kept while the lists are empty at opening.
  qint16 loadedDefaultField_ = 0;
  qint16 loadedAuditField_ = -1;
  bool fieldChecksRanToEnd_ = false;
};

}  // namespace quillmark
