#include "ferrywing/engine/scheduled_run.h"

namespace ferrywing {

using platform::schedule::Repeat;
using platform::schedule::ShellQuote;

QStringList FrequencyEntries() {
  return {QStringLiteral("Once"), QStringLiteral("Daily"), QStringLiteral("Mon-Fri"), QStringLiteral("Weekly"),
          QStringLiteral("Monthly")};
}

EnvironmentList DisplayVariables(const QProcessEnvironment& environment) {
  EnvironmentList variables;
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"}) {
    const QString value = environment.value(QString::fromLatin1(name));
    if (!value.isEmpty()) variables.append({QString::fromLatin1(name), value});
  }
  return variables;
}

QStringList WithheldVariables() {
  return {QStringLiteral("FERRYWING_PASSWORD"), QStringLiteral("FERRYWING_SMTP_PASSWORD"),
          QStringLiteral("QUILLMARK_PASSWORD")};
}

QString ScheduledRunCommand(const QString& executable, const QString& projectFile, const EnvironmentList& display) {
  QStringList words;
  for (const auto& [name, value] : display) words << name + QLatin1Char('=') + ShellQuote(value);
  words << ShellQuote(executable) << ShellQuote(projectFile) << ShellQuote(QStringLiteral("/run"));
  return words.join(QLatin1Char(' '));
}

std::optional<ScheduledRun> BuildScheduledRun(qint16 frequency, const QDateTime& start, const QDateTime& now,
                                              const QString& command) {
  ScheduledRun run;
  run.command = command;
  Repeat repeat;
  switch (frequency) {
    case kScheduleOnce:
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
