// "Schedule Job" on the offscreen platform: its form, the interval checks,
// and a "Once" job queued with the real at(1) (no daemon runs it), read back
// with atq and at -c and removed again with atrm.

#include "quillmark/windows/schedule_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimeEdit>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "platform/schedule/schedule.h"
#include "platform/system/process.h"
#include "quillmark/engine/schedule/schedule_job.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_support.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{' << list.join(", ").toStdString() << '}';
}

using namespace quillmark;

namespace {

QStringList Entries(const QComboBox* box) {
  QStringList entries;
  for (int i = 0; i < box->count(); ++i) entries << box->itemText(i);
  return entries;
}

// A program that fails gives an empty string, so the loops over its lines find nothing and the
// later count of jobs reports the failure.
QString Output(const QStringList& args) {
  platform::system::RunOptions options;
  options.captureOutput = true;
  const auto run = platform::system::RunProgram(args, options);
  return run.exitCode == 0 ? QString::fromUtf8(run.output) : QString();
}

// Gives each test a temporary program folder, scripted message boxes and file dialogs, and a clock
// that stands still.
class ScheduleDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm.ProgramFolder = folder_.path();
    qm.services.Use(prompter);
    qm.services.Use(dialogs);
    qm.services.Use(clock);
  }

  // Finds a label through its buddy, the control its shortcut key leads to. The result is empty
  // when no label is tied to the control.
  QString LabelFor(const frmSchedule& dialog, QWidget* control) {
    for (QLabel* label : dialog.findChildren<QLabel*>())
      if (label->buddy() == control) return label->text();
    return {};
  }

  testing_support::TempFolder folder_;
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  // Minutes and seconds are not zero, so a dialog that failed to cut the time down to the hour
  // would be noticed.
  common::FixedClock clock{QDateTime(QDate(2026, 12, 3), QTime(14, 37, 21))};
};

TEST_F(ScheduleDialogTest, OpensOnTodayAtTheCurrentHourWithNoIntervalChosen) {
  frmSchedule dialog(qm);
  EXPECT_EQ(dialog.windowTitle(), "Schedule Job");
  const Qt::WindowFlags flags = dialog.windowFlags();
  // The mask holds three hints, and the check fails if even one of them is set.
  EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // Equal minimum and maximum sizes mean that the dialog cannot be resized.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_EQ(LabelFor(dialog, dialog.dtDate()), "Start Date");
  EXPECT_EQ(LabelFor(dialog, dialog.dtTime()), "Start Time");
  EXPECT_EQ(LabelFor(dialog, dialog.cboINT()), "Frequency");
  EXPECT_EQ(dialog.dtDate()->date(), QDate(2026, 12, 3));
  // The clock's 14:37:21 is cut to the full hour, not rounded to 15:00.
  EXPECT_EQ(dialog.dtTime()->time(), QTime(14, 0, 0));
  EXPECT_TRUE(dialog.cboINT()->isEditable());
  EXPECT_EQ(Entries(dialog.cboINT()), ScheduleIntervalEntries());
  EXPECT_EQ(dialog.cboINT()->currentIndex(), -1);
  EXPECT_EQ(dialog.IntervalIndex(), kNoInterval);
  EXPECT_EQ(dialog.cmdSchedule()->text(), "&Schedule");
  EXPECT_TRUE(dialog.cmdSchedule()->isDefault());
  EXPECT_EQ(dialog.cmdOpen()->text(), "&Edit Tasks");
  EXPECT_EQ(dialog.cmdCancel()->text(), "E&xit");
}

TEST_F(ScheduleDialogTest, ATypedIntervalIsNoIntervalAndExitForgetsTheChoice) {
  frmSchedule dialog(qm);
  dialog.show();
  // Typing into an editable box does not select an entry, so the index stays at -1 and the click
  // below is refused.
  dialog.cboINT()->setEditText("Fortnightly");
  QTest::mouseClick(dialog.cmdSchedule(), Qt::LeftButton);
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{"Please select an upload interval before saving"});
  // The refusal comes before anything is written to the program folder.
  EXPECT_TRUE(QDir(folder_.path()).isEmpty());
  EXPECT_TRUE(dialog.isVisible());

  dialog.cboINT()->setCurrentIndex(kWeekly);
  EXPECT_EQ(dialog.IntervalIndex(), kWeekly);
  QTest::mouseClick(dialog.cmdCancel(), Qt::LeftButton);
  // The dialog object outlives its window, so the choice has to be reset by Exit itself.
  EXPECT_EQ(dialog.IntervalIndex(), kNoInterval);
  EXPECT_FALSE(dialog.isVisible());
}

