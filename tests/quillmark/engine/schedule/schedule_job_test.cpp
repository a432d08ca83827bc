// Scheduling a job: the scheduler's texts, the start script run against a
// recording stand-in for Quillmark, and the Schedule steps against stand-ins
// for at and crontab that record what they were given.

#include "quillmark/engine/schedule/schedule_job.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "platform/system/process.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_support.h"

// GoogleTest finds PrintTo through the argument's namespace, and QString lives in the global one,
// so both overloads must stay outside the unnamed namespace below. They make a failed comparison
// print readable text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
// The elements are joined without quotes, so an element that itself holds a comma looks like two
// in a failure message. The comparison is not affected.
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{' << list.join(", ").toStdString() << '}';
}

using namespace quillmark;
using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// The expected text includes the blank before the slash and the one at the end, because callers
// join it to other text as it stands.
struct IntervalCase {
  qint16 interval;
  QDate date;
  const char* text;
};

class IntervalTextTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalTextTest, GivesTheSwitchesWithTheirBlanks) {
  EXPECT_EQ(IntervalText(GetParam().interval, QDateTime(GetParam().date, QTime(9, 5, 47))),
            QString::fromLatin1(GetParam().text));
}

// Day numbers always have two digits here, as in 05 and 03. The weekly rows go through all seven
// weekdays, since T and Th, and S and Su, differ by one letter only. Without an interval the text
// is empty, with no blanks either.
INSTANTIATE_TEST_SUITE_P(Intervals, IntervalTextTest,
                         ::testing::Values(IntervalCase{kOnce, QDate(2026, 11, 5), " /NEXT:05 "},
                                           IntervalCase{kOnce, QDate(2026, 12, 31), " /NEXT:31 "},
                                           IntervalCase{kDaily, QDate(2026, 11, 5), " /EVERY:M,T,W,Th,F,S,Su "},
                                           IntervalCase{kMonFri, QDate(2026, 11, 5), " /EVERY:M,T,W,Th,F "},
                                           IntervalCase{kWeekly, QDate(2026, 12, 3), " /EVERY:Th "},  // Thursday
                                           IntervalCase{kWeekly, QDate(2026, 12, 1), " /EVERY:T "},   // Tuesday
                                           IntervalCase{kWeekly, QDate(2026, 12, 5), " /EVERY:S "},   // Saturday
                                           IntervalCase{kWeekly, QDate(2026, 12, 6), " /EVERY:Su "},  // Sunday
                                           IntervalCase{kWeekly, QDate(2026, 12, 7), " /EVERY:M "},   // Monday
                                           IntervalCase{kWeekly, QDate(2026, 12, 2), " /EVERY:W "},   // Wednesday
                                           IntervalCase{kWeekly, QDate(2026, 12, 4), " /EVERY:F "},   // Friday
                                           IntervalCase{kMonthly, QDate(2026, 12, 3), " /EVERY:03 "},
                                           IntervalCase{kNoInterval, QDate(2026, 12, 3), ""}));

// Exactly one blank stands between for and EVERY, and the text's closing blank stays in front of
// the line break. Trimming the switches would change both places.
TEST(ScheduledJobQuestionTest, DailyDropsTheSlashesAndKeepsTheBlanks) {
  EXPECT_EQ(ScheduledJobQuestion(IntervalText(kDaily, QDateTime(QDate(2026, 12, 3), QTime(9, 5)))),
            "Scheduled job created for EVERY:M,T,W,Th,F,S,Su \n"
            "By default, a user must be logged on for job to run.  Do you want to edit the scheduled task "
            "properties to assign a valid username and password?");
}

// A stand-in for Quillmark that records each argument on a line, then the
// password it finds in its environment.
QString WriteRecordingProgram(const TempFolder& folder, const QString& record) {
  // One line per argument makes a wrongly split argument visible as an extra line. The first
  // redirection empties the record and the second appends, so it holds the latest run. The
  // record's path goes between single quotes and must not contain one itself.
  return testing_support::WriteStandIn(folder, "quillmark",
                                       "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() +
                                           "'\nprintf 'env:%s\\n' \"$QUILLMARK_PASSWORD\" >> '" + record.toUtf8() +
                                           "'\n");
}

