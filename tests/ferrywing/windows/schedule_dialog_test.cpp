// "Add to Scheduled Tasks" on the offscreen platform, with at, atq and
// crontab replaced by stand-ins that record what they were given.

#include "ferrywing/windows/schedule_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>

#include "tests/ferrywing/ferrywing_fixture.h"
#include "tests/support/stand_in_path.h"

using ferrywing::windows::frmSchedule;

namespace {

// Drives frmSchedule through its own widgets and checks the messages shown, whether the dialog
// stays open and what reached the scheduling programs. Shell scripts in bin_ take the place of at,
// crontab and atq, and the first two write what they receive to files beside themselves. A
// one-time run is expected in at.args and at.in, a repeated one in crontab.in, so a missing file
// shows that nothing was scheduled. The scripts must be in place before Schedule is clicked. The
// last test needs none of this and checks the text of the task list directly.
class ScheduleDialogTest : public ::testing::Test, public ferrywing_test::FerrywingFixture {
 protected:
  ScheduleDialogTest() : path_(bin_.path()) {
    app.curFileName = folder.file("daily run.fwf");
    StandIns(0, "");
  }

  // Stand-ins that record their arguments and input, then end with `status`
  // after writing `errors` to standard error.
  void StandIns(int status, const QByteArray& errors) {
    // For arguments "-t" and "202612031430" the script leaves two lines in at.args, one per
    // argument, and its standard input in at.in. The paths and `errors` are put between single
    // quotes, so neither may contain one.
    for (const char* name : {"at", "crontab"}) {
      const QByteArray base = bin_.file(name).toUtf8();
      // A call with -l prints a one-line table and exits 0 before anything is recorded, whatever
      // `status` is. Reading the table therefore leaves no crontab.in behind; only a call that
      // writes one does.
      const QByteArray listing =
          QByteArray(name) == "crontab" ? "case \"$*\" in *-l*) echo '30 2 * * 0 true'; exit 0;; esac\n" : "";
      testing_support::WriteStandIn(bin_, name,
                                    listing + "printf '%s\\n' \"$@\" > '" + base + ".args'\ncat > '" + base +
                                        ".in'\necho '" + errors + "' >&2\nexit " + QByteArray::number(status) + "\n");
    }
    testing_support::WriteStandIn(bin_, "atq", "echo '7\tSat Dec  5 14:30:00 2026 a root'\n");
  }
  // A file that can't be opened gives an empty string, the same as an empty recording, so tests
  // for "not called" use QFile::exists instead.
  QString Recorded(const char* file) const {
    QFile f(bin_.file(file));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // `frequency` is the index in the combo box: 0 Once, 1 Daily, 2 Mon-Fri, 3 Weekly, 4 Monthly.
  void Pick(frmSchedule& dialog, int frequency, QDate date, QTime time) {
    dialog.dpDay()->setDate(date);
    dialog.dpTime()->setTime(time);
    dialog.cboFrequency()->setCurrentIndex(frequency);
  }

  // Must stay declared before path_: members are constructed in declaration order, and path_ is
  // built from this folder's path. On destruction path_ goes first, while the folder still exists.
  testing_support::TempFolder bin_;
  testing_support::StandInPath path_;
};

TEST_F(ScheduleDialogTest, OpensWithTheFrequenciesAndNoneChosen) {
  frmSchedule dialog(app);
  EXPECT_EQ(dialog.windowTitle(), "Add to Scheduled Tasks");
  EXPECT_EQ(dialog.objectName(), "frmSchedule");
  QStringList items;
  for (int i = 0; i < dialog.cboFrequency()->count(); ++i) items << dialog.cboFrequency()->itemText(i);
  EXPECT_EQ(items, QStringList({"Once", "Daily", "Mon-Fri", "Weekly", "Monthly"}));
  EXPECT_EQ(dialog.cboFrequency()->currentIndex(), -1);
  // The date picker may have passed midnight since, never more.
  EXPECT_LE(dialog.dpDay()->date().daysTo(QDate::currentDate()), 1);
  EXPECT_EQ(dialog.cmdSchedTasks()->text(), "Open Scheduled Tasks");
  EXPECT_EQ(dialog.cmdSchedule()->text(), "Schedule");
  EXPECT_EQ(dialog.cmdCancel()->text(), "Cancel");
}

TEST_F(ScheduleDialogTest, WithoutAFrequencyScheduleDoesNothing) {
  frmSchedule dialog(app);
  dialog.show();
  dialog.cmdSchedule()->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_FALSE(QFile::exists(bin_.file("at.args")));
  EXPECT_FALSE(QFile::exists(bin_.file("crontab.in")));
}

TEST_F(ScheduleDialogTest, AProjectWithoutAFileAsksToBeSavedFirst) {
  app.curFileName.clear();
  frmSchedule dialog(app);
  dialog.show();
  // With a frequency and a start chosen, the empty file name is what is left to stop the run.
  Pick(dialog, 1, QDate(2026, 12, 3), QTime(14, 30));
  dialog.cmdSchedule()->click();
  EXPECT_EQ(Messages(), QStringList({"Please save the project before scheduling it."}));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(QFile::exists(bin_.file("crontab.in")));
}

TEST_F(ScheduleDialogTest, OnceQueuesTheProjectWithAtAndCloses) {
  frmSchedule dialog(app);
  dialog.SetExecutable("/opt/ferry wing/ferrywing");
  dialog.show();
  // Two hours ahead keeps the start in the future while the test runs. Date and time both come
  // from `later`, so at 23:10 it correctly becomes 01:10 of the next day.
  const QDateTime later = QDateTime::currentDateTime().addSecs(2 * 3600);
  Pick(dialog, 0, later.date(), later.time());
  // The file name is read when Schedule is pressed, not at opening.
  app.curFileName = folder.file("it's 50%.fwf");
  dialog.cmdSchedule()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(Messages().isEmpty());
  // On the start's own day, to the minute.
  EXPECT_EQ(Recorded("at.args"), "-t\n" + later.toString("yyyyMMddhhmm") + "\n");
  const QString job = Recorded("at.in");
  EXPECT_EQ(job, "FERRYWING_SCHEDULED=1 '/opt/ferry wing/ferrywing' " +
                     platform::schedule::ShellQuote(app.curFileName) + " '/run'\n");
}

// "Once" at the time the dialog opened with, or at another minute already
// past, says so and schedules nothing; the dialog stays for a later time.
TEST_F(ScheduleDialogTest, OnceAtATimeAlreadyPastIsRefusedAndTheDialogStays) {
  // The third offset is 23 hours back: at 10:00 it gives 11:00 yesterday, which a comparison of
  // the time of day alone would take for the future. offsetSeconds is not used when
  // keepOpeningTime is set.
  const struct {
    const char* name;
    qint64 offsetSeconds;
    bool keepOpeningTime;
  } cases[] = {{"the time the dialog opened with", 0, true},
               {"an hour ago", -3600, false},
               {"yesterday an hour later in the day", -86400 + 3600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one prompter, so messages of the previous case must go before the exact
    // comparison below.
    prompter.Clear();
    frmSchedule dialog(app);
    dialog.show();
    const QDateTime start =
        c.keepOpeningTime ? dialog.StartMoment() : QDateTime::currentDateTime().addSecs(c.offsetSeconds);
    Pick(dialog, 0, start.date(), start.time());
    dialog.cmdSchedule()->click();
    EXPECT_EQ(Messages(), QStringList({"The time chosen, " + start.toString("yyyy-MM-dd hh:mm") +
                                       ", has already passed.\nChoose a later date or time to run the project once."}));
    EXPECT_EQ(prompter.calls().back().message.icon, common::MsgIcon::Exclamation);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(QFile::exists(bin_.file("at.args")));
  }
}

TEST_F(ScheduleDialogTest, WeeklyAddsACrontabLineForTheStartDatesWeekday) {
  frmSchedule dialog(app);
  dialog.SetExecutable("/opt/ferrywing");
  Pick(dialog, 3, QDate(2026, 12, 6), QTime(14, 5, 59));
  dialog.cmdSchedule()->click();
  // Writing a crontab replaces the whole table, so the line that -l listed has to come back first,
  // with the new one after it.
  const QStringList table = Recorded("crontab.in").split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(table.size(), 2);
  EXPECT_EQ(table[0], "30 2 * * 0 true");
  EXPECT_TRUE(table[1].startsWith("05 14 * * 0 ")) << table[1].toStdString();
  EXPECT_EQ(table[1],
            "05 14 * * 0 FERRYWING_SCHEDULED=1 '/opt/ferrywing' '" + folder.file("daily run.fwf") + "' '/run'");
}

TEST_F(ScheduleDialogTest, ARefusalIsShownAndTheDialogStaysOpen) {
  // Overwrites the scripts from the constructor, so at now reports an error and exits with 1.
  StandIns(1, "at: garbled time");
  frmSchedule dialog(app);
  dialog.show();
  // An hour ahead, so that the check for a time already past doesn't refuse the run before at is
  // called.
  const QDateTime later = QDateTime::currentDateTime().addSecs(3600);
  Pick(dialog, 0, later.date(), later.time());
  dialog.cmdSchedule()->click();
  // The script's echo ends its text with a newline, which the message is expected not to carry.
  EXPECT_EQ(Messages(), QStringList({"The project could not be scheduled.\r\n\r\nat: garbled time"}));
  EXPECT_EQ(prompter.calls().back().message.icon, common::MsgIcon::Critical);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ScheduleDialogTest, OpenScheduledTasksListsTheQueueAndCrontabReadOnly) {
  frmSchedule dialog(app);
  dialog.show();
  dialog.cmdSchedTasks()->click();
  ASSERT_NE(dialog.scheduledTasks(), nullptr);
  EXPECT_TRUE(dialog.scheduledTasks()->isVisible());
  EXPECT_TRUE(dialog.isVisible());
  auto* box = dialog.scheduledTasks()->findChild<QPlainTextEdit*>("txtTasks");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isReadOnly());
  // The entries come from the atq script and from the crontab script's answer to -l.
  EXPECT_EQ(box->toPlainText(),
            "Runs queued with at:\n7\tSat Dec  5 14:30:00 2026 a root\n\nLines of your crontab:\n30 2 * * 0 true");
}

TEST_F(ScheduleDialogTest, CancelClosesWithoutScheduling) {
  frmSchedule dialog(app);
  dialog.show();
  // A frequency is chosen so that a missing one can't be the reason nothing is scheduled.
  dialog.cboFrequency()->setCurrentIndex(1);
  dialog.cmdCancel()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(QFile::exists(bin_.file("crontab.in")));
}

// Empty lists each show "(none)", and the errors follow after a blank line, so a failed query is
// not mistaken for an empty queue.
TEST(ScheduledTasksTextTest, SaysNoneAndKeepsTheErrors) {
  platform::schedule::ScheduledEntries entries;
  entries.errors = "atq: cannot open lockfile";
  EXPECT_EQ(ferrywing::windows::ScheduledTasksText(entries),
            "Runs queued with at:\n(none)\n\nLines of your crontab:\n(none)\n\natq: cannot open lockfile");
}

}  // namespace
