#include "platform/schedule/schedule.h"

#include <QDir>
#include <QTimeZone>
#include <algorithm>
#include <chrono>

#include "platform/system/process.h"

namespace platform::schedule {
namespace {

using platform::system::RunOptions;
using platform::system::RunProgram;
using platform::system::RunResult;

// An answer a caller can test: the exit code, or -1 when the command did
// not start or end by itself.
int ExitCodeOf(const RunResult& run) {
  if (!run.started || !run.exitCode || run.crashed) return -1;
  return *run.exitCode;
}

SchedulerAnswer AnswerOf(const RunResult& run) {
  SchedulerAnswer answer{ExitCodeOf(run), QString::fromUtf8(run.errors).trimmed()};
  if (!run.started) answer.errors = QStringLiteral("The scheduling command could not be started.");
  return answer;
}

// Not yet having a crontab is no failure.
bool IsMissingCrontab(const RunResult& run) {
  return run.started && run.errors.startsWith("no crontab for");
}

QString TwoDigits(int number) {
  return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

QStringList CrontabCommand(const QString& user, const QString& action) {
  QStringList args{QStringLiteral("crontab")};
  if (!user.isEmpty()) args << QStringLiteral("-u") << user;
  args << action;
  return args;
}

RunOptions Captured(std::optional<QByteArray> input = std::nullopt) {
  RunOptions options;
  options.captureOutput = true;
  options.captureErrors = true;
  options.input = std::move(input);
  // Its "no crontab" answer is recognised by its untranslated text.
  options.extraEnvironment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  return options;
}

// A line break would end the command and start another (a crontab line of
// its own); other control characters have no place in a command line.
bool HoldsControlCharacter(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

SchedulerAnswer Refused() {
  return SchedulerAnswer{-1, QStringLiteral("A path or value in the command holds a line break or another control "
                                            "character; nothing was scheduled.")};
}

}  // namespace

QString CronTimeFields(Repeat repeat, const QDateTime& moment) {
  const QTime time = moment.time();
  const QString start = QStringLiteral("%1 %2 ").arg(TwoDigits(time.minute()), TwoDigits(time.hour()));
  switch (repeat) {
    case Repeat::Daily: return start + QStringLiteral("* * *");
    case Repeat::Weekdays: return start + QStringLiteral("* * 1-5");
    case Repeat::Weekly:
      // Qt counts Monday 1 to Sunday 7; cron Sunday 0 to Saturday 6.
      return start + QStringLiteral("* * %1").arg(moment.date().dayOfWeek() % 7);
    case Repeat::Monthly: return start + TwoDigits(moment.date().day()) + QStringLiteral(" * *");
  }
  return {};
}

QDateTime NextMonthDay(const QDateTime& now, int day, const QTime& time) {
  const QTime minute(time.hour(), time.minute());
  QDate month(now.date().year(), now.date().month(), 1);
  // Every day of month 1-31 comes round within a year.
  for (int i = 0; i <= 12; ++i, month = month.addMonths(1)) {
    if (day > month.daysInMonth()) continue;
    const QDateTime candidate(QDate(month.year(), month.month(), day), minute, now.timeZone());
    if (candidate > now) return candidate;
  }
  return {};
}

QString ShellQuote(const QString& text) {
  QString quoted = text;
  quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString CronLine(Repeat repeat, const QDateTime& moment, const QString& script) {
  return CronCommandLine(repeat, moment, ShellQuote(script));
}

QString CronCommandLine(Repeat repeat, const QDateTime& moment, const QString& command) {
  QString escaped = command;
  escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
  return CronTimeFields(repeat, moment) + QLatin1Char(' ') + escaped;
}

int SubmitAt(const QDateTime& when, const QString& script, const QStringList& withheld) {
  return SubmitAtCommand(when, ShellQuote(script), withheld).exitCode;
}

SchedulerAnswer SubmitAtCommand(const QDateTime& when, const QString& command, const QStringList& withheld) {
  if (HoldsControlCharacter(command)) return Refused();
  RunOptions options = Captured((command + QLatin1Char('\n')).toUtf8());
  options.removedEnvironment = withheld;
  // at records the folder it is started in and begins the job there: a
  // folder that lasts, so the run cannot vanish with the folder the
  // program happened to be started from. cron starts in the home anyway.
  options.workingFolder = QDir::homePath();
  return AnswerOf(
      RunProgram({QStringLiteral("at"), QStringLiteral("-t"), when.toString(QStringLiteral("yyyyMMddhhmm"))}, options));
}

QString WithRuntimeFolder(const QString& command) {
  // A folder that cannot be made only leaves the warning: the run goes on.
  return QStringLiteral(
             "if [ ! -d \"${XDG_RUNTIME_DIR:-}\" ] && rt=$(mktemp -d \"${TMPDIR:-/tmp}/scheduled-runtime.XXXXXX\"); "
             "then XDG_RUNTIME_DIR=$rt; export XDG_RUNTIME_DIR; trap 'rm -rf \"$rt\"' EXIT; fi; ") +
         command;
}

int AddCronLine(const QString& line, const QString& user) {
  return AddCrontabLine(line, user).exitCode;
}

SchedulerAnswer AddCrontabLine(const QString& line, const QString& user) {
  if (HoldsControlCharacter(line) || HoldsControlCharacter(user)) return Refused();
  const RunResult current = RunProgram(CrontabCommand(user, QStringLiteral("-l")), Captured());
  QByteArray table;
  if (ExitCodeOf(current) == 0)
    table = current.output;
  else if (!IsMissingCrontab(current))
    return AnswerOf(current);
  if (!table.isEmpty() && !table.endsWith('\n')) table += '\n';
  table += line.toUtf8() + '\n';
  return AnswerOf(RunProgram(CrontabCommand(user, QStringLiteral("-")), Captured(table)));
}

ScheduledEntries ListScheduled() {
  ScheduledEntries entries;
  const RunResult queue = RunProgram({QStringLiteral("atq")}, Captured());
  if (ExitCodeOf(queue) == 0)
    entries.atQueue = QString::fromUtf8(queue.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  else
    entries.errors += AnswerOf(queue).errors;
  const RunResult table = RunProgram(CrontabCommand({}, QStringLiteral("-l")), Captured());
  if (ExitCodeOf(table) == 0)
    entries.crontab = QString::fromUtf8(table.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  else if (!IsMissingCrontab(table))
    entries.errors += AnswerOf(table).errors;
  return entries;
}

bool OpenCrontabEditor() {
  RunOptions options;
  options.timeLimit = std::chrono::milliseconds(0);
  options.killAtTimeLimit = false;
  return RunProgram({QStringLiteral("x-terminal-emulator"), QStringLiteral("-e"), QStringLiteral("crontab"),
                     QStringLiteral("-e")},
                    options)
      .started;
}

}  // namespace platform::schedule
