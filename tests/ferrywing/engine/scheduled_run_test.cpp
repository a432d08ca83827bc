// Scheduled runs of a project: the jobs built for each frequency, a run
// once at a time already past refused, the job's shell text read back by a
// real shell, one real at job read back with at -c, and the crontab of a
// throwaway user.

#include "ferrywing/engine/scheduled_run.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include "platform/system/process.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_support.h"
#include "tests/support/throwaway_user.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

using namespace ferrywing;
using platform::system::RunOptions;
using platform::system::RunProgram;

namespace {

// Thursday, 3 December 2026, 09:00.
const QDateTime kNow(QDate(2026, 12, 3), QTime(9, 0));
const QString kCommand = QStringLiteral("'/opt/ferry wing/ferrywing' '/jobs/50% off.fwf' '/run'");
const QString kCronCommand = QStringLiteral("'/opt/ferry wing/ferrywing' '/jobs/50\\% off.fwf' '/run'");

struct JobCase {
  const char* name;
  qint16 frequency;
  QDateTime start;
  QDateTime atTime;      // set for an at job
  const char* cronTime;  // the time fields of a crontab line
};

class BuiltJobTest : public ::testing::TestWithParam<JobCase> {};

TEST_P(BuiltJobTest, MatchesTheFrequencyAndStart) {
  const JobCase& c = GetParam();
  const auto run = BuildScheduledRun(c.frequency, c.start, kNow, kCommand);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->command, kCommand);
  if (c.atTime.isValid()) {
    EXPECT_TRUE(run->once);
    EXPECT_EQ(run->when, c.atTime);
    EXPECT_TRUE(run->cronLine.isEmpty());
  } else {
    EXPECT_FALSE(run->once);
    EXPECT_EQ(run->cronLine, QString::fromLatin1(c.cronTime) + QLatin1Char(' ') + kCronCommand);
  }
}

const QTime kAfternoon = QTime::fromString(QStringLiteral("2:05 PM"), QStringLiteral("h:mm AP"));

