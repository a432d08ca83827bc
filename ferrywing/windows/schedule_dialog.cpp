#include "ferrywing/windows/schedule_dialog.h"

#include "ui_schedule_dialog.h"

namespace ferrywing::windows {

frmSchedule::frmSchedule(FerrywingState& app, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FerrywingSchedule>()), app_(app) {
  ui_->setupUi(this);
}

frmSchedule::~frmSchedule() = default;

frmSchedule* frmSchedule::Open(FerrywingState& app) {
  auto* dialog = new frmSchedule(app);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  return dialog;
}

QDateEdit* frmSchedule::dpDay() const {
  return ui_->dpDay;
}
QTimeEdit* frmSchedule::dpTime() const {
  return ui_->dpTime;
}
QComboBox* frmSchedule::cboFrequency() const {
  return ui_->cboFrequency;
}
QPushButton* frmSchedule::cmdSchedTasks() const {
  return ui_->cmdSchedTasks;
}
QPushButton* frmSchedule::cmdSchedule() const {
  return ui_->cmdSchedule;
}
QPushButton* frmSchedule::cmdCancel() const {
  return ui_->cmdCancel;
}

QDateTime frmSchedule::StartMoment() const {
  return {};
}

void frmSchedule::cmdSchedule_Click() {}
void frmSchedule::cmdSchedTasks_Click() {}
void frmSchedule::cmdCancel_Click() {}

}  // namespace ferrywing::windows