// The name becomes part of the test's name, so it may hold letters and digits only. An empty
// userId means that no /u: argument is expected.
struct ScriptCase {
  const char* name;
  const char* userId;
  const char* password;
};

class JobScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(JobScriptTest, RunsQuillmarkWithTheJobAndLoginAsLiteralArguments) {
  TempFolder root;
  // Quotes, blanks and a command substitution in the folder's name, and a semicolon in the job
  // file's, would split or run as commands if the script left them unquoted. The record stays in
  // the plain root folder because its own quoting is simpler.
  const QString folder = root.file("program folder 'x' $(touch y)");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString record = root.file("record");
  const QString program = WriteRecordingProgram(root, record);
  const QString jobFile = folder + "/my job; rm -rf it's.qmc";
  const JobScriptStart start{program, jobFile, QString::fromUtf8(GetParam().userId),
                             QString::fromUtf8(GetParam().password)};

  // The name is built from the moment down to the second: 2026-12-03 14:05:07 gives
  // Job-20261203140507.sh.
  const QString script = WriteJobScript(folder, QDateTime(QDate(2026, 12, 3), QTime(14, 5, 7)), JobScriptText(start));
  ASSERT_EQ(script, folder + "/Job-20261203140507.sh");
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(script).constData(), &info), 0);
  // The script carries the login password, so its owner alone may read or run it. The mask 07777
  // also catches set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  const QByteArray text = ReadAll(script);
  EXPECT_TRUE(text.startsWith("#!/bin/sh\necho 'Performing Quillmark scheduled processing job.'\n")) << text.data();
  EXPECT_FALSE(text.contains('\r'));
  // A password given as an argument could be read in the process list, so it has to travel in the
  // environment instead.
  EXPECT_FALSE(text.contains("/p:"));

  platform::system::RunOptions quiet;
  quiet.captureOutput = true;
  ASSERT_EQ(platform::system::RunProgram({script}, quiet).exitCode, 0);
  QStringList expected{"/c:" + jobFile};
  if (!start.userId.isEmpty()) expected << "/u:" + start.userId;
  expected << "env:" + start.password;
  EXPECT_EQ(QString::fromUtf8(ReadAll(record)).split('\n', Qt::SkipEmptyParts), expected);
  EXPECT_FALSE(QFile::exists(root.file("y")));
}

