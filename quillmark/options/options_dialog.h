#pragma once
// frmOptions: the modal editor of the job settings and the field table. It
// works on a draft of the job; Apply checks every page, stores them all into
// a copy of that draft and only then lets it replace the job, so a failed
// apply or a Cancel leaves the job as the last successful apply left it.
// Each page is an OptionsTab that the frame calls in the fixed orders of the
// opening and the apply; pages not built yet carry their settings through
// the draft unchanged.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/options/options_rules.h"
#include "quillmark/options/options_tab.h"

namespace Ui {
class frmOptions;
}

namespace quillmark {

class AdvancedTab;
class BarcodeTab;
class BatchTab;
class ImprintTab;
class LoggingTab;

class frmOptions : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog and runs its opening over a draft of the job.
  explicit frmOptions(QuillmarkState& qm, QWidget* parent = nullptr);
  ~frmOptions() override;

  // The dialog's own state while it is open.
  ZoneBuffer FieldZoneBuffer;  // zone attributes 10 to 20 of every field
  qint16 CurrentZoneField = -1;
  qint32 FirstRowTop = 0;
  qint32 FirstDbRowTop = 0;
  qint16 FieldIndexAtOpen = 0;
  bool SkipSameFolderPrompt = true;
  bool OfferAutoSave = true;
  bool ApplySucceeded = false;

  // Opens a file with the user's editor; ShellOpen unless a test scripts it.
  std::function<int(const QString&)> OpenInEditor;

  // Rebuilds the log and imprint field lists after the field types or the
  // field count changed (`keep`), or from the draft (not `keep`).
  void UpdateLogLists(bool keep);
  // The type each field row shows, field 0 first.
  QStringList FieldTypeTexts() const;

  void cmdApply_Click();
  void cmdOK_Click();
  void cmdCancel_Click();

  // Rules shared by the pages.
  bool checkBatchDirectories();
  QString BrowseFolder(const QString& current);
  // The six batch controls the Update and Retrieve modes do not use.
  void EnableBatchControlsForDbMode(const QString& dbMode);
  // A switch as its page shows it, or as the draft holds it while that
  // page is not built.
  bool SwitchChecked(OptionsTab::Switch which) const;
  // The database mode list's text, or the draft's mode without that page.
  QString DbModeListText() const;

  QuillmarkState& State() { return qm_; }
  const OptionsDraft& Draft() const { return draft_; }
  OptionsDraft& Draft() { return draft_; }

  BatchTab& Batch() { return *batch_; }
  AdvancedTab& Advanced() { return *advanced_; }
  BarcodeTab& Barcode() { return *barcode_; }
  ImprintTab& Imprint() { return *imprint_; }
  LoggingTab& Logging() { return *logging_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Form_Load();
  double LayoutScale() const;
  void PlaceControls();
  void LoadStep(OptionsTab::LoadStep step);
  void StoreAll(OptionsDraft& next);
  void SelectNextTab();

  QuillmarkState& qm_;
  OptionsDraft draft_;
  std::unique_ptr<Ui::frmOptions> ui_;
  BatchTab* batch_ = nullptr;
  AdvancedTab* advanced_ = nullptr;
  BarcodeTab* barcode_ = nullptr;
  ImprintTab* imprint_ = nullptr;
  LoggingTab* logging_ = nullptr;
  std::vector<OptionsTab*> tabs_;  // the built pages, in tab order
};

// Shows the dialog modally over `parent` and returns when it is closed.
void RunOptionsDialog(QuillmarkState& qm, QWidget* parent);

}  // namespace quillmark
