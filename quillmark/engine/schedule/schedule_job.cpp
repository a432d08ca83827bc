/*
 * Sets up automatic runs of a job. ScheduleJob asks for the job file, writes a shell script that
 * starts the program with it, and hands the script to at for a single run or to cron for repeated
 * ones. What the scheduler gets is not the bare script but a command line around it that logs its
 * errors and exit status. Scripts and log share the user's state folder, and a script the
 * scheduler turned down is removed again.
 */
#include "quillmark/engine/schedule/schedule_job.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include "common/file_dialogs.h"
#include "common/file_tools.h"
#include "common/prompter.h"
#include "common/user_folders.h"
#include "platform/schedule/schedule.h"
#include "quillmark/engine/state/program_ini.h"

namespace quillmark {
namespace {

using platform::schedule::Repeat;

const QString kProgramTitle = QStringLiteral("Quillmark");
// The script exports the password under this name and SubmitScript gives the same name to
// SubmitAtCommand, so both must use this constant.
const QString kPasswordVariable = QStringLiteral("QUILLMARK_PASSWORD");

QString TwoDigitDay(const QDate& date) {
  return QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

// The first attempt has the bare stamp, the second ends in "-2.sh", the third in "-3.sh".
QString FreeScriptName(const QString& folder, const QString& stamp, int attempt) {
  const QString suffix = attempt == 1 ? QString() : QStringLiteral("-%1").arg(attempt);
  return QDir(folder).filePath(QStringLiteral("Job-") + stamp + suffix + QStringLiteral(".sh"));
}

// kDaily has no case and takes the last return. kOnce does not get here, since SubmitScript sends
// it to at.
Repeat RepeatOf(qint16 interval) {
  switch (interval) {
    case kMonFri: return Repeat::Weekdays;
    case kWeekly: return Repeat::Weekly;
    case kMonthly: return Repeat::Monthly;
  }
  return Repeat::Daily;
}

// Hands the script to at or cron: the scheduling command's answer.
platform::schedule::SchedulerAnswer SubmitScript(const common::Clock& clock, const QDateTime& moment, qint16 interval,
                                                 const QString& script) {
  using platform::schedule::ShellQuote;
  const QString command = ScheduledRunCommand(script, ScheduledRunLog());
  // A single run passes on only the day of the month and the time of `moment`, not its month or
  // year; the clock says from when to count.
  if (interval == kOnce)
    return platform::schedule::SubmitAtCommand(
        platform::schedule::NextMonthDay(clock.Now(), moment.date().day(), moment.time()), command,
        {kPasswordVariable});
  return platform::schedule::AddCrontabLine(platform::schedule::CronCommandLine(RepeatOf(interval), moment, command));
}

// The failure's own text, then why on a line of its own.
void ShowFailure(common::Prompter& prompter, const QString& reason) {
  QString text = QStringLiteral("Failed to schedule automatic processing.");
  if (!reason.isEmpty()) text += QLatin1Char('\n') + reason;
  prompter.Message(text, QStringLiteral("Error creating scheduled job"), common::MsgButtons::OK,
                   common::MsgIcon::Critical);
}

// Why the scheduled entries could not be shown, and the commands that do the
// same by hand.
QString ScheduledTasksUnavailableText() {
  return QStringLiteral(
      "The scheduled tasks cannot be opened: no terminal program (x-terminal-emulator) could be started.\n\n"
      "In a terminal window, run:\n"
      "  crontab -e  to see and change the repeated runs (Daily, Mon-Fri, Weekly, Monthly);\n"
      "  atq  to list the runs scheduled once, and atrm NUMBER to remove one of them.");
}

}  // namespace

QStringList ScheduleIntervalEntries() {
  return {QStringLiteral("Once"), QStringLiteral("Daily"), QStringLiteral("Mon-Fri"), QStringLiteral("Weekly"),
          QStringLiteral("Monthly")};
}

// Thursday and Sunday take two letters because T and S already stand for Tuesday and Saturday. The
// English locale keeps the letters the same whatever the user's language.
QString DayLetter(const QDate& date) {
  const QString name = QLocale(QLocale::English).toString(date, QStringLiteral("dddd"));
  if (name.startsWith(QStringLiteral("Th")) || name.startsWith(QStringLiteral("Su"))) return name.left(2);
  return name.left(1);
}

// This text is only for the question shown afterwards; the scheduler gets its times from `moment`
// itself. A weekly run on a Thursday gives " /EVERY:Th ", a monthly one on the 5th " /EVERY:05 ".
QString IntervalText(qint16 interval, const QDateTime& moment) {
  switch (interval) {
    case kOnce: return QStringLiteral(" /NEXT:") + TwoDigitDay(moment.date()) + QLatin1Char(' ');
    case kDaily: return QStringLiteral(" /EVERY:M,T,W,Th,F,S,Su ");
    case kMonFri: return QStringLiteral(" /EVERY:M,T,W,Th,F ");
    case kWeekly: return QStringLiteral(" /EVERY:") + DayLetter(moment.date()) + QLatin1Char(' ');
    case kMonthly: return QStringLiteral(" /EVERY:") + TwoDigitDay(moment.date()) + QLatin1Char(' ');
  }
  return {};
}

QString ScheduledJobQuestion(const QString& intervalText) {
  // The slash goes and the text's leading blank parts it from "for": " /EVERY:05 " reads "created
  // for EVERY:05".
  return QStringLiteral("Scheduled job created for") + QString(intervalText).remove(QLatin1Char('/')) +
         QStringLiteral("\nBy default, a user must be logged on for job to run.  Do you want to edit the") +
         QStringLiteral(" scheduled task properties to assign a valid username and password?");
}

QByteArray JobScriptText(const JobScriptStart& start) {
  using platform::schedule::ShellQuote;
  QString text = QStringLiteral("#!/bin/sh\n");
  text += QStringLiteral("echo ") + ShellQuote(QStringLiteral("Performing Quillmark scheduled processing job.")) +
          QLatin1Char('\n');
  // The password reaches the program through its environment, while the user id below is an
  // argument. Either is left out when empty.
  if (!start.password.isEmpty())
    text += QStringLiteral("export ") + kPasswordVariable + QLatin1Char('=') + ShellQuote(start.password) +
            QLatin1Char('\n');
  // exec puts the program in the shell's place, so the script's exit status is the program's own,
  // which the log then records. The "/c:" is quoted together with the path, so a path with blanks
  // stays one argument.
  text += QStringLiteral("exec ") + ShellQuote(start.executable) + QLatin1Char(' ') +
          ShellQuote(QStringLiteral("/c:") + start.jobFile);
  if (!start.userId.isEmpty()) text += QLatin1Char(' ') + ShellQuote(QStringLiteral("/u:") + start.userId);
  return (text + QLatin1Char('\n')).toUtf8();
}

QString WriteJobScript(const QString& folder, const QDateTime& stamp, const QByteArray& text) {
  QString reason;
  // For callers that do not need the reason; an empty path still tells them it failed.
  return WriteJobScript(folder, stamp, text, reason);
}

// Returns the path of the finished script, or an empty string with `reason` filled in.
QString WriteJobScript(const QString& folder, const QDateTime& stamp, const QByteArray& text, QString& reason) {
  // The stamp counts whole seconds, so two scripts made within the same second differ only by the
  // attempt's suffix.
  const QString digits = stamp.toString(QStringLiteral("yyyyMMddHHmmss"));
  const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const QString path = FreeScriptName(folder, digits, attempt);
    QFile file(path);
    // NewOnly creates the file with these permissions, or fails when the name is taken.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly)) {
      // A taken name leads to the next suffix. Any other failure, such as a folder that cannot be
      // written, ends the search at once with the system's reason.
      if (file.exists()) continue;
      reason = path + QStringLiteral(": ") + file.errorString();
      return {};
    }
    // Without the flush, a full disk might show only when the file closes, after the path was
    // already returned as good.
    if (file.write(text) != text.size() || !file.flush()) {
      // The error text is fetched before close, which resets it; the half-written script is then
      // removed so that it cannot be run.
      reason = path + QStringLiteral(": ") + file.errorString();
      file.close();
      common::RemoveInOwnFolder(path);  // the user's own script folder
      return {};
    }
    return path;
  }
  reason = folder + QStringLiteral(": no free script name");
  return {};
}