// The first row puts a quote into the user name, and a blank, a quote, a command substitution and
// a percent sign into the password. The other two show that parts of the login may be absent.
INSTANTIATE_TEST_SUITE_P(Logins, JobScriptTest,
                         ::testing::Values(ScriptCase{"UserAndPassword", "o'brien", "pa ss'$(touch y)%"},
                                           ScriptCase{"UserOnly", "clerk two", ""}, ScriptCase{"NoLogin", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Schedule steps with at and crontab replaced by recording stand-ins.
class ScheduleJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm.ProgramFolder = program_.path();
    testing_support::MarkBuildProgramFolder(qm.ProgramFolder);
    qm.services.Use(prompter);
    qm.services.Use(dialogs);
    qm.services.Use(clock);
    qm.batch.LoginUserId = "clerk";
    qm.batch.LoginPassword = "secret";
    WriteScheduler(0);
  }

  // at and crontab stand-ins ending with `status`; what they read goes to
  // at.in and crontab.in.
  void WriteScheduler(int status) {
    // The exit comes after cat has read all input, so a refusal reaches the caller as a status and
    // not as a broken pipe. It also means that the input files exist even after a refusal.
    const QByteArray end = "exit " + QByteArray::number(status) + "\n";
    testing_support::WriteStandIn(bin_, "at",
                                  "printf '%s\\n' \"$*\" > '" + bin_.file("at.args").toUtf8() + "'\ncat > '" +
                                      bin_.file("at.in").toUtf8() + "'\n" + end);
    // Status 2: crontab refuses with a reason on its error output.
    const QByteArray why = status == 2 ? "echo '/var/spool/cron/crontabs: Permission denied' >&2\n" : "";
    // A listing is answered with status 1 and a message, as crontab does for a user who has no
    // table yet; scheduling must go on from there as from an empty table. That branch leaves
    // before cat, so crontab.in appears only once a new table is sent.
    testing_support::WriteStandIn(bin_, "crontab",
                                  "case \"$*\" in *-l*) echo 'no crontab for clerk' >&2; exit 1;; esac\ncat > '" +
                                      bin_.file("crontab.in").toUtf8() + "'\n" + why + end);
  }

  // The scripts go to the user's state folder, never the program folder.
  QStringList Scripts() const {
    // Sits in the helper so that each test asking for the scripts also checks the program folder.
    EXPECT_TRUE(QDir(program_.path()).entryList({"Job-*"}, QDir::Files).isEmpty());
    return QDir(Scripts_()).entryList({"Job-*"}, QDir::Files, QDir::Name);
  }
  // XDG_STATE_HOME points at state_ during the test, which puts the user's state folder here. It
  // may not exist yet; Scripts then returns an empty list.
  QString Scripts_() const { return state_.file("Quillmark"); }
  QString Script(const QString& name) const { return Scripts_() + "/" + name; }

  // The answers are queued in the order the boxes come: OK for the request to pick a file, No for
  // the offer to edit the tasks. On a failure the No goes to the error message instead. A jobFile
  // of nullopt stands for a cancelled file dialog.
  void Schedule(qint16 interval, const std::optional<QString>& jobFile = QString("/jobs/a.qmc")) {
    dialogs.nextOpen = jobFile;
    prompter.QueueAnswer(common::MsgResult::OK);
    prompter.QueueAnswer(common::MsgResult::No);
    ScheduleJob(qm, moment, interval, "/opt/quillmark/quillmark");
  }

  TempFolder program_;
  // bin_ and state_ must be declared before path_ and stateHome_, whose initialisers ask them for
  // their paths. Destruction runs the other way, so the folders outlive the two environment
  // changes.
  TempFolder bin_;
  TempFolder state_;
  testing_support::StandInPath path_{bin_.path()};
  testing_support::ScopedEnvironment stateHome_{"XDG_STATE_HOME", state_.path()};
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  // Two different times are in play: the clock names the script, here Job-20261120100003.sh, while
  // moment is when the job is to run. Swapping them would show in the file name and in the
  // scheduler's time.
  common::FixedClock clock{QDateTime(QDate(2026, 11, 20), QTime(10, 0, 3))};
  const QDateTime moment{QDate(2026, 12, 3), QTime(9, 5, 47)};
};

TEST_F(ScheduleJobTest, OnceQueuesTheQuotedScriptWithAtAndAsksAboutTheTasks) {
  Schedule(kOnce);
  ASSERT_EQ(Scripts(), QStringList({"Job-20261120100003.sh"}));
  // The -t form is year, month, day, hour and minute without separators. The moment's 47 seconds
  // are dropped, so 09:05:47 becomes 0905.
  EXPECT_EQ(ReadAll(bin_.file("at.args")), "-t 202612030905\n");
  EXPECT_EQ(ReadAll(bin_.file("at.in")),
            ScheduledRunCommand(Script("Job-20261120100003.sh"), Scripts_() + "/scheduled.log").toUtf8() + "\n");
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(prompter.calls()[0].message.text, "Please select a configuration file to run at the time(s) you selected.");
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark");
  EXPECT_EQ(prompter.calls()[1].message.text, ScheduledJobQuestion(" /NEXT:03 "));
  EXPECT_EQ(prompter.calls()[1].message.title, "Scheduled Upload Created");
  EXPECT_EQ(prompter.calls()[1].message.buttons, common::MsgButtons::YesNo);
  ASSERT_TRUE(dialogs.lastOpen);
  EXPECT_EQ(dialogs.lastOpen->initialFolder, program_.path());
  EXPECT_EQ(dialogs.lastOpen->filter, "Quillmark Files (*.qmc)|*.qmc|Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
  EXPECT_EQ(dialogs.lastOpen->filterIndex, 1);
}

TEST_F(ScheduleJobTest, MonthlyAddsACrontabLineNamingTheScript) {
  Schedule(kMonthly);
  ASSERT_EQ(Scripts(), QStringList({"Job-20261120100003.sh"}));
  // The fields are minute, hour, day of month, month and weekday, so day 3 at 09:05 gives 05 09 03
  // * *. Cron reads a bare percent sign as a line end, which is why each one in the command
  // carries a backslash.
  EXPECT_EQ(ReadAll(bin_.file("crontab.in")),
            "05 09 03 * * " +
                ScheduledRunCommand(Script("Job-20261120100003.sh"), Scripts_() + "/scheduled.log")
                    .replace("%", "\\%")
                    .toUtf8() +
                "\n");
  EXPECT_EQ(prompter.calls().back().message.text, ScheduledJobQuestion(" /EVERY:03 "));
}

// The crontab line as cron runs it (the time fields cut off, "\%" read as
// "%", through sh): each run, however it ends, appends the time and script,
// its standard error and its status to the log in the user's state folder,
// and still hands its standard error and status to the scheduler. The
// password reaches the program and never the log.
TEST_F(ScheduleJobTest, TheCronLineLogsEachRunsErrorsAndStatus) {
  const QString record = bin_.file("quillmark.args");
  // FAIL picks the ending: empty leaves with 0, any other value writes two error lines and ends
  // with 1, and kill makes the program end itself by SIGTERM. The record is overwritten on each
  // run, so it shows that run's arguments alone.
  const QString program = testing_support::WriteStandIn(
      bin_, "quillmark",
      "printf '%s\\n' \"$@\" \"$QUILLMARK_PASSWORD\" > '" + record.toUtf8() +
          "'\n"
          "[ -n \"$FAIL\" ] || exit 0\n"
          "echo 'quillmark: in/p1.tif (Permission denied) was not taken' >&2\n"
          "echo 'quillmark: 1 file(s) of this batch were not released' >&2\n"
          "[ \"$FAIL\" = kill ] && kill -TERM $$\n"
          "exit 1\n");
  // The blank and the percent sign in the file name must come through to the /c: argument
  // unchanged, which the record confirms below.
  dialogs.nextOpen = QString("/jobs/daily 50%.qmc");
  prompter.QueueAnswer(common::MsgResult::OK);
  prompter.QueueAnswer(common::MsgResult::No);
  ScheduleJob(qm, moment, kDaily, program);
  const QStringList scripts = Scripts();
  ASSERT_EQ(scripts.size(), 1);
  const QString script = Script(scripts[0]);
  QString line = QString::fromUtf8(ReadAll(bin_.file("crontab.in"))).trimmed();
  ASSERT_TRUE(line.startsWith("05 09 * * * ")) << line.toStdString();
  const QString command = line.mid(QStringLiteral("05 09 * * * ").size()).replace("\\%", "%");
  const QString log = Scripts_() + "/scheduled.log";

  struct Row {
    const char* fail;
    int status;
    QStringList errors;
  };
  const QStringList errorLines{"quillmark: in/p1.tif (Permission denied) was not taken",
                               "quillmark: 1 file(s) of this batch were not released"};
  // A shell reports a program ended by a signal as 128 plus the signal's number, so SIGTERM gives
  // 143, and the log's last line must then read status 143.
  const Row rows[] = {{"", 0, {}}, {"yes", 1, errorLines}, {"kill", 128 + 15, errorLines}};
  QStringList expectedLog;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fail);
    testing_support::ScopedEnvironment fail("FAIL", QString::fromLatin1(row.fail));
    platform::system::RunOptions captured;
    captured.captureOutput = true;
    captured.captureErrors = true;
    const auto run = platform::system::RunProgram({"sh", "-c", command}, captured);
    // A run without an exit code counts as -1, which matches no row.
    EXPECT_EQ(run.exitCode.value_or(-1), row.status);
    // The program's lines; after a kill the shell may add its own word.
    const QStringList errors = QString::fromUtf8(run.errors).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(errors.mid(0, row.errors.size()), row.errors);
    if (row.status < 128) {
      EXPECT_EQ(errors.size(), row.errors.size());
    }
    EXPECT_EQ(QString::fromUtf8(ReadAll(record)).split('\n', Qt::SkipEmptyParts),
              QStringList({"/c:/jobs/daily 50%.qmc", "/u:clerk", "secret"}));
    // The log: what it held, then the time and script, a copy of the
    // errors, the status.
    const QStringList logged = QString::fromUtf8(ReadAll(log)).split('\n', Qt::SkipEmptyParts);
    // Each run adds its head line, its error lines and its status line. The first run leaves 2
    // lines and the second, with 2 errors, brings the log to 6. The indexing below relies on this
    // size.
    ASSERT_EQ(logged.size(), expectedLog.size() + 2 + errors.size());
    EXPECT_EQ(logged.mid(0, expectedLog.size()), expectedLog);
    const QString head = logged[expectedLog.size()];
    EXPECT_TRUE(head.endsWith(" " + script)) << head.toStdString();
    // The head is the date, one blank and the script's path. Cutting off the path and the blank
    // leaves the date, which must parse as RFC 2822.
    EXPECT_TRUE(QDateTime::fromString(head.left(head.size() - script.size() - 1), Qt::RFC2822Date).isValid())
        << head.toStdString();
    EXPECT_EQ(logged.mid(expectedLog.size() + 1, errors.size()), errors);
    EXPECT_EQ(logged.last(), "status " + QString::number(row.status));
    // All rows write to the same log, so the next one must find these lines untouched at its
    // start.
    expectedLog = logged;
  }
  EXPECT_FALSE(ReadAll(log).contains("secret"));
  // No .run- file may be left once the runs are over, not even by the killed one. The Hidden flag
  // is needed because names starting with a dot are otherwise skipped.
  EXPECT_EQ(QDir(Scripts_()).entryList({".run-*"}, QDir::Files | QDir::Hidden), QStringList());
}

