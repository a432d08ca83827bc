#pragma once
// The Logging page: the logging switch, how the index, batch and audit log
// names are made (ID field, date interval, source), how index log lines are
// written, and the users who may log on. It also keeps the three field
// lists that name a field by its number, the imprint list among them.

#include <QWidget>
#include <memory>

#include "quillmark/options/log_rules.h"
#include "quillmark/options/options_tab.h"

class QComboBox;

namespace Ui {
class LoggingTab;
}

namespace quillmark {

class frmOptions;

class LoggingTab : public QWidget, public OptionsTab {
  Q_OBJECT

 public:
  explicit LoggingTab(frmOptions& form, QWidget* parent = nullptr);
  ~LoggingTab() override;

  void Load(LoadStep step, const OptionsDraft& draft) override;
  void Store(StoreStep step, OptionsDraft& draft) override;

  // Rebuilds the two ID lists and the imprint list from the field types.
  // With `keep` each keeps the field it shows; without, the lists show what
  // the draft holds.
  void UpdateLogLists(bool keep);
  void LogExamples();

  void cboLogIndexField_Validate();
  void cboLogBatchField_Validate();
  void cmdAddUser_Click();
  void cmdDeleteUser_Click();

 private:
  void CheckIdField(QComboBox* list);
  QStringList Users() const;

  frmOptions& form_;
  std::unique_ptr<Ui::LoggingTab> ui_;
  LogFieldList lists_;  // what the three field lists hold
};

}  // namespace quillmark
