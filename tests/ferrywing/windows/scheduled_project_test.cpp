// A project scheduled from "Add to Scheduled Tasks" with the real at and a
// throwaway user's real crontab: each entry is read back from the scheduler
// and run as the scheduler runs it, against a server that is not running,
// on a live virtual display that the user's session had. The run shows no
// window, says why on standard error and in its log, and ends with exit 1.
// A run once at a time already past is refused and nothing is queued.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTimeEdit>

#include "ferrywing/windows/schedule_dialog.h"
#include "platform/system/process.h"
#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/ferrywing/windows/virtual_display.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/throwaway_user.h"

// A namespace of its own: the file shares a unity batch with the other
// window tests.
namespace scheduled_project_test {

using ferrywing::windows::frmSchedule;
using platform::system::RunOptions;
using platform::system::RunProgram;

RunOptions Captured() {
  RunOptions options;
  options.captureOutput = true;
  options.captureErrors = true;
  return options;
}

// The at queue: job number to its line.
QMap<QString, QString> QueuedAtJobs() {
  QMap<QString, QString> jobs;
  for (const QString& line : QString::fromUtf8(RunProgram({"atq"}, Captured()).output).split('\n', Qt::SkipEmptyParts))
    jobs.insert(line.section(QRegularExpression(QStringLiteral("\\s")), 0, 0), line);
  return jobs;
}

// Removes the at jobs a test queued, whatever becomes of the test.
struct QueuedJobsRemover {
  QStringList jobs;
  ~QueuedJobsRemover() {
    for (const QString& job : jobs) RunProgram({"atrm", job}, Captured());
  }
};

// A port on loopback where no server is listening.
quint16 StoppedServerPort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost)) return 0;
  const quint16 port = server.serverPort();
  server.close();
  return port;
}

// What the scheduled run did: its exit, what it wrote to standard error and
// the titles of the windows it showed (it is stopped at the first one, as
// nobody would close it).
struct ScheduledRunSeen {
  int exitCode = -1;
  bool normalExit = false;
  QString standardError;
  QStringList shownWindows;
};

// Runs `shellText` with /bin/sh, as atd and cron do, with an environment
// like theirs plus the display of the user's session.
ScheduledRunSeen RunAsTheScheduler(const QString& shellText, const ferrywing_test::VirtualDisplay& x,
                                   const QString& home) {
  QProcessEnvironment env;
  env.insert("PATH", "/usr/bin:/bin");
  env.insert("SHELL", "/bin/sh");
  env.insert("HOME", home);
  env.insert("DISPLAY", x.display());
  QProcess run;
  run.setProcessEnvironment(env);
  run.start("/bin/sh", {"-c", shellText});
  ScheduledRunSeen seen;
  while (!run.waitForFinished(100)) {
    seen.shownWindows = x.ShownTitles();
    if (!seen.shownWindows.isEmpty()) {
      run.kill();
      run.waitForFinished(-1);
      break;
    }
  }
  seen.normalExit = run.exitStatus() == QProcess::NormalExit && seen.shownWindows.isEmpty();
  seen.exitCode = run.exitCode();
  seen.standardError = QString::fromUtf8(run.readAllStandardError());
  return seen;
}

// The command of a crontab line: what follows its five time fields.
QString CronCommand(const QString& line) {
  return line.section(QRegularExpression(QStringLiteral("\\s+")), 5);
}

// The crontab lines of `user` without the header crontab adds.
QStringList CrontabOf(const QString& user) {
  QStringList lines =
      QString::fromUtf8(RunProgram({"crontab", "-u", user, "-l"}, Captured()).output).split('\n', Qt::SkipEmptyParts);
  while (!lines.isEmpty() && lines.first().startsWith("#")) lines.removeFirst();
  return lines;
}

struct ScheduleCase {
  const char* name;
  int frequency;
  // From the moment the test starts; nullopt keeps the time the dialog
  // opened with.
  std::optional<qint64> startOffsetSeconds;
  bool refused;
  const char* cronTime;  // for a repeated run: "mm hh * * *" with the start's fields
};

void PrintTo(const ScheduleCase& c, std::ostream* os) {
  *os << c.name;
}

// Lines compared as text, so a failure shows them.
std::string Text(const QStringList& lines) {
  return lines.join('\n').toStdString();
}

class ScheduledProjectTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduledProjectTest, EntryReadBackAndItsUnattendedRun) {
  const ScheduleCase& c = GetParam();
  for (const char* program : {"at", "atq", "atrm"})
    ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
        << program << " is not installed (scripts/setup test installs at)";
  const QString unavailable = testing_support::ThrowawayUser::Unavailable();
  ASSERT_TRUE(unavailable.isEmpty()) << unavailable.toStdString();
  testing_support::ThrowawayUser user(QStringLiteral("fwrun"));
  ASSERT_TRUE(user.created());

  ferrywing_test::VirtualDisplay x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  ferrywing_test::FerrywingFixture f;
  const quint16 port = StoppedServerPort();
  ASSERT_NE(port, 0);
  const QString log = f.folder.file("scheduled.log");
  const QString source = f.MakeFile("in/report.txt", "kept\n");
  f.app.curFileName = f.WriteLines("nightly run.fwf", {log,
                                                       "True",
                                                       "False",
                                                       "<1:S>",
                                                       "False",
                                                       "False",
                                                       "",
                                                       "False",
                                                       "",
                                                       "<file>" + source + "</file>",
                                                       "</1:S>",
                                                       "<2:FTPTransfer1>",
                                                       "127.0.0.1",
                                                       "ann",
                                                       "secret",
                                                       QString::number(port),
                                                       "<dir>",
                                                       "/in",
                                                       "<fs>",
                                                       "S",
                                                       "</fs>",
                                                       "</dir>",
                                                       "</2:FTPTransfer1>"});

