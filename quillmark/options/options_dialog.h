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
class DatabaseTab;
class DbFieldRows;
class IndexTab;
class ZonesTab;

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

  // The field table as the Index page shows it, for the pages that list or
  // map fields. The Logging page sets UpdateLogListsHook to its rebuild of
  // the log and imprint field lists; the field count and the type
  // validation call it with keep = true.
  std::function<void(bool keep)> UpdateLogListsHook;
  void SetDefaultField();
  void SetAuditField();
  // The field a list label names; throws QmError for a label whose number
  // part is no number.
  qint16 GetField(const QString& label) const;
  void UpdateOCRFieldList();
  // The type text of a created Index row (rows beyond the count included).
  QString FieldTypeText(int row) const;
  // The type each field row shows, fields 0 to MaxFieldIndex.
  QStringList FieldTypeTexts() const;
  // The name box's text of a created Index row.
  QString FieldNameText(int row) const;
  int CreatedFieldRows() const;
  // The data source box's text, or the draft's source without that page.
  QString DbSourceText() const;

  // The scale at which the dialog draws its twips.
  double PixelsPerTwip() const { return LayoutScale(); }

  QuillmarkState& State() { return qm_; }
  const OptionsDraft& Draft() const { return draft_; }
  OptionsDraft& Draft() { return draft_; }

  BatchTab& Batch() { return *batch_; }
  AdvancedTab& Advanced() { return *advanced_; }
  DatabaseTab& Database() { return *database_; }
  BarcodeTab& Barcode() { return *barcode_; }
  ImprintTab& Imprint() { return *imprint_; }
  LoggingTab& Logging() { return *logging_; }
  IndexTab& Index() { return *index_; }
  ZonesTab& Zones() { return *zones_; }
  // The Database page's field rows: the field count makes them; the
  // Database page places the block on its page.
  DbFieldRows& DbRows() { return *dbRows_; }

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
  DatabaseTab* database_ = nullptr;
  BarcodeTab* barcode_ = nullptr;
  ImprintTab* imprint_ = nullptr;
  LoggingTab* logging_ = nullptr;
  IndexTab* index_ = nullptr;
  ZonesTab* zones_ = nullptr;
  DbFieldRows* dbRows_ = nullptr;
  std::vector<OptionsTab*> tabs_;  // the built pages, in tab order
};

// Shows the dialog modally over `parent` and returns when it is closed.
void RunOptionsDialog(QuillmarkState& qm, QWidget* parent);

}  // namespace quillmark
