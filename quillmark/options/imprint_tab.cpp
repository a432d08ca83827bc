/*
 * Moves the imprint settings between the job draft and the page's controls. Load fills the
 * controls in the Settings step and Store writes them back in the Imprint step; other steps pass
 * through untouched. The field list is not part of Load: it arrives through SetFieldList, and
 * Store turns its selected position into the stored field. Number boxes are repaired when left,
 * and the imprint switch can be read or cleared from outside through SwitchState and SwitchOff.
 */
#include "quillmark/options/imprint_tab.h"

#include "quillmark/options/advanced_tab.h"
#include "quillmark/options/leave_handler.h"
#include "quillmark/options/log_rules.h"
#include "quillmark/options/options_dialog.h"
#include "ui_imprint_tab.h"

namespace quillmark {

namespace {

// A number box left with a text that is no number shows "0", silently.
void ZeroUnlessNumeric(QLineEdit* box) {
  if (!IsNumberBoxText(box->text())) box->setText(QStringLiteral("0"));
}

}  // namespace

ImprintTab::ImprintTab(frmOptions& form, QWidget* parent)
    : QWidget(parent), form_(form), ui_(std::make_unique<Ui::ImprintTab>()) {
  // Creates the widgets, so it must come before the connections below use them.
  ui_->setupUi(this);
  // Only the user's click: while the dialog loads, the pre-index switch is
  // not shown yet, and the display switch gets its own stored value.
  connect(ui_->chkImprint, &QCheckBox::clicked, this, &ImprintTab::chkImprint_Click);
  OnLeave(ui_->txtImprintX, [this] { txtImprintX_Validate(); });
  OnLeave(ui_->txtImprintY, [this] { txtImprintY_Validate(); });
  OnLeave(ui_->txtImprintFont, [this] { txtImprintFont_Validate(); });
  OnLeave(ui_->txtImprintPageLength, [this] { txtImprintPageLength_Validate(); });
}

// Defined here because the header only declares Ui::ImprintTab, and unique_ptr needs the full type
// to delete it.
ImprintTab::~ImprintTab() = default;

void ImprintTab::Load(LoadStep step, const OptionsDraft& draft) {
  if (step != LoadStep::Settings) return;
  const JobSettings& job = draft.job;
  // Setting the box in code emits no clicked signal, so loading a ticked imprint does not run
  // chkImprint_Click.
  ui_->chkImprint->setChecked(job.ImprintEnabled);
  ui_->txtImprint->setText(job.ImprintText);
  ui_->txtImprintSeparator->setText(job.ImprintSeparator);
  ui_->txtImprintX->setText(QString::number(job.ImprintX));
  ui_->txtImprintY->setText(QString::number(job.ImprintY));
  ui_->txtImprintFont->setText(QString::number(job.ImprintFontSize));
  ui_->txtImprintPageLength->setText(QString::number(job.ImprintPageNumberLength));
  ui_->chkImprintFile->setChecked(job.ImprintFileName);
  ui_->chkImprintBR->setChecked(job.ImprintFromBottomRight);
  ui_->chkImprintDate->setChecked(job.ImprintDate);
  ui_->chkImprintPagenum->setChecked(job.ImprintPageNumbers);
}

void ImprintTab::Store(StoreStep step, OptionsDraft& draft) {
  if (step != StoreStep::Imprint) return;
  JobSettings& job = draft.job;
  job.ImprintEnabled = ui_->chkImprint->isChecked();
  job.ImprintText = ui_->txtImprint->text();
  job.ImprintFileName = ui_->chkImprintFile->isChecked();
  job.ImprintPageNumbers = ui_->chkImprintPagenum->isChecked();
  job.ImprintFromBottomRight = ui_->chkImprintBR->isChecked();
  job.ImprintX = ToInt32(ui_->txtImprintX->text());
  job.ImprintY = ToInt32(ui_->txtImprintY->text());
  job.ImprintFontSize = ToInt16(ui_->txtImprintFont->text());
  job.ImprintPageNumberLength = ToInt16(ui_->txtImprintPageLength->text());
  job.ImprintSeparator = ui_->txtImprintSeparator->text();
  job.ImprintDate = ui_->chkImprintDate->isChecked();
  // Converted from the list position, which is -1 when nothing is selected.
  job.ImprintField = ImprintFieldOfEntry(FieldEntry());
}

std::optional<bool> ImprintTab::SwitchState(Switch which) const {
  // An empty answer tells that the switch is not on this page, as opposed to being off.
  if (which != Switch::Imprint) return std::nullopt;
  return ui_->chkImprint->isChecked();
}

void ImprintTab::SwitchOff(Switch which) {
  // A change in code, so chkImprint_Click and its display check are not run.
  if (which == Switch::Imprint) ui_->chkImprint->setChecked(false);
}

void ImprintTab::chkImprint_Click() {
  // Pre-indexed pages are stamped while they are shown, so imprinting on
  // such a batch needs the images displayed.
  if (ui_->chkImprint->isChecked() && form_.SwitchChecked(Switch::PreIndex)) form_.Advanced().CheckDisplaySwitch();
}

void ImprintTab::txtImprintX_Validate() {
  ZeroUnlessNumeric(ui_->txtImprintX);
}

void ImprintTab::txtImprintY_Validate() {
  ZeroUnlessNumeric(ui_->txtImprintY);
}

void ImprintTab::txtImprintFont_Validate() {
  ZeroUnlessNumeric(ui_->txtImprintFont);
}

void ImprintTab::txtImprintPageLength_Validate() {
  ZeroUnlessNumeric(ui_->txtImprintPageLength);
}

int ImprintTab::FieldEntry() const {
  return ui_->cboImprintField->currentIndex();
}

void ImprintTab::SetFieldList(const QStringList& labels, int entry) {
  ui_->cboImprintField->clear();
  ui_->cboImprintField->addItems(labels);
  // Set last, because filling an empty box selects its first entry; -1 then leaves nothing
  // selected.
  ui_->cboImprintField->setCurrentIndex(entry);
}

}  // namespace quillmark
