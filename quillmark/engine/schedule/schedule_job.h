#pragma once
// Scheduling a job to run without an operator: a small start script in the
// user's state folder runs Quillmark with a job file and the current login, and
// the system's scheduler (at for one run, cron for repeated runs) runs the
// script at the chosen time.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The list position of the Frequency box; kNoInterval for none or a typed text.
enum ScheduleInterval : qint16 {
  kNoInterval = -1,
  kOnce = 0,
  kDaily = 1,
  kMonFri = 2,
  kWeekly = 3,
  kMonthly = 4,
};

// "Once", "Daily", "Mon-Fri", "Weekly", "Monthly".
QStringList ScheduleIntervalEntries();

// The day code of the date: M, T, W, Th, F, S, Su (English day names).
QString DayLetter(const QDate& date);

// The scheduler's switches for the interval: " /NEXT:dd ", " /EVERY:... ".
// Empty for kNoInterval.
QString IntervalText(qint16 interval, const QDateTime& moment);

// The text of the "Scheduled Upload Created" question.
QString ScheduledJobQuestion(const QString& intervalText);

// What the start script runs.
struct JobScriptStart {
  QString executable;
  QString jobFile;
  QString userId;
  // Never on the start line: the script hands it over in the environment.
  QString password;
};

// The start script: sh, LF line ends, every argument one quoted word.
QByteArray JobScriptText(const JobScriptStart& start);

// Writes `text` as folder + "/Job-" + the stamp (yyyyMMddhhmmss) + ".sh",
// or with "-2", "-3", ... before ".sh" when that name is taken, executable
// and readable by its owner only from the start. The path written, or empty
// when no file could be made.
QString WriteJobScript(const QString& folder, const QDateTime& stamp, const QByteArray& text);
// The same, with the path and the system's reason in `reason` on failure.
QString WriteJobScript(const QString& folder, const QDateTime& stamp, const QByteArray& text, QString& reason);

// Where the start scripts go: the user's state folder, $XDG_STATE_HOME/Quillmark
// else ~/.local/state/Quillmark (made when missing).
QString ScriptFolder();

// The log of the scheduled runs: ScriptFolder() + "/scheduled.log".
QString ScheduledRunLog();

// The sh command the scheduler (at, cron) runs: the start script, with a copy
// of its standard error appended to `log` between a line of the time and the
// script and a line "status N"; the errors still reach the scheduler's own
// standard error (mailed by cron where mail is set up) and the command ends
// with the script's status. The password stays in the script. Started by
// the scheduler outside any desktop session, it runs with a runtime folder
// of its own where none is set (platform::schedule::WithRuntimeFolder).
QString ScheduledRunCommand(const QString& script, const QString& log);

// The Schedule button: checks the interval, asks for the job file (the
// dialog starts in the user's jobs folder), writes the start script running
// `executable` into ScriptFolder() and hands it to the scheduler; every
// outcome is told through the state's prompter, a failure with its reason.
void ScheduleJob(QuillmarkState& qm, const QDateTime& moment, qint16 interval, const QString& executable);

// The Edit Tasks button: the scheduled entries in an editor, when the
// desktop has a terminal program; otherwise the prompter says why not and
// what to run instead.
void OpenScheduledTasks(common::Prompter& prompter);

}  // namespace quillmark
