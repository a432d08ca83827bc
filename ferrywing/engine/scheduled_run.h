#pragma once
// Having the system run a project later: Ferrywing with the project file and
// "/run", once through at(1) or repeatedly from the user's crontab. The job
// reaches the display of the session that scheduled it, and holds no
// password: the project file keeps those.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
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

using EnvironmentList = QList<QPair<QString, QString>>;

// DISPLAY, XAUTHORITY and WAYLAND_DISPLAY as `environment` has them, in this
// order, the unset and empty ones left out: at and cron start a job without
// them.
EnvironmentList DisplayVariables(const QProcessEnvironment& environment);

// The variables kept out of every job, since at copies the environment it is
// started with into its spool.
QStringList WithheldVariables();

// The job's shell text: each display variable as NAME='value', then the
// program, the project file and "/run", each one single-quoted word.
QString ScheduledRunCommand(const QString& executable, const QString& projectFile, const EnvironmentList& display);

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
// frequency outside the list.
std::optional<ScheduledRun> BuildScheduledRun(qint16 frequency, const QDateTime& start, const QDateTime& now,
                                              const QString& command);

// Hands the run to at (withholding WithheldVariables()) or adds its line to
// the crontab of `user` (empty: the running user's).
platform::schedule::SchedulerAnswer SubmitScheduledRun(const ScheduledRun& run, const QString& user = {});

}  // namespace ferrywing
