#pragma once
// frmSchedule, "Add to Scheduled Tasks": has the system run the open project
// (Ferrywing with the project file and "/run") at a chosen time, once with
// at(1) or repeatedly from the user's crontab. Not modal: the main window
// stays usable while it is open.

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <memory>

#include "ferrywing/engine/ferrywing_state.h"
#include "platform/schedule/schedule.h"

class QComboBox;
class QDateEdit;
class QPushButton;
class QTimeEdit;

namespace Ui {
class FerrywingSchedule;
}

namespace ferrywing::windows {

// The text of the Scheduled Tasks window: the at queue's lines, then the
// crontab's, each part "(none)" when empty, then what a failing command said.
QString ScheduledTasksText(const platform::schedule::ScheduledEntries& entries);

class frmSchedule : public QDialog {
  Q_OBJECT
 public:
  // The pickers show the present date and time; no frequency is chosen.
  explicit frmSchedule(FerrywingState& app, QWidget* parent = nullptr);
  ~frmSchedule() override;

  // The main window's command: a new dialog without owner, not modal, that
  // deletes itself when closed.
  static frmSchedule* Open(FerrywingState& app);

  QDateEdit* dpDay() const;
  QTimeEdit* dpTime() const;
  QComboBox* cboFrequency() const;
  QPushButton* cmdSchedTasks() const;
  QPushButton* cmdSchedule() const;
  QPushButton* cmdCancel() const;

  // The date of dpDay with the time of day of dpTime, to the second.
  QDateTime StartMoment() const;

  // Reads app.curFileName now, not when the dialog opened. "Once" at a
  // minute already past is refused with a message and the dialog stays.
  void cmdSchedule_Click();
  void cmdSchedTasks_Click();
  void cmdCancel_Click();

  // The program the job starts; the running program by default.
  void SetExecutable(const QString& executable) { executable_ = executable; }

  // The read-only window Open Scheduled Tasks shows ("frmScheduledTasks");
  // nullptr before the first use.
  QDialog* scheduledTasks() const { return tasks_; }

 private:
  std::unique_ptr<Ui::FerrywingSchedule> ui_;
  FerrywingState& app_;
  QString executable_;
  QDialog* tasks_ = nullptr;
};

}  // namespace ferrywing::windows