// A run once, queued with the real at from a folder that is gone by the
// time it runs, still runs and leaves its entry: at begins its job in the
// folder it was queued from, and the job is queued from the home folder.
// The job's text as at keeps it (at -c) is run by sh as atd runs it,
// outside any desktop session: the run has a runtime folder of its own,
// gone after it, and the log holds the run's own lines only.
TEST_F(ScheduleJobTest, ARunOnceQueuedFromAFolderGoneSinceLeavesItsEntry) {
  ASSERT_FALSE(QStandardPaths::findExecutable("at").isEmpty()) << "scripts/setup installs at";
  ASSERT_TRUE(QFile::remove(bin_.file("at")));  // the real one
  const QString record = bin_.file("quillmark.runtime");
  // The folder's path and mode are recorded while the program runs, because the folder is expected
  // to be gone afterwards.
  const QString program = testing_support::WriteStandIn(
      bin_, "quillmark",
      "printf '%s\\n' \"$XDG_RUNTIME_DIR\" \"$(stat -c %a \"$XDG_RUNTIME_DIR\")\" > '" + record.toUtf8() +
          "'\necho 'Batch processing finished!' >&2\n");
  // at stores the environment it is called from in the job's text. A desktop's runtime folder
  // would travel along and hide whether the run makes its own.
  const testing_support::ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", "");
  clock.Set(QDateTime::currentDateTime());
  // The fixed moment will not do here, since the real at measures times against the system clock.
  // Two days ahead leaves time to take the job out of the queue before it comes due.
  const QDateTime later = QDateTime::currentDateTime().addDays(2);
  const auto queued = [] {
    platform::system::RunOptions listed;
    listed.captureOutput = true;
    return QString::fromUtf8(platform::system::RunProgram({"atq"}, listed).output).split('\n', Qt::SkipEmptyParts);
  };
  const QStringList before = queued();
  {
    // Its destructor deletes the folder at the end of this block, after the test has changed back
    // out of it. From then on the queued job's starting folder no longer exists.
    TempFolder start;
    const QString back = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(start.path()));
    dialogs.nextOpen = QString("/jobs/a.qmc");
    prompter.QueueAnswer(common::MsgResult::OK);
    prompter.QueueAnswer(common::MsgResult::No);
    ScheduleJob(qm, later, kOnce, program);
    ASSERT_TRUE(QDir::setCurrent(back));
  }
  ASSERT_EQ(Scripts().size(), 1);
  const QString script = Script(Scripts()[0]);
  // The job of this test: other tests queue their own meanwhile.
  QByteArray text;
  // A new queue entry is taken as this test's own only if its text names the script. It is then
  // removed with atrm, so it cannot run for real later.
  for (const QString& line : queued()) {
    if (before.contains(line)) continue;
    const QString job = line.section(QRegularExpression("\\s"), 0, 0);
    platform::system::RunOptions shown;
    shown.captureOutput = true;
    const QByteArray jobText = platform::system::RunProgram({"at", "-c", job}, shown).output;
    if (!jobText.contains(script.toUtf8())) continue;
    text = jobText;
    platform::system::RunProgram({"atrm", job});
  }
  ASSERT_FALSE(text.isEmpty()) << "no at job runs " << script.toStdString();

  platform::system::RunOptions asAtd;
  asAtd.captureOutput = true;
  asAtd.captureErrors = true;
  // The stored text goes to sh on standard input, and the runtime variable is removed so that the
  // test's own session does not lend it one.
  asAtd.input = text;
  asAtd.removedEnvironment = {"XDG_RUNTIME_DIR"};
  const auto run = platform::system::RunProgram({"sh"}, asAtd);
  EXPECT_EQ(run.exitCode.value_or(-1), 0) << run.errors.toStdString();
  const QStringList logged = QString::fromUtf8(ReadAll(Scripts_() + "/scheduled.log")).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(logged.size(), 3) << run.errors.toStdString();
  EXPECT_TRUE(logged[0].endsWith(" " + script)) << logged[0].toStdString();
  EXPECT_EQ(logged[1], "Batch processing finished!");
  EXPECT_EQ(logged[2], "status 0");
  const QStringList runtime = QString::fromUtf8(ReadAll(record)).split('\n', Qt::SkipEmptyParts);
  // The two lines are the folder's path and its mode, 700 for the owner alone. The run has ended
  // by now, so the path must no longer exist.
  ASSERT_EQ(runtime.size(), 2);
  EXPECT_EQ(runtime[1], "700");
  EXPECT_FALSE(QFileInfo::exists(runtime[0])) << runtime[0].toStdString();
}