INSTANTIATE_TEST_SUITE_P(
    Frequencies, BuiltJobTest,
    ::testing::Values(
        JobCase{"OnceOnTheFifth", kScheduleOnce, QDateTime(QDate(2027, 3, 5), QTime(14, 30, 41)),
                QDateTime(QDate(2026, 12, 5), QTime(14, 30)), ""},
        JobCase{"OnceLaterToday", kScheduleOnce, QDateTime(QDate(2026, 12, 3), QTime(9, 1)),
                QDateTime(QDate(2026, 12, 3), QTime(9, 1)), ""},
        JobCase{"OnceOnTheSecondNextMonth", kScheduleOnce, QDateTime(QDate(2027, 1, 2), QTime(8, 0)),
                QDateTime(QDate(2027, 1, 2), QTime(8, 0)), ""},
        JobCase{
            "DailyFromAnEarlierTime", kScheduleDaily, QDateTime(QDate(2026, 12, 3), QTime(8, 0)), {}, "00 08 * * *"},
        JobCase{
            "DailyWhateverTheDate", kScheduleDaily, QDateTime(QDate(2026, 12, 6), QTime(14, 30)), {}, "30 14 * * *"},
        JobCase{"MonFri", kScheduleMonFri, QDateTime(QDate(2026, 12, 5), QTime(14, 30)), {}, "30 14 * * 1-5"},
        JobCase{"WeeklyOnASunday", kScheduleWeekly, QDateTime(QDate(2026, 12, 6), QTime(7, 5)), {}, "05 07 * * 0"},
        JobCase{"WeeklyOnASaturday", kScheduleWeekly, QDateTime(QDate(2026, 12, 5), QTime(7, 5)), {}, "05 07 * * 6"},
        JobCase{
            "MonthlyOnThe31st", kScheduleMonthly, QDateTime(QDate(2026, 12, 31), QTime(23, 59)), {}, "59 23 31 * *"},
        JobCase{
            "AfternoonOnThe24HourClock", kScheduleDaily, QDateTime(QDate(2026, 12, 3), kAfternoon), {}, "05 14 * * *"},
        JobCase{"AfternoonOnce", kScheduleOnce, QDateTime(QDate(2026, 12, 3), kAfternoon),
                QDateTime(QDate(2026, 12, 3), QTime(14, 5)), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltJobTest, NoFrequencyBuildsNothing) {
  EXPECT_FALSE(BuildScheduledRun(kNoFrequency, kNow, kNow, kCommand).has_value());
  EXPECT_FALSE(BuildScheduledRun(5, kNow, kNow, kCommand).has_value());
}

// A run once is refused at a minute already past, the minute the dialog
// opened with included; the repeated runs take the start's time of day
// whatever the date.
TEST(PastStartTest, RefusesARunOnceAtAMinuteAlreadyPast) {
  const struct {
    const char* name;
    QDateTime start;
    bool refused;
  } cases[] = {
      {"an hour earlier today", QDateTime(QDate(2026, 12, 3), QTime(8, 0)), true},
      {"the minute now, seconds later", QDateTime(QDate(2026, 12, 3), QTime(9, 0, 59)), true},
      {"the next minute", QDateTime(QDate(2026, 12, 3), QTime(9, 1)), false},
      {"yesterday later in the day", QDateTime(QDate(2026, 12, 2), QTime(10, 0)), true},
      {"last month on a day still to come", QDateTime(QDate(2026, 11, 20), QTime(10, 0)), true},
      {"tomorrow earlier in the day", QDateTime(QDate(2026, 12, 4), QTime(8, 0)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString refusal = PastStartRefusal(c.start, kNow);
    EXPECT_EQ(refusal.isEmpty(), !c.refused) << refusal.toStdString();
    if (c.refused) {
      EXPECT_EQ(refusal, "The time chosen, " + c.start.toString("yyyy-MM-dd hh:mm") +
                             ", has already passed.\nChoose a later date or time to run the project once.");
    }
    EXPECT_EQ(BuildScheduledRun(kScheduleOnce, c.start, kNow, kCommand).has_value(), !c.refused);
    for (qint16 repeated : {kScheduleDaily, kScheduleMonFri, kScheduleWeekly, kScheduleMonthly})
      EXPECT_TRUE(BuildScheduledRun(repeated, c.start, kNow, kCommand).has_value()) << repeated;
  }
}

// The job marks its run as the scheduler's and fixes no display: at and
// cron start it without one, and one it copied would belong to nobody.
TEST(ScheduledRunCommandTest, MarksTheRunAndHoldsNoDisplay) {
  const testing_support::ScopedEnvironment display("DISPLAY", ":75");
  const testing_support::ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-0");
  EXPECT_EQ(ScheduledRunCommand("/opt/ferrywing/ferrywing", "/jobs/daily.fwf"),
            "FERRYWING_SCHEDULED=1 '/opt/ferrywing/ferrywing' '/jobs/daily.fwf' '/run'");
}

// The shell runs the program with exactly the three words, and the mark in
// its environment, whatever the paths hold.
TEST(ScheduledRunCommandTest, AShellReadsItBackAsThreeWords) {
  testing_support::TempFolder folder;
  const QString record = folder.file("args");
  const QString program = testing_support::WriteStandIn(
      folder, "ferry wing's $(x)",
      QStringLiteral("printf '%s\\n' \"$FERRYWING_SCHEDULED\" \"$@\" > '%1'\n").arg(record).toUtf8());
  const QString project = QStringLiteral("/jobs/it's 50% $(touch x); done.fwf");
  const QString command = ScheduledRunCommand(program, project);

  ASSERT_EQ(RunProgram({"sh", "-c", "cd " + platform::schedule::ShellQuote(folder.path()) + " && " + command}).exitCode,
            0);
  QFile file(record);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts), QStringList({"1", project, "/run"}));
  EXPECT_FALSE(QFile::exists(folder.file("x")));
}

// Sets an environment variable for the test's life.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }
  ~ScopedVariable() { qunsetenv(name_); }

 private:
  const char* name_;
};

// The queued at jobs whose text holds `naming`: other tests running at the
// same time queue jobs of their own.
QSet<QString> AtJobNumbers(const QString& naming) {
  RunOptions options;
  options.captureOutput = true;
  const auto listed = RunProgram({"atq"}, options);
  QSet<QString> numbers;
  for (const QString& line : QString::fromUtf8(listed.output).split('\n', Qt::SkipEmptyParts)) {
    const QString job = line.section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
    if (RunProgram({"at", "-c", job}, options).output.contains(naming.toUtf8())) numbers.insert(job);
  }
  return numbers;
}

// A variable DISPLAY set in a job's text (WAYLAND_DISPLAY is another).
const QRegularExpression kDisplayVariable(QStringLiteral("(^|[\\s;])DISPLAY="));

TEST(AtJobTest, QueuesTheQuotedCommandWithTheMarkAndNoDisplayOrPassword) {
  for (const char* program : {"at", "atq", "atrm"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
      GTEST_SKIP() << program << " is not installed (scripts/setup installs at)";
  const ScopedVariable ftp("FERRYWING_PASSWORD", "ftp-secret-1");
  const ScopedVariable smtp("FERRYWING_SMTP_PASSWORD", "smtp-secret-2");
  const ScopedVariable quill("QUILLMARK_PASSWORD", "quill-secret-3");

  const testing_support::ScopedEnvironment display("DISPLAY", ":42");
  const QString command = ScheduledRunCommand("/opt/ferry wing/ferrywing", "/jobs/it's 50%.fwf");
  ScheduledRun run;
  run.once = true;
  run.when = QDateTime::currentDateTime().addYears(1);
  run.command = command;

  const QSet<QString> before = AtJobNumbers("/opt/ferry wing/");
  const auto answer = SubmitScheduledRun(run);
  ASSERT_EQ(answer.exitCode, 0) << answer.errors.toStdString();
  const QSet<QString> added = AtJobNumbers("/opt/ferry wing/") - before;
  ASSERT_EQ(added.size(), 1);
  const QString job = *added.begin();

  RunOptions options;
  options.captureOutput = true;
  const auto shown = RunProgram({"at", "-c", job}, options);
  RunProgram({"atrm", job}, {});
  ASSERT_EQ(shown.exitCode, 0);
  const QString text = QString::fromUtf8(shown.output);
  EXPECT_TRUE(text.contains("\nFERRYWING_SCHEDULED=1 '/opt/ferry wing/ferrywing' '/jobs/it'\\''s 50%.fwf' '/run'\n"))
      << text.toStdString();
  EXPECT_FALSE(text.contains(kDisplayVariable)) << text.toStdString();
  for (const char* secret : {"FERRYWING_PASSWORD", "FERRYWING_SMTP_PASSWORD", "QUILLMARK_PASSWORD", "ftp-secret-1",
                             "smtp-secret-2", "quill-secret-3"})
    EXPECT_FALSE(text.contains(QString::fromLatin1(secret))) << secret;
  EXPECT_FALSE(AtJobNumbers("/opt/ferry wing/").contains(job));
}

TEST(CrontabJobTest, AddsTheLineAfterTheUsersOwn) {
  if (const QString missing = testing_support::ThrowawayUser::Unavailable(); !missing.isEmpty())
    GTEST_SKIP() << missing.toStdString();
  testing_support::ThrowawayUser user(QStringLiteral("fwsched"));
  ASSERT_TRUE(user.created());

  RunOptions feed;
  feed.captureOutput = true;
  feed.input = QByteArray("# the user's own\n30 2 * * 0 true\n");
  ASSERT_EQ(RunProgram({"crontab", "-u", user.name(), "-"}, feed).exitCode, 0);

  for (qint16 frequency : {kScheduleDaily, kScheduleWeekly}) {
    const auto run = BuildScheduledRun(frequency, QDateTime(QDate(2026, 12, 6), QTime(14, 5)), kNow, kCommand);
    ASSERT_TRUE(run.has_value());
    const auto answer = SubmitScheduledRun(*run, user.name());
    ASSERT_EQ(answer.exitCode, 0) << answer.errors.toStdString();
  }

  RunOptions read;
  read.captureOutput = true;
  const auto listed = RunProgram({"crontab", "-u", user.name(), "-l"}, read);
  ASSERT_EQ(listed.exitCode, 0);
  QStringList lines = QString::fromUtf8(listed.output).split('\n', Qt::SkipEmptyParts);
  while (!lines.isEmpty() && lines.first().startsWith("# DO NOT EDIT")) lines.removeFirst();
  EXPECT_EQ(lines, QStringList({"# the user's own", "30 2 * * 0 true", "05 14 * * * " + kCronCommand,
                                "05 14 * * 0 " + kCronCommand}));
}

TEST(CrontabJobTest, ARefusalCarriesTheSchedulersText) {
  testing_support::TempFolder folder;
  testing_support::WriteStandIn(folder, "crontab",
                                "case \"$*\" in *-l*) exit 0;; esac\necho 'crontab: bad minute' >&2\nexit 1\n");
  testing_support::StandInPath path(folder.path());
  const auto run = BuildScheduledRun(kScheduleDaily, kNow, kNow, kCommand);
  const auto answer = SubmitScheduledRun(*run);
  EXPECT_EQ(answer.exitCode, 1);
  EXPECT_EQ(answer.errors, "crontab: bad minute");
}

// Quotes cannot keep a line break out of a crontab: the rest of the path
// would be a line, and a job, of its own. A path or value holding a line
// break or another control character schedules nothing, by at or by cron.
TEST(CrontabJobTest, AControlCharacterInAPathOrValueSchedulesNothing) {
  if (const QString missing = testing_support::ThrowawayUser::Unavailable(); !missing.isEmpty())
    GTEST_SKIP() << missing.toStdString();
  testing_support::ThrowawayUser user(QStringLiteral("fwctl"));
  ASSERT_TRUE(user.created());
  RunOptions feed;
  feed.captureOutput = true;
  feed.input = QByteArray("30 2 * * 0 true\n");
  ASSERT_EQ(RunProgram({"crontab", "-u", user.name(), "-"}, feed).exitCode, 0);

  const struct {
    const char* name;
    QString program;
    QString project;
  } cases[] = {
      {"a line break in the project path", "/opt/ferrywing/ferrywing", "/jobs/a\n* * * * * touch /tmp/owned\n.fwf"},
      {"a carriage return in the project path", "/opt/ferrywing/ferrywing", "/jobs/a\r.fwf"},
      {"a tab in the project path", "/opt/ferrywing/ferrywing", "/jobs/a\tb.fwf"},
      {"a line break in the program path", "/opt/ferry\n* * * * * true\n/ferrywing", "/jobs/a.fwf"},
  };
  const QSet<QString> atBefore = AtJobNumbers("/opt/ferry");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString command = ScheduledRunCommand(c.program, c.project);
    for (qint16 frequency : {kScheduleOnce, kScheduleDaily}) {
      const QDateTime now = QDateTime::currentDateTime();
      const auto run = BuildScheduledRun(frequency, now.addDays(40), now, command);
      ASSERT_TRUE(run.has_value());
      const auto answer = SubmitScheduledRun(*run, user.name());
      EXPECT_EQ(answer.exitCode, -1);
      EXPECT_TRUE(answer.errors.contains("line break or another control character")) << answer.errors.toStdString();
    }
  }
  RunOptions read;
  read.captureOutput = true;
  const auto listed = RunProgram({"crontab", "-u", user.name(), "-l"}, read);
  QStringList lines = QString::fromUtf8(listed.output).split('\n', Qt::SkipEmptyParts);
  while (!lines.isEmpty() && lines.first().startsWith("# DO NOT EDIT")) lines.removeFirst();
  EXPECT_EQ(lines, QStringList{"30 2 * * 0 true"});
  const QSet<QString> queued = AtJobNumbers("/opt/ferry") - atBefore;
  for (const QString& job : queued) RunProgram({"atrm", job}, {});
  EXPECT_TRUE(queued.isEmpty());
}

}  // namespace