  // The session that schedules has a display: at copies its environment.
  testing_support::ScopedEnvironment display("DISPLAY", x.display());
  testing_support::ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
  // The dialog's crontab is the throwaway user's.
  testing_support::TempFolder bin;
  testing_support::WriteStandIn(
      bin, "crontab",
      "exec " + QStandardPaths::findExecutable("crontab").toUtf8() + " -u " + user.name().toUtf8() + " \"$@\"\n");
  testing_support::StandInPath path(bin.path());

  frmSchedule dialog(f.app);
  dialog.SetExecutable(FERRYWING_EXE);
  dialog.show();
  const QDateTime start =
      c.startOffsetSeconds ? QDateTime::currentDateTime().addSecs(*c.startOffsetSeconds) : dialog.StartMoment();
  dialog.dpDay()->setDate(start.date());
  dialog.dpTime()->setTime(start.time());
  dialog.cboFrequency()->setCurrentIndex(c.frequency);

  const QMap<QString, QString> before = QueuedAtJobs();
  dialog.cmdSchedule()->click();
  QueuedJobsRemover remover;
  // The jobs this test queued: new, and naming its project (other tests may
  // queue jobs meanwhile).
  QMap<QString, QString> added = QueuedAtJobs();
  for (const QString& job : before.keys()) added.remove(job);
  for (const QString& job : added.keys()) {
    if (!RunProgram({"at", "-c", job}, Captured()).output.contains(f.app.curFileName.toUtf8())) added.remove(job);
  }
  remover.jobs = added.keys();

  if (c.refused) {
    ASSERT_EQ(f.Messages().size(), 1);
    EXPECT_TRUE(f.Messages()[0].contains("has already passed")) << f.Messages()[0].toStdString();
    EXPECT_EQ(f.prompter.calls().back().message.title.toStdString(), "Ferrywing");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(added.isEmpty()) << added.values().join('\n').toStdString();
    EXPECT_EQ(Text(CrontabOf(user.name())), "");
    return;
  }
  EXPECT_EQ(Text(f.Messages()), "");
  EXPECT_FALSE(dialog.isVisible());

  const QString expectedCommand = "FERRYWING_SCHEDULED=1 " + platform::schedule::ShellQuote(FERRYWING_EXE) + " " +
                                  platform::schedule::ShellQuote(f.app.curFileName) + " '/run'";
  QString scheduled;
  if (c.frequency == 0) {
    ASSERT_EQ(added.size(), 1);
    // atq writes the day of the month padded with a blank.
    const QString due = QLocale::c().toString(
        QDateTime(start.date(), QTime(start.time().hour(), start.time().minute())), "ddd MMM d hh:mm:ss yyyy");
    EXPECT_EQ(added.first().section('\t', 1).simplified().toStdString(), (due + " a root").toStdString());
    EXPECT_EQ(Text(CrontabOf(user.name())), "");
    const platform::system::RunResult job = RunProgram({"at", "-c", added.firstKey()}, Captured());
    ASSERT_EQ(job.exitCode, 0);
    scheduled = QString::fromUtf8(job.output);
    QStringList lines = scheduled.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.last().toStdString(), expectedCommand.toStdString());
  } else {
    EXPECT_TRUE(added.isEmpty());
    const QStringList table = CrontabOf(user.name());
    ASSERT_EQ(table.size(), 1);
    const QString fields = QString::fromLatin1(c.cronTime)
                               .replace("mm", QStringLiteral("%1").arg(start.time().minute(), 2, 10, QLatin1Char('0')))
                               .replace("hh", QStringLiteral("%1").arg(start.time().hour(), 2, 10, QLatin1Char('0')))
                               .replace("d", QString::number(start.date().dayOfWeek() % 7));
    EXPECT_EQ(table[0].toStdString(), (fields + " " + expectedCommand).toStdString());
    scheduled = CronCommand(table[0]);
  }
  // No display of the moment is fixed in the job.
  EXPECT_FALSE(scheduled.contains(QRegularExpression("(^|[\\s;])DISPLAY="))) << scheduled.toStdString();

  const ScheduledRunSeen seen = RunAsTheScheduler(scheduled, x, f.folder.path());
  EXPECT_EQ(Text(seen.shownWindows), "");
  EXPECT_TRUE(seen.normalExit);
  EXPECT_EQ(seen.exitCode, 1) << seen.standardError.toStdString();
  EXPECT_TRUE(seen.standardError.contains("Ferrywing: Connect.Connect: Connection refused"))
      << seen.standardError.toStdString();
  const QString logged = QString::fromUtf8(testing_support::ReadAll(log));
  EXPECT_TRUE(logged.contains("\r\nFerrywing: Connect.Connect: Connection refused\r\n")) << logged.toStdString();
  EXPECT_TRUE(QFile::exists(source));
}

INSTANTIATE_TEST_SUITE_P(Frequencies, ScheduledProjectTest,
                         ::testing::Values(ScheduleCase{"OnceInAnHour", 0, 3600, false, ""},
                                           ScheduleCase{"OnceAtTheTimeTheDialogOpenedWith", 0, std::nullopt, true, ""},
                                           ScheduleCase{"OnceAnHourAgo", 0, -3600, true, ""},
                                           ScheduleCase{"OnceYesterdayLaterInTheDay", 0, -86400 + 3600, true, ""},
                                           ScheduleCase{"Daily", 1, 0, false, "mm hh * * *"},
                                           ScheduleCase{"WeeklyAnHourAgo", 3, -3600, false, "mm hh * * d"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace scheduled_project_test
