/*
 * Turns a frequency and a start moment into an at job or a crontab line and hands it to the
 * scheduler. ScheduledRunCommand makes the shell text, BuildScheduledRun wraps it in a
 * ScheduledRun whose once flag tells whether when or cronLine is filled, and SubmitScheduledRun
 * branches on that flag. The variable set in the shell text is the one IsScheduledRun looks for in
 * the started process.
 */
#include "ferrywing/engine/scheduled_run.h"

namespace ferrywing {

using platform::schedule::Repeat;
using platform::schedule::ShellQuote;

// The order must match ScheduleFrequency, whose values are positions in this list.
QStringList FrequencyEntries() {
  return {QStringLiteral("Once"), QStringLiteral("Daily"), QStringLiteral("Mon-Fri"), QStringLiteral("Weekly"),
          QStringLiteral("Monthly")};
}

bool IsScheduledRun() {
  return !qEnvironmentVariableIsEmpty(kScheduledRunVariable);
}

QStringList WithheldVariables() {
  return {QStringLiteral("FERRYWING_PASSWORD"), QStringLiteral("FERRYWING_SMTP_PASSWORD"),
          QStringLiteral("QUILLMARK_PASSWORD")};
}

QString ScheduledRunCommand(const QString& executable, const QString& projectFile) {
  // The assignment stays unquoted: the shell would take a quoted one for the name of a command.
  const QStringList words{QString::fromLatin1(kScheduledRunVariable) + QStringLiteral("=1"), ShellQuote(executable),
                          ShellQuote(projectFile), ShellQuote(QStringLiteral("/run"))};
  return words.join(QLatin1Char(' '));
}

QString PastStartRefusal(const QDateTime& start, const QDateTime& now) {
  // Seconds are dropped before comparing, so a start of 10:30:45 seen at 10:30:20 counts as
  // 10:30:00 and is refused.
  const QDateTime minute(start.date(), QTime(start.time().hour(), start.time().minute()));
  if (minute > now) return {};
  return QStringLiteral(
             "The time chosen, %1, has already passed.\n"
             "Choose a later date or time to run the project once.")
      .arg(minute.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
}

std::optional<ScheduledRun> BuildScheduledRun(qint16 frequency, const QDateTime& start, const QDateTime& now,
                                              const QString& command) {
  ScheduledRun run;
  run.command = command;
  Repeat repeat;
  switch (frequency) {
    case kScheduleOnce:
      if (!PastStartRefusal(start, now).isEmpty()) return std::nullopt;
      run.once = true;
      run.when = platform::schedule::NextMonthDay(now, start.date().day(), start.time());
      return run;
    case kScheduleDaily: repeat = Repeat::Daily; break;
    case kScheduleMonFri: repeat = Repeat::Weekdays; break;
    case kScheduleWeekly: repeat = Repeat::Weekly; break;
    case kScheduleMonthly: repeat = Repeat::Monthly; break;
    default: return std::nullopt;
  }
  run.cronLine = platform::schedule::CronCommandLine(repeat, start, command);
  return run;
}

platform::schedule::SchedulerAnswer SubmitScheduledRun(const ScheduledRun& run, const QString& user) {
  if (run.once) return platform::schedule::SubmitAtCommand(run.when, run.command, WithheldVariables());
  return platform::schedule::AddCrontabLine(run.cronLine, user);
}

}  // namespace ferrywing