QString ScriptFolder() {
  return common::UserStateFolder(QStringLiteral("Quillmark"));
}

QString ScheduledRunLog() {
  return common::JoinPath(ScriptFolder(), QStringLiteral("scheduled.log"));
}

// The script's status is kept in "s" right after it ends, so the scheduler sees that status and
// not the one of cat or rm. If mktemp fails, the line exits with 1 and the script does not run.
// Only standard error is caught; standard output goes straight to the scheduler. The three values
// go in through one arg call, so a "%3" in a script path stays as it is.
QString ScheduledRunCommand(const QString& script, const QString& log) {
  using platform::schedule::ShellQuote;
  // The run's errors are caught in a file of the log's folder first, so the
  // log gets them whole, before the status, however the run ends; then they
  // go on to the scheduler, which mails them where it can.
  const QString errors = ShellQuote(common::JoinPath(common::GetFolderPart(log), QStringLiteral(".run-XXXXXX")));
  // With a runtime folder of its own, the run's log holds the run's own
  // lines only, not Qt's warning about a missing one.
  return platform::schedule::WithRuntimeFolder(QStringLiteral("e=$(mktemp %1) || exit 1; %2 2>\"$e\"; s=$?; "
                        "{ printf '%s %s\\n' \"$(date -R)\" %2; cat \"$e\"; printf 'status %s\\n' \"$s\"; } >>%3; "
                        "cat \"$e\" >&2; rm -f \"$e\"; exit \"$s\"")
      .arg(errors, ShellQuote(script), ShellQuote(log)));
}

