// The Job menu's commands on the main window: their guards (unsaved
// settings, End Job's question), the administrator lock and what each leaves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/widgets/qt_prompter.h"

#include "quillmark/mainwindow/job_commands.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"

using namespace quillmark;
using common::MsgResult;

namespace {

// Compared whole with the messages shown, so a change in the wording, even the final full stop,
// makes the lock tests fail.
const QString kLockText = "Administrator password is required to access Job Options.";

class JobCommands : public mainwindow_testing::MainWindowTest {
 protected:
  // The operator's login is set before each test. The lock table depends on the password being
  // "pw": one row makes it the administrator password too, so no login has to be asked.
  JobCommands() {
    qm.batch.LoginUserId = "ann";
    qm.batch.LoginPassword = "pw";
  }
  // A batch open for the operator: a job that is not pre-indexed, one page.
  void OpenBatch() {
    driver_testing::MakeTextPage(Dir("in/p01.tif"), {"text"});
    w->mGo_Click();
    // A fatal assertion here leaves only this helper, not the test that called it. The messages
    // shown so far are printed to tell why the batch did not open.
    ASSERT_FALSE(qm.batch.JobIdle) << Texts().join('\n').toStdString();
    // Starting the batch may have left messages behind. Dropping them lets callers count only what
    // their own clicks cause, such as the single call expected in
    // NewDuringABatchAsksEndJobsQuestionFirst.
    prompter.Clear();
  }
  void ExpectLoginKept() {
    EXPECT_EQ(qm.batch.LoginUserId, "ann");
    EXPECT_EQ(qm.batch.LoginPassword, "pw");
  }
};

TEST_F(JobCommands, OptionsWithoutAdministratorPasswordOpensTheDialogAndGoesIdle) {
  w->mOptions_Click();
  EXPECT_EQ(optionsShown, 1);
  EXPECT_EQ(loginsShown, 0);
  EXPECT_TRUE(Shown("txtImageFile"));
  EXPECT_FALSE(ScreenEnabled("cmdSetIndex"));
}

// One row of the lock table: the password the program requires, what is typed at the login, and
// whether the options should then open.
struct LockCase {
  const char* name;
  const char* adminPassword;
  const char* typedPassword;  // nullptr: no login is asked
  bool opens;
};

class AdministratorLock : public JobCommands, public ::testing::WithParamInterface<LockCase> {};

TEST_P(AdministratorLock, OpensOnlyForTheAdministratorAndKeepsTheLogin) {
  const LockCase& c = GetParam();
  qm.program.AdminPassword = c.adminPassword;
  // The login is queued only for rows that expect one. In a row with nullptr the count of logins
  // shown must stay 0, which proves the current login was accepted without asking.
  if (c.typedPassword) QueueLogin("admin", c.typedPassword);

  w->mOptions_Click();

  EXPECT_EQ(optionsShown, c.opens ? 1 : 0);
  EXPECT_EQ(loginsShown, c.typedPassword ? 1 : 0);
  // The refusal text must appear exactly when the options stay shut. For wrongPassword, "Secret"
  // is typed against "secret": one login, no options, the lock text and a single titled message.
  EXPECT_EQ(Texts().contains(kLockText), !c.opens);
  if (!c.opens) {
    EXPECT_EQ(Titles(), QStringList({"Incorrect Password Entered"}));
  }
  ExpectLoginKept();  // the administrator's password never becomes the job's login
}

// The stored form of an administrator password. The table expects "secret" to match it and "pw" to
// be refused, so the lock must accept both plain and hashed settings.
const char kSecretHash[] =
    "$6$qmsalt$cReUevkuMp6.TerQ6eIl7FeHrW9SUlt32qZNy08/5xcFPVdRfbad23fwdwsW5gYcXOqevCnirgtklhU8WjvuI.";

// The row's name becomes the end of the test's name, so it must be unique and use only letters,
// digits and underscores. The row with "Secret" shows that case matters in the comparison.
INSTANTIATE_TEST_SUITE_P(JobCommands, AdministratorLock,
                         ::testing::Values(LockCase{"currentLoginMatches", "pw", nullptr, true},
                                           LockCase{"administratorLogsIn", "secret", "secret", true},
                                           LockCase{"hashedPasswordMatches", kSecretHash, "secret", true},
                                           LockCase{"wrongPassword", "secret", "Secret", false},
                                           LockCase{"wrongPasswordAgainstHash", kSecretHash, "pw", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobCommands, LockFailsClosedWhenNobodyCanBeAsked) {
  qm.program.AdminPassword = "secret";
  w->mOptions_Click();  // the login dialog cannot ask anyone
  EXPECT_EQ(optionsShown, 0);
  EXPECT_TRUE(Texts().contains(kLockText));

  qm.seams.ShowLogin = nullptr;  // no login dialog at all
  w->mOptions_Click();
  EXPECT_EQ(optionsShown, 0);
  // Messages are not cleared between the two clicks, so the count is one refusal from each.
  EXPECT_EQ(Texts().count(kLockText), 2);
  ExpectLoginKept();
}

TEST_F(JobCommands, OptionsAsksForTheJobsLoginAgainAfterTheDialog) {
  qm.job.RequireLogon = true;
  QueueLogin("bob", "pw2");
  w->mOptions_Click();
  EXPECT_EQ(optionsShown, 1);
  EXPECT_EQ(loginsShown, 1);
  EXPECT_EQ(qm.batch.LoginUserId, "bob");

  // The counter runs on from the first click: it stays at 1 because the second visit to the
  // options asks for no login.
  qm.job.RequireLogon = false;
  w->mOptions_Click();
  EXPECT_EQ(loginsShown, 1);
}

// A wrong administrator password must stop New before it resets anything; otherwise the operator
// would lose the job without reaching the options.
TEST_F(JobCommands, NewRefusedByTheLockLeavesTheOldJob) {
  qm.program.AdminPassword = "secret";
  qm.batch.JobFilePath = Dir("old.qmc");
  qm.job.InputFolder = Dir("elsewhere");
  QueueLogin("admin", "wrong");
  w->mNew_Click();
  EXPECT_EQ(qm.batch.JobFilePath, Dir("old.qmc"));
  EXPECT_EQ(qm.job.InputFolder, Dir("elsewhere"));
  EXPECT_EQ(optionsShown, 0);
}

TEST_F(JobCommands, NewPassedSetsTheDefaultsThenOpensTheOptions) {
  qm.batch.JobFilePath = Dir("old.qmc");
  qm.job.InputFolder = Dir("elsewhere");
  w->mNew_Click();
  EXPECT_EQ(qm.batch.JobFilePath, "");
  // Only the loss of the old folder is checked, so the test does not depend on which default
  // folder replaces it.
  EXPECT_NE(qm.job.InputFolder, Dir("elsewhere"));
  EXPECT_EQ(optionsShown, 1);
}

TEST_F(JobCommands, NewAsksAboutUnsavedSettingsBeforeAnythingElse) {
  qm.program.AdminPassword = "secret";
  qm.batch.SettingsChanged = true;
  qm.job.InputFolder = Dir("elsewhere");
  prompter.QueueAnswer(MsgResult::No);
  w->mNew_Click();
  // The exact list shows that No ends the command at once: neither the lock's message nor a login
  // follows, although an administrator password is set.
  EXPECT_EQ(Titles(), QStringList({"Job Settings Not Saved"}));
  EXPECT_EQ(loginsShown, 0);
  EXPECT_EQ(qm.job.InputFolder, Dir("elsewhere"));
  EXPECT_TRUE(qm.batch.SettingsChanged);
}

TEST_F(JobCommands, NewDuringABatchAsksEndJobsQuestionFirst) {
  OpenBatch();
  prompter.QueueAnswer(MsgResult::No);
  w->mNew_Click();
  EXPECT_FALSE(qm.batch.JobIdle);  // No keeps the batch and the settings
  EXPECT_EQ(optionsShown, 0);
  // End Job's question is the only message; after No, nothing else is asked or reported.
  EXPECT_EQ(prompter.calls().size(), 1u);

  prompter.QueueAnswer(MsgResult::Yes);
  w->mNew_Click();
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_EQ(optionsShown, 1);
}

TEST_F(JobCommands, RunJobWhileABatchIsOpenDoesNothing) {
  OpenBatch();
  // Taken by value before the click, so the comparison below would notice a batch that was loaded
  // again or changed.
  const auto files = qm.batch.BatchFiles;
  w->mGo_Click();
  EXPECT_FALSE(qm.batch.JobIdle);
  EXPECT_EQ(qm.batch.BatchFiles, files);
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(JobCommands, EndJobUnlocksTheMenusWhateverTheAnswer) {
  OpenBatch();
  // The menus are locked first, so finding them enabled afterwards is the work of End Job, even
  // though No leaves the batch open.
  w->DisableJobMenus();
  prompter.QueueAnswer(MsgResult::No);
  w->mEnd_Click();
  EXPECT_TRUE(ScreenEnabled("mFile"));
  EXPECT_TRUE(ScreenEnabled("Toolbar1"));
  EXPECT_FALSE(qm.batch.JobIdle);
}

TEST_F(JobCommands, ExitGuards) {
  qm.batch.SettingsChanged = true;
  prompter.QueueAnswer(MsgResult::No);
  w->mQuit_Click();
  EXPECT_FALSE(w->Closed());
  EXPECT_TRUE(qm.batch.SettingsChanged);

  // The first No left the settings marked as changed, so the same question comes up again and this
  // time Yes lets the window close.
  prompter.QueueAnswer(MsgResult::Yes);
  w->mQuit_Click();
  EXPECT_TRUE(w->Closed());
}

TEST_F(JobCommands, ExitDuringABatchAnsweredNoDoesNothing) {
  OpenBatch();
  prompter.QueueAnswer(MsgResult::No);
  w->mQuit_Click();
  EXPECT_FALSE(w->Closed());
  EXPECT_FALSE(qm.batch.JobIdle);
}

// Exit's question throws the batch's indexes away on Yes (and with
// "DELETE" its images): the real box answers No to Enter, whichever text it
// shows, and the batch stays open with its pages.
TEST_F(JobCommands, EnterAtExitsQuestionKeepsTheBatch) {
  OpenBatch();
  common::QtPrompter boxes(w.get());
  // From here on questions open real message boxes instead of taking queued answers, since the
  // default button and the Enter key exist only on a real box.
  qm.services.Use(boxes);
  for (const QString& aborted : {QString("DELETE"), Dir("aborted")}) {
    SCOPED_TRACE(aborted.toStdString());
    qm.program.AbortedBatchFolder = aborted;
    QString title;
    QString text;
    QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
    // The click below blocks while the box is open, so the timer is set beforehand and fires
    // inside the box's own event loop. The captured locals outlive it because the click returns
    // only after the box closes.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Without a box the strings stay empty and the checks after the click fail, rather than the
      // test crashing here.
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      byDefault = box->standardButton(box->defaultButton());
      // Enter closes the box, so everything needed from it is read before the key is sent.
      QTest::keyClick(box, Qt::Key_Return);
    });
    w->mQuit_Click();

    EXPECT_EQ(title, "Clear Batch");
    EXPECT_TRUE(text.startsWith("This operation will abort the current job.")) << text.toStdString();
    EXPECT_EQ(byDefault, QMessageBox::No);
    EXPECT_FALSE(w->Closed());
    EXPECT_FALSE(qm.batch.JobIdle);
    // The page must still be on disk in both rounds; the second round runs on the batch that the
    // first one kept.
    EXPECT_TRUE(QFileInfo::exists(Dir("temp/p01.tif")));
  }
  // The local prompter dies with this test, so the fixture's own is put back before that. The
  // checks in the loop are not fatal, so a failure there still reaches this line.
  qm.services.Use(prompter);
}

TEST_F(JobCommands, SaveNamesTheFileWithItsExtensionInTheCaption) {
  dialogs.nextSave = Dir("Invoices.qmc");
  w->mSave_Click();
  EXPECT_EQ(w->windowTitle(), "Quillmark: Invoices.qmc");
  EXPECT_TRUE(QFileInfo::exists(Dir("Invoices.qmc")));

  w->mSave_Click();  // a Save dialog that wrote nothing
  // The caption keeps the name of the last file really saved.
  EXPECT_EQ(w->windowTitle(), "Quillmark: Invoices.qmc");
}

// Schedule Job shows the scheduler modally; the window goes on when it closes.
TEST_F(JobCommands, ScheduleJobShowsTheSchedulerModally) {
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A failure here leaves only the lambda; the text then stays empty, so the final comparison
    // fails as well.
    ASSERT_NE(dialog, nullptr);
    shown = dialog->objectName() + ": " + dialog->windowTitle();
    // Closing the dialog ends its modal loop, which lets the click below return.
    dialog->reject();
  });
  EXPECT_TRUE(w->findChild<QAction*>("mSchedule")->isEnabled());
  w->mSchedule_Click();
  EXPECT_EQ(shown, "frmSchedule: Schedule Job");
}

}  // namespace