TEST_F(ScheduleJobTest, TwoJobsInOneSecondGetTwoScripts) {
  Schedule(kDaily, QString("/jobs/first.qmc"));
  Schedule(kDaily, QString("/jobs/second.qmc"));
  // The clock stands still, so both jobs want the same name and the second gets -2. It is listed
  // first because a hyphen sorts before a full stop.
  ASSERT_EQ(Scripts(), QStringList({"Job-20261120100003-2.sh", "Job-20261120100003.sh"}));
  EXPECT_TRUE(ReadAll(Script("Job-20261120100003.sh")).contains("/jobs/first.qmc"));
  EXPECT_TRUE(ReadAll(Script("Job-20261120100003-2.sh")).contains("/jobs/second.qmc"));
}

TEST_F(ScheduleJobTest, AStateFolderThatCannotBeMadeIsNamedWithTheReason) {
  // A file where the state folder should be.
  state_.Write("Quillmark", "not a folder");
  Schedule(kDaily);
  // The file is still asked for first; the second message is the failure. Nothing reaches crontab,
  // since a line naming a script that could not be written would fail at each run.
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(prompter.calls()[1].message.text,
            "Failed to schedule automatic processing.\n" + Scripts_() + ": A file is in the way");
  EXPECT_FALSE(QFile::exists(bin_.file("crontab.in")));
}

