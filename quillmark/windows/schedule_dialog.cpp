/*
 * Collects a date, a time and a repeat interval and hands them to ScheduleJob with the path of the
 * program to run. Form_Load proposes today's date and the current hour with no interval chosen.
 * Scheduling leaves the dialog open for the next job, while cmdCancel_Click clears the interval
 * and closes it.
 */
#include "quillmark/windows/schedule_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "quillmark/engine/schedule/schedule_job.h"
#include "ui_schedule_dialog.h"

namespace quillmark {

frmSchedule::frmSchedule(QuillmarkState& qm, QWidget* parent)
    : QDialog(parent), qm_(qm), ui_(std::make_unique<Ui::frmSchedule>()) {
  ui_->setupUi(this);
  // A fixed dialog without close, minimise or maximise buttons: Exit closes it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(size());
  // Only the last extension is dropped, so a running app.exe becomes app in ProgramFolder,
  // whatever folder it was started from.
  executable_ = QDir(qm_.ProgramFolder).filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
  connect(ui_->cmdSchedule, &QPushButton::clicked, this, [this] { cmdSchedule_Click(); });
  connect(ui_->cmdOpen, &QPushButton::clicked, this, [this] { cmdOpen_Click(); });
  connect(ui_->cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  Form_Load();
}

// Needs the complete Ui::frmSchedule, so it cannot be defaulted in the header.
frmSchedule::~frmSchedule() = default;

QDateEdit* frmSchedule::dtDate() const {
  return ui_->dtDate;
}
QTimeEdit* frmSchedule::dtTime() const {
  return ui_->dtTime;
}
QComboBox* frmSchedule::cboINT() const {
  return ui_->cboINT;
}
QPushButton* frmSchedule::cmdSchedule() const {
  return ui_->cmdSchedule;
}
QPushButton* frmSchedule::cmdOpen() const {
  return ui_->cmdOpen;
}
QPushButton* frmSchedule::cmdCancel() const {
  return ui_->cmdCancel;
}

void frmSchedule::Form_Load() {
  const QDateTime now = qm_.services.clock().Now();
  ui_->dtDate->setDate(now.date());
  const QTime designed = ui_->dtTime->time();
  // Only the hour comes from the clock. With 8:30:00 set in the form and the clock at 14:47, the
  // box shows 14:30:00.
  ui_->dtTime->setTime(QTime(now.time().hour(), designed.minute(), designed.second()));
  ui_->cboINT->setCurrentIndex(kNoInterval);
}

qint16 frmSchedule::IntervalIndex() const {
  const int index = ui_->cboINT->currentIndex();
  // A typed text leaves the list's position behind it: no entry is chosen.
  if (index < 0 || ui_->cboINT->itemText(index) != ui_->cboINT->currentText()) return kNoInterval;
  return static_cast<qint16>(index);
}

QDateTime frmSchedule::ScheduleMoment() const {
  return QDateTime(ui_->dtDate->date(), ui_->dtTime->time());
}

void frmSchedule::cmdSchedule_Click() {
  ScheduleJob(qm_, ScheduleMoment(), IntervalIndex(), executable_);
}

void frmSchedule::cmdOpen_Click() {
  OpenScheduledTasks(qm_.services.prompter());
}

void frmSchedule::cmdCancel_Click() {
  ui_->cboINT->setCurrentIndex(kNoInterval);
  accept();
}

}  // namespace quillmark