void ScheduleJob(QuillmarkState& qm, const QDateTime& moment, qint16 interval, const QString& executable) {
  common::Prompter& prompter = qm.services.prompter();
  // Later steps rely on this range: RepeatOf, for one, would take an unknown number as daily.
  if (interval < kOnce || interval > kMonthly) {
    prompter.Message(QStringLiteral("Please select an upload interval before saving"), kProgramTitle);
    return;
  }
  prompter.Message(QStringLiteral("Please select a configuration file to run at the time(s) you selected."),
                   kProgramTitle);
  common::FileDialogRequest request;
  request.filter = QStringLiteral("Quillmark Files (*.qmc)|*.qmc|Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
  request.filterIndex = 1;
  request.initialFolder = JobDialogFolder(qm);
  const std::optional<QString> jobFile = qm.services.dialogs().GetOpenFileName(request);
  // A cancelled dialog ends here without a message; no folder or script has been made yet.
  if (!jobFile || jobFile->isEmpty()) return;

  const QString intervalText = IntervalText(interval, moment);
  const JobScriptStart start{executable, *jobFile, qm.batch.LoginUserId, qm.batch.LoginPassword};
  // The program folder is root's once installed: the script is the user's.
  const QString folder = ScriptFolder();
  QString reason;
  if (!common::CreateFolderPath(folder, reason)) {
    ShowFailure(prompter, folder + QStringLiteral(": ") + reason);
    return;
  }
  // The name carries the time of creation, not the time of the run.
  const QString script = WriteJobScript(folder, qm.services.clock().Now(), JobScriptText(start), reason);
  if (script.isEmpty()) {
    ShowFailure(prompter, reason);
    return;
  }
  const platform::schedule::SchedulerAnswer answer = SubmitScript(qm.services.clock(), moment, interval, script);
  if (answer.exitCode != 0) {
    // Nothing will run it, and it may hold the password.
    common::RemoveInOwnFolder(script);  // the user's own script folder
    const QString command = interval == kOnce ? QStringLiteral("at") : QStringLiteral("crontab");
    // The scheduling command's own words are shown where there are any; otherwise its exit status
    // is all there is to tell.
    ShowFailure(prompter, answer.errors.isEmpty()
                              ? QStringLiteral("%1 ended with status %2").arg(command).arg(answer.exitCode)
                              : command + QStringLiteral(": ") + answer.errors);
    return;
  }
  // The job is already scheduled at this point: No only leaves the entries unopened.
  if (prompter.Message(ScheduledJobQuestion(intervalText), QStringLiteral("Scheduled Upload Created"),
                       common::MsgButtons::YesNo) == common::MsgResult::Yes)
    OpenScheduledTasks(prompter);
}

// When the editor cannot be started, the user is told the commands that do the same by hand.
void OpenScheduledTasks(common::Prompter& prompter) {
  if (platform::schedule::OpenCrontabEditor()) return;
  prompter.Message(ScheduledTasksUnavailableText(), kProgramTitle, common::MsgButtons::OK,
                   common::MsgIcon::Exclamation);
}

}  // namespace quillmark