// Removes the at jobs a test queued, whatever the test's outcome.
struct AtJobs {
  QStringList ids;
  ~AtJobs() {
    // The destructor also runs when a fatal check returns early from the test, so only ids already
    // in the list can be cleaned up.
    for (const QString& id : ids) platform::system::RunProcess({"atrm", id});
  }
};

TEST_F(ScheduleDialogTest, OnceQueuesAnAtJobThatRunsOnlyTheQuotedScript) {
  for (const char* program : {"at", "atq", "atrm"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
      GTEST_SKIP() << program << " is not installed (scripts/setup installs at)";
  // A folder whose path needs quoting, and a password in the login and in
  // the environment the program was started with.
  testing_support::TempFolder root;
  qm.ProgramFolder = root.file("program files 'q' %d");
  ASSERT_TRUE(QDir().mkpath(qm.ProgramFolder));
  // The script goes to the user's state folder.
  const testing_support::ScopedEnvironment stateHome("XDG_STATE_HOME", root.file("state 'q' %d"));
  const QString scriptFolder = root.file("state 'q' %d/Quillmark");
  qm.batch.LoginUserId = "clerk";
  qm.batch.LoginPassword = "login-secret-9d7";
  // at copies the caller's environment into the job, so the variable has to be set before the
  // click. Both passwords contain "secret", which lets one search below cover them.
  qputenv("QUILLMARK_PASSWORD", "environment-secret-4c1");
  // The real time replaces the fixed one, because at works by the system clock and the date must
  // lie ahead of it.
  const QDateTime now = QDateTime::currentDateTime();
  clock.Set(now);
  // Two days on is the first time that day of month comes round.
  const QDateTime expected(now.date().addDays(2), QTime(10, 30));

  frmSchedule dialog(qm);
  dialog.show();
  dialog.dtDate()->setDate(expected.date());
  // The 45 seconds must be dropped: the job is expected at 10:30:00.
  dialog.dtTime()->setTime(QTime(10, 30, 45));
  dialog.cboINT()->setCurrentIndex(kOnce);
  // The file and both answers are queued before the click, because the whole exchange runs inside
  // it. The answers are used in order, OK and then No, and the last box is the one checked below.
  dialogs.nextOpen = qm.ProgramFolder + "/night run.qmc";
  prompter.QueueAnswer(common::MsgResult::OK);
  prompter.QueueAnswer(common::MsgResult::No);
  QTest::mouseClick(dialog.cmdSchedule(), Qt::LeftButton);
  qunsetenv("QUILLMARK_PASSWORD");

  const QStringList scripts = QDir(scriptFolder).entryList({"Job-*.sh"}, QDir::Files);
  ASSERT_EQ(scripts.size(), 1) << prompter.MessageTexts().size()
                               << " boxes, last: " << prompter.MessageTexts().back().toStdString();
  const QString script = QDir(scriptFolder).filePath(scripts.first());
  EXPECT_EQ(prompter.calls().back().message.title, "Scheduled Upload Created");
  // The day of the month has two digits, so a job on the 5th gives " /NEXT:05 ".
  EXPECT_EQ(prompter.calls().back().message.text, ScheduledJobQuestion(" /NEXT:" + expected.toString("dd") + " "));

  AtJobs jobs;
  QString queued;
  for (const QString& line : Output({"atq"}).split('\n', Qt::SkipEmptyParts)) {
    const QString id = line.section('\t', 0, 0);
    const QString text = Output({"at", "-c", id});
    // atq may list other jobs of the same user. Only those whose text names this test's script are
    // checked and later removed.
    if (!text.contains(platform::schedule::ShellQuote(script))) continue;
    // Recorded before the checks, so that the job is removed even if they fail.
    jobs.ids << id;
    queued = line;
    // The script, its errors and status kept in the state folder's log.
    EXPECT_TRUE(text.trimmed().endsWith(ScheduledRunCommand(script, scriptFolder + "/scheduled.log")))
        << text.right(300).toStdString();
    EXPECT_FALSE(text.contains("QUILLMARK_PASSWORD"));
    EXPECT_FALSE(text.contains("secret"));
  }
  ASSERT_EQ(jobs.ids.size(), 1);
  // atq writes the time as "Sat Dec  5 10:30:00 2026".
  const QLocale c = QLocale::c();
  const QString when = c.toString(expected, "ddd MMM ") + QString::number(expected.date().day()).rightJustified(2) +
                       c.toString(expected, " HH:mm:ss yyyy");
  // The first section drops the job number before the tab. The second ends at the third field from
  // the end, the year, and so drops the queue letter and the user. Runs of spaces are reduced to
  // one on both sides, so the padding of the day does not matter.
  EXPECT_EQ(queued.section('\t', 1).section(' ', 0, -3).simplified(), when.simplified()) << queued.toStdString();
}

}  // namespace
