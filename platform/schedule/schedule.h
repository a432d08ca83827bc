#pragma once
// Having a program run later by the system: one run queued with at(1), or a
// repeated run as a line of a crontab(1). Each answers with the exit code of
// the scheduling command (-1 when it could not be started), 0 being success.
// The commands are started from argument lists, never through a shell, and
// the scheduled command only ever names a script, quoted, so nothing of a
// path is read as shell syntax when the job runs; a command or line that
// holds a line break or another control character is refused (exit code
// -1, with the reason), as quoting cannot keep a line break out of cron.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

namespace platform::schedule {

enum class Repeat { Daily, Weekdays, Weekly, Monthly };

// The five time fields of a crontab line for the hour and minute of
// `moment`: "mm hh * * *", "mm hh * * 1-5", "mm hh * * d" (the weekday of
// `moment`, 0 Sunday) or "mm hh dd * *". Seconds are not used.
QString CronTimeFields(Repeat repeat, const QDateTime& moment);

// The first moment after `now` that falls on day `day` of a month at the
// hour and minute of `time`; months without that day are skipped.
QDateTime NextMonthDay(const QDateTime& now, int day, const QTime& time);

// One literal shell word: the text in single quotes, a ' written as '\''.
QString ShellQuote(const QString& text);

// A whole crontab line running `script`: the time fields, then the quoted
// script with each "%" written "\%" (cron reads "%" as a line break).
QString CronLine(Repeat repeat, const QDateTime& moment, const QString& script);

// Queues one run of `script` at `when` (to the minute). The environment the
// at job copies lacks `withheld` (a secret it would otherwise keep in its
// spool).
int SubmitAt(const QDateTime& when, const QString& script, const QStringList& withheld = {});

// Adds `line` to the crontab of `user` (empty: the running user's), keeping
// every line it had. A crontab that cannot be read for a reason other than
// not existing yet is left alone and its exit code returned.
int AddCronLine(const QString& line, const QString& user = {});

// Opens the crontab of the running user in an editor in a terminal window,
// not waited for. False when no terminal program could be started.
bool OpenCrontabEditor();

// What a scheduling command answered: its exit code (-1 when it could not
// be started) and what it wrote on its error output, untranslated.
struct SchedulerAnswer {
  int exitCode = -1;
  QString errors;
};

// A crontab line running `command`, shell text the caller has quoted
// itself: the time fields, then the command with each "%" written "\%".
QString CronCommandLine(Repeat repeat, const QDateTime& moment, const QString& command);

// Queues one run of the shell text `command` at `when` (to the minute),
// without `withheld` in the environment the at job copies. The job starts
// in the user's home folder: at would start it in the folder it was
// queued from, and a job whose folder is gone by then ends before its
// command, leaving no trace.
SchedulerAnswer SubmitAtCommand(const QDateTime& when, const QString& command, const QStringList& withheld = {});

// The shell text `command` run with a runtime folder: at and cron start a
// job outside any desktop session, without XDG_RUNTIME_DIR, and a Qt
// program then warns on its error output that it falls back to a shared
// one. Where the variable names no folder, a private one is made for the
// run and removed when the shell ends.
QString WithRuntimeFolder(const QString& command);

// AddCronLine with the crontab command's error text.
SchedulerAnswer AddCrontabLine(const QString& line, const QString& user = {});

// What is scheduled for the running user: the at queue's lines and the
// crontab's lines (none when there is no crontab yet). `errors` holds what
// either command said when it failed.
struct ScheduledEntries {
  QStringList atQueue;
  QStringList crontab;
  QString errors;
};
ScheduledEntries ListScheduled();

}  // namespace platform::schedule
