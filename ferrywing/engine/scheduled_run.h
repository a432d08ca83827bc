#pragma once
// Having the system run a project later: Ferrywing with the project file and
// "/run", once through at(1) or repeatedly from the user's crontab. Nobody
// sits at a run the scheduler starts, so the job carries no display and
// marks itself as the scheduler's (the program then shows nothing and ends
// with an exit status), and it holds no password: the project file keeps
// those.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/schedule/schedule.h"

namespace ferrywing {

// The list position of the Frequency box.
enum ScheduleFrequency : qint16 {
  kNoFrequency = -1,
  kScheduleOnce = 0,
  kScheduleDaily = 1,
  kScheduleMonFri = 2,
  kScheduleWeekly = 3,
  kScheduleMonthly = 4,
};

// "Once", "Daily", "Mon-Fri", "Weekly", "Monthly".
QStringList FrequencyEntries();

// The variable that marks a run the scheduler started; set (to anything but
// empty) in the job's command.
inline constexpr char kScheduledRunVariable[] = "FERRYWING_SCHEDULED";

// Whether the running program was started by the scheduler.
bool IsScheduledRun();

// The variables kept out of every job, since at copies the environment it is
// started with into its spool.
QStringList WithheldVariables();

// The job's shell text: FERRYWING_SCHEDULED=1, then the program, the
// project file and "/run", each one single-quoted word.
QString ScheduledRunCommand(const QString& executable, const QString& projectFile);

// The message refusing to run the project once at `start`, when its day and
// hour and minute (the run's own minute) are not later than `now`; empty
// when `start` is still to come. A time already past would run at once or a
// month later, and neither is what was chosen.
QString PastStartRefusal(const QDateTime& start, const QDateTime& now);

// What goes to the scheduler: one at job at `when`, or a crontab line.
struct ScheduledRun {
  bool once = false;
  QDateTime when;
  QString cronLine;
  QString command;
};

// The run for the frequency and start moment: "Once" the next moment after
// `now` on the start date's day of month at its hour and minute; the others
// a crontab line at the start's hour and minute (every day, Monday to
// Friday, the start date's weekday, or its day of the month). Nothing for a
// frequency outside the list, nor for "Once" at a start PastStartRefusal
// refuses.
std::optional<ScheduledRun> BuildScheduledRun(qint16 frequency, const QDateTime& start, const QDateTime& now,
                                              const QString& command);

// Hands the run to at (withholding WithheldVariables()) or adds its line to
// the crontab of `user` (empty: the running user's).
platform::schedule::SchedulerAnswer SubmitScheduledRun(const ScheduledRun& run, const QString& user = {});

}  // namespace ferrywing
