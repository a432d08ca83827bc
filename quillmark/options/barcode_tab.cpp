/*
 * Shows a job's barcode settings and writes them back, with the list of types converted by the
 * barcode rules. The page loads in one step but stores in two: the FieldTypes step refreshes the
 * enabled box from the draft, and the Barcode step then writes the whole page.
 */
#include "quillmark/options/barcode_tab.h"

#include "quillmark/options/barcode_rules.h"
#include "quillmark/options/options_dialog.h"
#include "ui_barcode_tab.h"

namespace quillmark {

BarcodeTab::BarcodeTab(frmOptions&, QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::BarcodeTab>()) {
  ui_->setupUi(this);
}

BarcodeTab::~BarcodeTab() = default;

void BarcodeTab::Load(LoadStep step, const OptionsDraft& draft) {
  if (step != LoadStep::Settings) return;
  const JobSettings& job = draft.job;
  ui_->chkBC->setChecked(job.BarcodeEnabled);
  ui_->chkBCDelete->setChecked(job.DeleteBarcodePage);
  ui_->chkBCFly->setChecked(job.BarcodeWhileScanning);
  ui_->cboBCInterval->setCurrentIndex(job.BarcodePagesToProcess);
  // Emptied first, so that loading again does not list the types twice.
  ui_->lstBarcodeTypes->clear();
  ui_->lstBarcodeTypes->addItems(BarcodeTypeNames());
  // The result has one element per name just added, so each row has its own.
  const std::vector<bool> selected = SelectedBarcodeTypes(job.BarcodeTypeSelection);
  for (int k = 0; k < ui_->lstBarcodeTypes->count(); ++k)
    ui_->lstBarcodeTypes->item(k)->setSelected(selected[size_t(k)]);
}

void BarcodeTab::Store(StoreStep step, OptionsDraft& draft) {
  JobSettings& job = draft.job;
  if (step == StoreStep::FieldTypes) {
    // Without this refresh the Barcode step would write the box's older state over the draft's
    // value.
    ui_->chkBC->setChecked(job.BarcodeEnabled);  // the field types decide it
    return;
  }
  if (step != StoreStep::Barcode) return;
  job.BarcodeEnabled = ui_->chkBC->isChecked();
  job.DeleteBarcodePage = ui_->chkBCDelete->isChecked();
  job.BarcodeWhileScanning = ui_->chkBCFly->isChecked();
  // A list without a selection stores -1, which clears the selection again on loading.
  job.BarcodePagesToProcess = qint16(ui_->cboBCInterval->currentIndex());
  std::vector<bool> selected;
  for (int k = 0; k < ui_->lstBarcodeTypes->count(); ++k)
    selected.push_back(ui_->lstBarcodeTypes->item(k)->isSelected());
  const BarcodeChoice choice = BarcodeChoiceOf(selected);
  job.BarcodeTypeMask = choice.mask;
  job.BarcodeTypeSelection = choice.selection;
}

}  // namespace quillmark
