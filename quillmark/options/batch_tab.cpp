/*
 * Moves the Batch page's folders, switches, limits and commands between the widgets and the
 * options draft, step by step, and keeps dependent controls in line with each other. The input
 * source list and the scan-first box mirror one another, and the file type decides whether
 * multi-page output can be chosen. Folder boxes are checked by the form, which covers several
 * boxes in one call; the log folder is only trimmed here. Rotations are stored in a step of their
 * own, after which the draft holds the values parsed from their texts.
 */
#include "quillmark/options/batch_tab.h"

#include "quillmark/options/leave_handler.h"
#include "quillmark/options/options_dialog.h"
#include "ui_batch_tab.h"

namespace quillmark {

namespace {

// Positions in the cboInputSource list, so the list's order has to match them.
constexpr int kScanner = 0;
constexpr int kFolder = 1;

}  // namespace

BatchTab::BatchTab(frmOptions& form, QWidget* parent)
    : QWidget(parent), form_(form), ui_(std::make_unique<Ui::BatchTab>()) {
  ui_->setupUi(this);
  connect(ui_->cmdSetInput, &QPushButton::clicked, this, &BatchTab::cmdSetInput_Click);
  connect(ui_->cmdSetOutput, &QPushButton::clicked, this, &BatchTab::cmdSetOutput_Click);
  connect(ui_->cmdSetLog, &QPushButton::clicked, this, &BatchTab::cmdSetLog_Click);
  connect(ui_->cmdSetPreProc, &QPushButton::clicked, this, &BatchTab::cmdSetPreProc_Click);
  connect(ui_->cmdSetExecute, &QPushButton::clicked, this, &BatchTab::cmdSetExecute_Click);
  // The activated signal reports only the user's own choices, so code that sets this list has to
  // call the handler itself, as chkScanFirst_Validate does.
  connect(ui_->cboInputSource, &QComboBox::activated, this, &BatchTab::cboInputSource_Click);
  // A list's click also follows a choice made by the program, as when loading.
  connect(ui_->cboFileType, &QComboBox::currentIndexChanged, this, &BatchTab::cboFileType_Click);
  OnLeave(ui_->txtInputFolder, [this] { txtInputFolder_Validate(); });
  OnLeave(ui_->txtOutputFolder, [this] { txtOutputFolder_Validate(); });
  OnLeave(ui_->txtLogFolder, [this] { txtLogFolder_Validate(); });
  OnLeave(ui_->chkAppend, [this] { chkAppend_Validate(); });
}

BatchTab::~BatchTab() = default;

void BatchTab::Load(LoadStep step, const OptionsDraft& draft) {
  const JobSettings& job = draft.job;
  switch (step) {
    case LoadStep::Settings:
      ui_->txtInputFolder->setText(job.InputFolder);
      ui_->txtOutputFolder->setText(job.OutputFolder);
      ui_->txtLogFolder->setText(job.LogFolder);
      ui_->chkOriginals->setChecked(job.KeepOriginals);
      ui_->chkRecurse->setChecked(job.ProcessSubfolders);
      ui_->chkScanFirst->setChecked(job.ScanBeforeProcessing);
      ui_->chkAppend->setChecked(job.OutputMultiPage);
      ui_->chkDeskew->setChecked(job.Deskew);
      ui_->chkDespeckle->setChecked(job.Despeckle);
      ui_->chkAutoSave->setChecked(job.ResaveConfigAfterBatch);
      ui_->chkSplitInput->setChecked(job.SplitMultiPageInput);
      ui_->txtBlankPage->setText(QString::number(job.BlankPageMaxBytes));
      ui_->txtFilePages->setText(QString::number(job.MaxPagesPerOutputFile));
      ui_->txtBatchPages->setText(QString::number(job.MaxFilesPerJob));
      // A type the list does not hold leaves it without a selection.
      ui_->cboFileType->setCurrentIndex(ui_->cboFileType->findText(job.OutputFileType));
      // Setting the index emits nothing when it does not change, so the handler is called
      // directly. It has to come after chkAppend is loaded, or a JPG job could end up with that
      // box checked.
      cboFileType_Click();
      ui_->cboRotateEven->setEditText(RotationText(job.RotateEvenPages));
      ui_->cboRotateOdd->setEditText(RotationText(job.RotateOddPages));
      ui_->txtExecute->setText(job.PostProcessCommand);
      ui_->txtPreProc->setText(job.PreProcessCommand);
      break;
    case LoadStep::DbModeControls:
      if (IsUpdateOrRetrieve(job.DbMode)) EnableDbModeControls(false);
      break;
    case LoadStep::LeaveChecks:
      // Runs the checks as if the user had left each box in turn, so the form's folder check runs
      // three times: for the input, output and temp folders.
      txtInputFolder_Validate();
      txtOutputFolder_Validate();
      form_.checkBatchDirectories();  // the temp folder box's leave check
      txtLogFolder_Validate();
      break;
    // Brings the source list and the controls that depend on it in line with the loaded scan-first
    // box.
    case LoadStep::Show: chkScanFirst_Validate(); break;
    default: break;
  }
}

void BatchTab::Store(StoreStep step, OptionsDraft& draft) {
  JobSettings& job = draft.job;
  if (step == StoreStep::BatchSettings) {
    job.InputFolder = ui_->txtInputFolder->text();
    job.OutputFolder = ui_->txtOutputFolder->text();
    job.LogFolder = ui_->txtLogFolder->text();
    job.KeepOriginals = ui_->chkOriginals->isChecked();
    job.ProcessSubfolders = ui_->chkRecurse->isChecked();
    // A list without a selection keeps the stored type instead of an empty one.
    const bool typeChosen = ui_->cboFileType->currentIndex() >= 0;
    // The PDF flag and the type name further down are both written under typeChosen, so they
    // cannot come to disagree when nothing is selected.
    if (typeChosen) job.OutputIsPdf = ui_->cboFileType->currentText() == QLatin1String("PDF");
    job.ScanBeforeProcessing = ui_->chkScanFirst->isChecked();
    job.OutputMultiPage = ui_->chkAppend->isChecked();
    job.Deskew = ui_->chkDeskew->isChecked();
    job.Despeckle = ui_->chkDespeckle->isChecked();
    job.ResaveConfigAfterBatch = ui_->chkAutoSave->isChecked();
    job.BlankPageMaxBytes = ToInt32(ui_->txtBlankPage->text());
    if (typeChosen) job.OutputFileType = ui_->cboFileType->currentText();
    // The two page and file limits are 16-bit values, while the blank page size above is 32-bit.
    job.MaxPagesPerOutputFile = ToInt16(ui_->txtFilePages->text());
    job.MaxFilesPerJob = ToInt16(ui_->txtBatchPages->text());
    job.PostProcessCommand = ui_->txtExecute->text();
    job.PreProcessCommand = ui_->txtPreProc->text();
    job.SplitMultiPageInput = ui_->chkSplitInput->isChecked();
  } else if (step == StoreStep::Rotations) {
    job.RotateEvenPages = RotationFromText(ui_->cboRotateEven->currentText());
    job.RotateOddPages = RotationFromText(ui_->cboRotateOdd->currentText());
  }
}

// An empty result means that the switch is not on this page, which differs from a switch that is
// off.
std::optional<bool> BatchTab::SwitchState(Switch which) const {
  if (which == Switch::MultiPage) return ui_->chkAppend->isChecked();
  return std::nullopt;
}

void BatchTab::SwitchOff(Switch which) {
  if (which == Switch::MultiPage) ui_->chkAppend->setChecked(false);
}

void BatchTab::cmdSetInput_Click() {
  ui_->txtInputFolder->setText(form_.BrowseFolder(ui_->txtInputFolder->text()));
}
void BatchTab::cmdSetOutput_Click() {
  ui_->txtOutputFolder->setText(form_.BrowseFolder(ui_->txtOutputFolder->text()));
}
void BatchTab::cmdSetLog_Click() {
  ui_->txtLogFolder->setText(form_.BrowseFolder(ui_->txtLogFolder->text()));
}
void BatchTab::cmdSetPreProc_Click() {
  ui_->txtPreProc->setText(PickProgram(ui_->txtPreProc->text()));
}
void BatchTab::cmdSetExecute_Click() {
  ui_->txtExecute->setText(PickProgram(ui_->txtExecute->text()));
}

// Returns the text the box should hold. A cancelled or empty choice gives back the current text,
// so the callers can set the result without testing it.
QString BatchTab::PickProgram(const QString& current) {
  common::FileDialogRequest request;
  request.title = QStringLiteral("Select a Program to Execute");
  request.filter = QStringLiteral("Programs (*)|*|Scripts (*.sh)|*.sh|All Files (*)|*");
  request.filterIndex = 1;
  const std::optional<QString> chosen = form_.State().services.dialogs().GetOpenFileName(request);
  if (!chosen || chosen->isEmpty()) return current;
  return ProgramCommandText(*chosen);
}

void BatchTab::txtInputFolder_Validate() {
  form_.checkBatchDirectories();
}
void BatchTab::txtOutputFolder_Validate() {
  form_.checkBatchDirectories();
}
// Unlike the input and output boxes, this one does not go through the form's check.
void BatchTab::txtLogFolder_Validate() {
  ui_->txtLogFolder->setText(TrimTrailingSeparator(ui_->txtLogFolder->text()));
}

// Scanning has no input files to keep or split, so choosing the scanner unchecks chkOriginals and
// disables both boxes. Going back to the folder enables them, but chkOriginals stays unchecked
// until the user checks it.
void BatchTab::cboInputSource_Click() {
  const bool scanner = ui_->cboInputSource->currentIndex() == kScanner;
  ui_->chkScanFirst->setChecked(scanner);
  if (scanner) ui_->chkOriginals->setChecked(false);
  ui_->chkOriginals->setEnabled(!scanner);
  ui_->chkSplitInput->setEnabled(!scanner);
}

// Works in the opposite direction to cboInputSource_Click: here the box decides the list's
// position. The handler then sets the box to the value it already has, so the two do not chase
// each other.
void BatchTab::chkScanFirst_Validate() {
  const bool scan = ui_->chkScanFirst->isChecked();
  ui_->cboInputSource->setCurrentIndex(scan ? kScanner : kFolder);
  cboInputSource_Click();
  ui_->chkOriginals->setEnabled(!scan);
  ui_->chkSplitInput->setEnabled(!scan);
}

// JPG output cannot be multi-page, so the box is cleared and locked. Another type unlocks it
// without restoring the earlier check.
void BatchTab::cboFileType_Click() {
  const bool jpg = ui_->cboFileType->currentText() == QLatin1String("JPG");
  if (jpg) ui_->chkAppend->setChecked(false);
  ui_->chkAppend->setEnabled(!jpg);
}

// Without multi-page output the limit on pages per file is reset to 0; checking the box again does
// not bring the old number back.
void BatchTab::chkAppend_Validate() {
  if (!ui_->chkAppend->isChecked()) ui_->txtFilePages->setText(QStringLiteral("0"));
}

// The third folder has no box on this page, so it is returned empty, and SetFolders writes back
// just the other three.
FolderBoxes BatchTab::Folders() const {
  return FolderBoxes{ui_->txtInputFolder->text(), ui_->txtOutputFolder->text(), QString(), ui_->txtLogFolder->text()};
}

void BatchTab::SetFolders(const FolderBoxes& boxes) {
  // Setting a QLineEdit's text moves its cursor and clears its undo history, so a box whose text
  // already matches is left alone.
  const auto put = [](QLineEdit* box, const QString& text) {
    if (box->text() != text) box->setText(text);
  };
  put(ui_->txtInputFolder, boxes.input);
  put(ui_->txtOutputFolder, boxes.output);
  put(ui_->txtLogFolder, boxes.log);
}

// Enable only unlocks the box and does not check it again; an effect other than these two changes
// nothing.
void BatchTab::ApplyOriginalsEffect(OriginalsEffect effect) {
  if (effect == OriginalsEffect::UncheckAndDisable) {
    ui_->chkOriginals->setChecked(false);
    ui_->chkOriginals->setEnabled(false);
  } else if (effect == OriginalsEffect::Enable) {
    ui_->chkOriginals->setEnabled(true);
  }
}

// The input source and file type handlers also enable or disable some of these controls, so
// whichever runs last decides. The list names QWidget pointers explicitly because the controls are
// of different classes.
void BatchTab::EnableDbModeControls(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{ui_->chkOriginals, ui_->chkSplitInput, ui_->chkAppend,
                                                          ui_->chkScanFirst, ui_->txtBlankPage, ui_->txtFilePages})
    control->setEnabled(enabled);
}

}  // namespace quillmark
