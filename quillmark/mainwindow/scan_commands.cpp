// The Scan menu and the Index menu's Undo Changes: each entry runs the
// engine's step through Command(), so an error the step leaves unhandled
// goes to the error box and a recognition being waited for ignores it.

#include <QAction>
#include <QKeySequence>

#include "platform/scan/scanner.h"
#include "platform/scan/widgets/scanner_dialogs.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/engine/intake/scanning.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/main_window.h"
#include "quillmark/mainwindow/viewer_support.h"
#include "quillmark/release/scan_this_file.h"
#include "ui_main_window.h"

namespace quillmark {

void frmQuillmark::BuildScanCommands() {
  ui_->mUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  // Only a database record without an image file asks for it (Data1).
  SetControlEnabled(ui_->mScanThisFile, false);
  ChooseScanner = [this](const QString& current) { return platform::scan::ChooseScanner(current, this); };

  using Member = void (frmQuillmark::*)();
  const struct {
    QAction* action;
    const char* label;
    Member command;
  } entries[] = {
      {ui_->mSelect, "mSelect_Click", &frmQuillmark::mSelect_Click},
      {ui_->mSettings, "mSettings_Click", &frmQuillmark::mSettings_Click},
      {ui_->mScanMore, "mScanMore_Click", &frmQuillmark::mScanMore_Click},
      {ui_->mDuplex, "mDuplex_Click", &frmQuillmark::mDuplex_Click},
      {ui_->mAcquire, "mAcquire_Click", &frmQuillmark::mAcquire_Click},
      {ui_->mScanThisFile, "mScanThisFile_Click", &frmQuillmark::mScanThisFile_Click},
      {ui_->mScanAdd, "mScanAdd_Click", &frmQuillmark::mScanAdd_Click},
      {ui_->mRescan, "mRescan_Click", &frmQuillmark::mRescan_Click},
      {ui_->mUndo, "mUndo_Click", &frmQuillmark::mUndo_Click},
  };
  for (const auto& e : entries)
    connect(e.action, &QAction::triggered, this, [this, label = e.label, command = e.command] {
      Command(label, [this, command] { (this->*command)(); });
      // A check mark the menu flipped by itself follows the job again, also
      // when the click was ignored or failed.
      ShowJobChecks();
    });
}

void frmQuillmark::mSelect_Click() {
  platform::scan::Scanner& scanner = qm_.services.scanner();
  if (const std::optional<QString> device = ChooseScanner(scanner.SelectedDevice())) scanner.SelectDevice(*device);
}

void frmQuillmark::mSettings_Click() {
  ToggleScanSettings(qm_);
}

void frmQuillmark::mScanMore_Click() {
  ToggleScanMore(qm_);
}

void frmQuillmark::mDuplex_Click() {
  ToggleDuplex(qm_);
}

void frmQuillmark::mAcquire_Click() {
  ScanToInputFolder(qm_);
}

void frmQuillmark::mScanThisFile_Click() {
  ScanThisFile(qm_);
}

void frmQuillmark::mScanAdd_Click() {
  AddPagesToBatch(qm_);
}

void frmQuillmark::mRescan_Click() {
  if (ui_->mRescan->isEnabled()) RescanPage(qm_);
}

void frmQuillmark::mUndo_Click() {
  quillmark::mUndo_Click(qm_);
  frmIndex_->ShowModel();
}

}  // namespace quillmark