// Edit Tasks, and Yes to the question after scheduling, on a desktop with
// or without a terminal program: PATH holds only the stand-ins (and cat,
// which the at and crontab stand-ins use).
struct EditTasksCase {
  const char* name;
  bool terminal;
  bool throughSchedule;
};

class EditTasksTest : public ScheduleJobTest, public ::testing::WithParamInterface<EditTasksCase> {};

TEST_P(EditTasksTest, WithoutATerminalSaysWhyAndWhatToRunInstead) {
  // The link has to be made before PATH is narrowed, because findExecutable looks for cat along
  // PATH.
  ASSERT_TRUE(QFile::link(QStandardPaths::findExecutable("cat"), bin_.file("cat")));
  if (GetParam().terminal) testing_support::WriteStandIn(bin_, "x-terminal-emulator", "exit 0\n");
  // PATH is replaced and not extended, so a terminal program installed on the machine cannot be
  // found by accident.
  testing_support::ScopedEnvironment onlyStandIns("PATH", bin_.path());
  if (GetParam().throughSchedule) {
    dialogs.nextOpen = QString("/jobs/a.qmc");
    prompter.QueueAnswer(common::MsgResult::OK);
    prompter.QueueAnswer(common::MsgResult::Yes);
    ScheduleJob(qm, moment, kDaily, "/opt/quillmark/quillmark");
    // Scheduling itself shows two boxes, the request for a file and the question. Without a
    // terminal the Yes leads to a third one with the explanation.
    ASSERT_EQ(prompter.calls().size(), GetParam().terminal ? 2u : 3u);
    EXPECT_EQ(prompter.calls()[1].message.title, "Scheduled Upload Created");
  } else {
    OpenScheduledTasks(prompter);
    ASSERT_EQ(prompter.calls().size(), GetParam().terminal ? 0u : 1u);
  }
  if (GetParam().terminal) return;
  const common::MessageRequest& told = prompter.calls().back().message;
  EXPECT_EQ(told.title, "Quillmark");
  EXPECT_EQ(told.icon, common::MsgIcon::Exclamation);
  EXPECT_EQ(told.buttons, common::MsgButtons::OK);
  for (const char* part : {"cannot be opened", "x-terminal-emulator", "crontab -e", "atq", "atrm"})
    EXPECT_TRUE(told.text.contains(QString::fromLatin1(part))) << part << " missing from: " << told.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, EditTasksTest,
                         ::testing::Values(EditTasksCase{"NoTerminalButton", false, false},
                                           EditTasksCase{"NoTerminalAfterScheduling", false, true},
                                           EditTasksCase{"TerminalButton", true, false},
                                           EditTasksCase{"TerminalAfterScheduling", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadEntryCase {
  const char* name;
  qint16 interval;
  std::optional<QString> jobFile;
  int schedulerStatus;
  std::vector<QString> messages;
};

class ScheduleBadEntryTest : public ScheduleJobTest, public ::testing::WithParamInterface<BadEntryCase> {};

TEST_P(ScheduleBadEntryTest, WritesNothingAndSaysSoWhenItMust) {
  WriteScheduler(GetParam().schedulerStatus);
  Schedule(GetParam().interval, GetParam().jobFile);
  EXPECT_EQ(prompter.MessageTexts(), GetParam().messages);
  // Holds for a refusal as well: no script may remain that no scheduler entry would ever run.
  EXPECT_TRUE(Scripts().isEmpty());
  if (GetParam().schedulerStatus == 0) {
    EXPECT_FALSE(QFile::exists(bin_.file("at.args")));
    EXPECT_FALSE(QFile::exists(bin_.file("crontab.in")));
  } else {
    EXPECT_EQ(prompter.calls().back().message.title, "Error creating scheduled job");
    EXPECT_EQ(prompter.calls().back().message.icon, common::MsgIcon::Critical);
  }
}

const QString kAskForFile = "Please select a configuration file to run at the time(s) you selected.";
const QString kFailed = "Failed to schedule automatic processing.";

// Without an interval the file is not even asked for. A scheduler that fails silently is reported
// by its status, as in at ended with status 1; one that gives a reason has that reason quoted
// after its name.
INSTANTIATE_TEST_SUITE_P(
    Entries, ScheduleBadEntryTest,
    ::testing::Values(
        BadEntryCase{
            "NoInterval", kNoInterval, QString("/jobs/a.qmc"), 0, {"Please select an upload interval before saving"}},
        BadEntryCase{"CancelledFileDialog", kWeekly, std::nullopt, 0, {kAskForFile}},
        BadEntryCase{"AtFails", kOnce, QString("/jobs/a.qmc"), 1, {kAskForFile, kFailed + "\nat ended with status 1"}},
        BadEntryCase{"CrontabFails",
                     kDaily,
                     QString("/jobs/a.qmc"),
                     1,
                     {kAskForFile, kFailed + "\ncrontab ended with status 1"}},
        BadEntryCase{"CrontabSaysWhy",
                     kDaily,
                     QString("/jobs/a.qmc"),
                     2,
                     {kAskForFile, kFailed + "\ncrontab: /var/spool/cron/crontabs: Permission denied"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
