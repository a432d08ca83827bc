/*
 * Moves the Advanced page's widgets to and from the options draft and answers its buttons and
 * leave checks. Load and Store are called once per step and touch just the widgets that belong to
 * that step, so the temp folder and the separator travel apart from the other settings. Between
 * the two, the widgets hold the edited values and the draft is not written. Checks that involve
 * other pages go through the form, which also supplies the folder browser and the editor.
 */
#include "quillmark/options/advanced_tab.h"

#include <QDir>

#include "common/file_tools.h"
#include "quillmark/engine/names/strip_characters.h"
#include "quillmark/options/leave_handler.h"
#include "quillmark/options/options_dialog.h"
#include "ui_advanced_tab.h"

namespace quillmark {

AdvancedTab::AdvancedTab(frmOptions& form, QWidget* parent)
    : QWidget(parent), form_(form), ui_(std::make_unique<Ui::AdvancedTab>()) {
  ui_->setupUi(this);
  connect(ui_->chkADVDisplay, &QCheckBox::toggled, this, &AdvancedTab::chkADVDisplay_Click);
  connect(ui_->cmdSetTemp, &QPushButton::clicked, this, &AdvancedTab::cmdSetTemp_Click);
  connect(ui_->cmdSetTrainingFile, &QPushButton::clicked, this, &AdvancedTab::cmdSetTrainingFile_Click);
  connect(ui_->cmdEditINI, &QPushButton::clicked, this, &AdvancedTab::cmdEditINI_Click);
  connect(ui_->cmdAuditReasons, &QPushButton::clicked, this, &AdvancedTab::cmdAuditReasons_Click);
  OnLeave(ui_->txtIndexSeparator, [this] { txtIndexSeparator_Validate(); });
  OnLeave(ui_->txtTempFolder, [this] { txtTempFolder_Validate(); });
}

AdvancedTab::~AdvancedTab() = default;

// Draft values reach the page in three steps; in the remaining steps the widgets stay as they are.
void AdvancedTab::Load(LoadStep step, const OptionsDraft& draft) {
  const JobSettings& job = draft.job;
  switch (step) {
    case LoadStep::Settings: ui_->txtTempFolder->setText(job.TempFolder); break;
    case LoadStep::IndexLists: ui_->txtIndexSeparator->setText(job.FilenameSeparator); break;
    case LoadStep::Advanced:
      // A change of state here fires toggled, so chkADVDisplay_Click runs during loading too; it
      // acts only if the box ends up unchecked while both Imprint and PreIndex are checked.
      ui_->chkADVDisplay->setChecked(job.DisplayWhileProcessing);
      ui_->chkADVForce->setChecked(job.ForceValuesInList);
      ui_->chkADVAutoSkip->setChecked(job.SkipBlankAutonumber);
      ui_->chkADVZoom->setChecked(job.DisableZoomLocking);
      ui_->chkADVSkipInsert->setChecked(job.SkipDbInsertOnAppend);
      ui_->chkADVComma->setChecked(job.IgnoreCommasInList);
      ui_->txtADVDateChar->setText(job.SqlDateChar);
      ui_->txtFileTypes->setText(job.FileTypesToProcess);
      ui_->txtADVFullText->setText(job.DbFullTextColumn);
      ui_->txtADVPageCount->setText(job.DbPageCountColumn);
      ui_->txtADVTrain->setText(job.OcrTrainingFile);
      break;
    default: break;
  }
}

// The temp folder and the separator are written in the BatchSettings step and the rest in the
// Advanced step, so a draft that has had just one of them is half updated.
void AdvancedTab::Store(StoreStep step, OptionsDraft& draft) {
  JobSettings& job = draft.job;
  if (step == StoreStep::BatchSettings) {
    job.TempFolder = ui_->txtTempFolder->text();
    job.FilenameSeparator = ui_->txtIndexSeparator->text();
  } else if (step == StoreStep::Advanced) {
    job.DisplayWhileProcessing = ui_->chkADVDisplay->isChecked();
    job.IgnoreCommasInList = ui_->chkADVComma->isChecked();
    job.ForceValuesInList = ui_->chkADVForce->isChecked();
    job.SkipBlankAutonumber = ui_->chkADVAutoSkip->isChecked();
    job.DisableZoomLocking = ui_->chkADVZoom->isChecked();
    // The View menu's check is the same setting, and it is what a job save writes.
    job.mEnableFieldZoom = !job.DisableZoomLocking;
    job.SqlDateChar = ui_->txtADVDateChar->text();
    job.DbFullTextColumn = ui_->txtADVFullText->text();
    job.DbPageCountColumn = ui_->txtADVPageCount->text();
    job.OcrTrainingFile = ui_->txtADVTrain->text();
    job.FileTypesToProcess = ui_->txtFileTypes->text();
    job.SkipDbInsertOnAppend = ui_->chkADVSkipInsert->isChecked();
  }
}

// Refuses to leave the box unchecked while Imprint and PreIndex are both on. Checking it again
// fires toggled once more, and that nested call returns at the first test, so the message appears
// once.
void AdvancedTab::chkADVDisplay_Click() {
  if (ui_->chkADVDisplay->isChecked()) return;
  if (!form_.SwitchChecked(Switch::Imprint) || !form_.SwitchChecked(Switch::PreIndex)) return;
  form_.State().services.prompter().Message(
      QStringLiteral("Display Images While Processing must be enabled when using the Imprint feature with "
                     "Pre-Indexed batches."),
      QStringLiteral("Quillmark"), common::MsgButtons::OK, common::MsgIcon::Information);
  ui_->chkADVDisplay->setChecked(true);
}

// The stripped text goes back into the box, so the user sees it and Store reads it from there.
void AdvancedTab::txtIndexSeparator_Validate() {
  ui_->txtIndexSeparator->setText(StripFileCharacters(form_.State(), -1, ui_->txtIndexSeparator->text(), true));
}

// The Batch page's input and output boxes call the same form check when they are left.
void AdvancedTab::txtTempFolder_Validate() {
  form_.checkBatchDirectories();
}

void AdvancedTab::cmdSetTemp_Click() {
  ui_->txtTempFolder->setText(form_.BrowseFolder(ui_->txtTempFolder->text()));
}

void AdvancedTab::cmdSetTrainingFile_Click() {
  common::FileDialogRequest request;
  request.title = QStringLiteral("Select an OCR Training File");
  request.filter = QStringLiteral("OCR Training Files (*.traineddata *.trn)|*.traineddata;*.trn|All Files (*)|*");
  request.filterIndex = 1;
  const QString current = ui_->txtADVTrain->text();
  const QString folder = common::GetFolderPart(current);
  // The dialog starts in the current file's folder only when the box holds a full path and that
  // folder exists. A bare name such as eng.traineddata leaves initialFolder unset.
  if (common::IsFullPath(current) && !folder.isEmpty() && QDir(folder).exists()) request.initialFolder = folder;
  const std::optional<QString> chosen = form_.State().services.dialogs().GetOpenFileName(request);
  // A cancelled dialog or an empty choice keeps the present training file.
  if (chosen && !chosen->isEmpty()) ui_->txtADVTrain->setText(*chosen);
}

// The restart notice is given before the file is opened.
void AdvancedTab::cmdEditINI_Click() {
  form_.State().services.prompter().Message(QStringLiteral("You must restart Quillmark for changes to take effect."),
                                            QStringLiteral("Edit INI Settings"), common::MsgButtons::OK,
                                            common::MsgIcon::Information);
  form_.OpenInEditor(common::FindFileNoCase(form_.State().ProgramFolder, QStringLiteral("Quillmark.ini")));
}

void AdvancedTab::cmdAuditReasons_Click() {
  form_.OpenInEditor(common::FindFileNoCase(form_.State().ProgramFolder, QStringLiteral("auditreasons.txt")));
}

// The toggled signal this may fire is harmless: chkADVDisplay_Click returns at once for a checked
// box.
void AdvancedTab::CheckDisplaySwitch() {
  ui_->chkADVDisplay->setChecked(true);
}

QString AdvancedTab::TempFolder() const {
  return ui_->txtTempFolder->text();
}

// Writing only a differing text spares the box a needless change signal.
void AdvancedTab::SetTempFolder(const QString& folder) {
  if (ui_->txtTempFolder->text() != folder) ui_->txtTempFolder->setText(folder);
}

}  // namespace quillmark
