// "Login" on the offscreen platform: the user controls for each shape of the
// job's user list, and the login tested against a real SQLite file and the
// PostgreSQL test server, with the failure boxes answered by a script.

#include "quillmark/mainwindow/login_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/error_numbers.h"
#include "common/prompter.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "tests/quillmark/mainwindow/combo_items.h"
#include "tests/support/data_backends.h"
#include "tests/support/test_support.h"

using mainwindow_testing::Items;
using namespace quillmark;
using data_testing::Kind;

namespace {

// Every test gets a fresh state and a scripted prompter. The boxes the dialog raises are recorded
// in prompter.calls() and answered from the queue, so a test can tell "no box came" from "a box
// came and was answered".
class LoginDialogTest : public ::testing::Test {
 protected:
  // This runs in the constructor body, after both members are built, because prompter is declared
  // after qm and would not exist yet in an initialiser of qm.
  LoginDialogTest() { qm.services.Use(prompter); }
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
};

// One shape of the job's user list with the controls it must give. The first two values after the
// name are input, the other three are what the dialog has to show.
struct UserListCase {
  const char* name;
  QStringList users;
  // An ID already stored before the dialog opens, as from the command line or an earlier login.
  QString loginUserId;
  // Decides both controls: the list and the text box are expected to exclude each other, so txtUID
  // must be visible exactly when this is false.
  bool listShown;
  QString uid;
  // The texts expected in the list, which differ from users where an entry is empty: "" must
  // appear as "None".
  QStringList items;
};

class UserListTest : public LoginDialogTest, public ::testing::WithParamInterface<UserListCase> {};

// The user list and the stored ID are set before the dialog is built, and the visibility checks
// need show(), since a child of a hidden window never counts as visible.
TEST_P(UserListTest, FillsTheUserControls) {
  const UserListCase& c = GetParam();
  qm.job.LoginUserList = c.users;
  qm.batch.LoginUserId = c.loginUserId;
  frmLogin dialog(qm);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Login");
  EXPECT_EQ(dialog.cboUsers()->isVisible(), c.listShown);
  EXPECT_EQ(dialog.txtUID()->isVisible(), !c.listShown);
  EXPECT_EQ(dialog.txtUID()->text(), c.uid);
  EXPECT_EQ(Items(dialog.cboUsers()), c.items);
  // Nothing is preselected even when the list is shown, so the operator has to choose.
  EXPECT_EQ(dialog.cboUsers()->currentIndex(), -1);
  EXPECT_TRUE(dialog.txtPassword()->isVisible());
  EXPECT_EQ(dialog.txtPassword()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(dialog.cmdCancel()->isVisible());
  EXPECT_TRUE(dialog.cmdOK()->isDefault());
  // A second showing fills the controls anew, never twice.
  dialog.hide();
  // Only the list case can fail here: its three entries would become six if showing the dialog
  // added to the list without clearing it first.
  dialog.show();
  EXPECT_EQ(Items(dialog.cboUsers()), c.items);
}

// The list appears only in the case with three users. A list holding just one empty entry must
// look like no list at all, one user goes straight into the text box, and a stored ID wins over
// that single user: "ann" is shown, not "jsmith".
INSTANTIATE_TEST_SUITE_P(
    Shapes, UserListTest,
    ::testing::Values(UserListCase{"NoList", {}, "", false, "", {}},
                      UserListCase{"DefaultEmptyEntry", {""}, "", false, "", {}},
                      UserListCase{"OneUser", {"jsmith"}, "", false, "jsmith", {}},
                      UserListCase{"ThreeUsersSecondEmpty", {"ann", "", "bob"}, "", true, "", {"ann", "None", "bob"}},
                      UserListCase{"UserFromTheCommandLine", {}, "cmdline", false, "cmdline", {}},
                      UserListCase{"EarlierLoginOverTheSingleUser", {"jsmith"}, "ann", false, "ann", {}}),
    [](const ::testing::TestParamInfo<UserListCase>& info) { return std::string(info.param.name); });

// Index 1 is the empty entry of the job's list. What gets stored is its shown text, the literal
// "None", and not the empty string behind it.
TEST_F(LoginDialogTest, AChosenListEntryIsTheUserIdNoneIncluded) {
  qm.job.LoginUserList = {"ann", "", "bob"};
  frmLogin dialog(qm);
  dialog.show();
  dialog.cboUsers()->setCurrentIndex(1);
  dialog.txtPassword()->setText("pw");
  dialog.cmdOK()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(qm.batch.LoginUserId, "None");
  EXPECT_EQ(qm.batch.LoginPassword, "pw");
}

// The source path points into a folder that should not exist, so an attempt to open it would end
// in a failure box. The empty call list at the end shows that the login was not tested against it.
TEST_F(LoginDialogTest, DisabledDatabaseAcceptsAnyLoginWithoutConnecting) {
  qm.job.DbMode = "Disabled";
  qm.job.DbSource = "/nonexistent/folder/jobs.db";
  frmLogin dialog(qm);
  dialog.show();
  QTest::keyClicks(dialog.txtUID(), "anyone");
  QTest::keyClicks(dialog.txtPassword(), "wrong");
  QTest::keyClick(dialog.txtPassword(), Qt::Key_Return);  // OK is the default button
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(qm.batch.LoginUserId, "anyone");
  EXPECT_EQ(qm.batch.LoginPassword, "wrong");
  EXPECT_TRUE(prompter.calls().empty());
}

// OK with an empty ID still ends as Accepted, not Rejected. The caller has to look at the stored
// ID to notice, which is what the repeated asking in DisplayLogon, tested below, depends on.
TEST_F(LoginDialogTest, AnEmptyUserIdClosesTheDialog) {
  frmLogin dialog(qm);
  dialog.show();
  dialog.cmdOK()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(qm.batch.LoginUserId.isEmpty());
}

// The typed "after" must stay in the dialog: only OK copies the entries to qm.batch.
TEST_F(LoginDialogTest, EscapeClosesWithoutStoring) {
  qm.batch.LoginUserId = "before";
  frmLogin dialog(qm);
  dialog.show();
  dialog.txtUID()->setText("after");
  QTest::keyClick(dialog.txtUID(), Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(qm.batch.LoginUserId, "before");
}

TEST_F(LoginDialogTest, AnyOtherFailureAsksToRetryAndKeepsThePassword) {
  testing_support::TempFolder dir;
  qm.job.DbMode = "Insert";
  qm.job.DbSource = dir.file("missing.db");
  frmLogin dialog(qm);
  dialog.show();
  // hasFocus() is true only in the active window, so without this the focus check below would fail
  // whatever the dialog does.
  QApplication::setActiveWindow(&dialog);
  dialog.txtUID()->setText("ann");
  dialog.txtPassword()->setText("secret");
  // The answer is queued before the click, because click() runs the whole login, box included,
  // before it returns.
  prompter.QueueAnswer(common::MsgResult::Yes);
  dialog.cmdOK()->click();
  ASSERT_EQ(prompter.calls().size(), 1u);
  const common::MessageRequest& box = prompter.calls()[0].message;
  EXPECT_EQ(box.title, "Login Error");
  EXPECT_EQ(box.icon, common::MsgIcon::Critical);
  EXPECT_EQ(box.buttons, common::MsgButtons::YesNo);
  // The text is built from the error number, the path and the question, the last set off by a
  // carriage return and not a line feed.
  EXPECT_EQ(box.text, QStringLiteral("%1 - File not found: %2\rRetry logon?")
                          .arg(int(common::kFileNotFound))
                          .arg(dir.file("missing.db")));
  EXPECT_FALSE(box.text.contains("secret"));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.txtPassword()->hasFocus());
  EXPECT_EQ(dialog.txtPassword()->text(), "secret");

  // The file is still missing, so the second click fails the same way. This time the No closes the
  // dialog, and the entries stay in qm.batch.
  prompter.QueueAnswer(common::MsgResult::No);
  dialog.cmdOK()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(qm.batch.LoginUserId, "ann");  // kept, though unproved
  EXPECT_EQ(qm.batch.LoginPassword, "secret");
}

// No password is entered. The login counts as good once the file opens, and the empty call list
// shows that no failure box came up on the way.
TEST_F(LoginDialogTest, ASQLiteDatabaseFileOpens) {
  auto backend = data_testing::MakeBackend(Kind::SQLite);
  ASSERT_TRUE(backend);
  qm.job.DbMode = "Insert";
  qm.job.DbSource = backend->ConnectionString();
  frmLogin dialog(qm);
  dialog.show();
  dialog.txtUID()->setText("ann");
  dialog.cmdOK()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(prompter.calls().empty());
}

// The source is given without user and password, so the login can succeed only with what is typed
// into the dialog. If no backend can be made, the failed assertion in SetUp keeps the test body
// from running.
class PostgresLoginTest : public LoginDialogTest {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(Kind::PostgreSQL);
    ASSERT_TRUE(backend);
    qm.job.DbMode = "Update";
    qm.job.DbSource = backend->ConnectionStringWithoutLogin();
  }
  // Shows the dialog, types the test server's user and `password` and
  // presses OK, the retry box answered with `answer`.
  void TryLogin(frmLogin& dialog, const QString& password, common::MsgResult answer = common::MsgResult::No) {
    dialog.show();
    dialog.txtUID()->setText(backend->User());
    dialog.txtPassword()->setText(password);
    // The answer is queued even when the login should succeed. It then stays unused, and
    // prompter.calls() stays empty.
    prompter.QueueAnswer(answer);
    dialog.cmdOK()->click();
  }
  std::unique_ptr<data_testing::Backend> backend;
};

// Answering No to a retry box would close the dialog too, so it is the empty call list that proves
// the password was accepted.
TEST_F(PostgresLoginTest, TheRightPasswordCloses) {
  frmLogin dialog(qm);
  TryLogin(dialog, backend->Password());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(PostgresLoginTest, ARefusedLoginAnsweredYesKeepsTheEntriesAndNoCloses) {
  frmLogin dialog(qm);
  TryLogin(dialog, "not the password", common::MsgResult::Yes);
  ASSERT_EQ(prompter.calls().size(), 1u);
  const common::MessageRequest& box = prompter.calls()[0].message;
  EXPECT_EQ(box.text, "Invalid username or password.  Retry?");
  EXPECT_EQ(box.title, "Login Unsuccessful");
  EXPECT_EQ(box.icon, common::MsgIcon::Question);
  EXPECT_EQ(box.buttons, common::MsgButtons::YesNo);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.txtUID()->text(), backend->User());
  EXPECT_EQ(dialog.txtPassword()->text(), "not the password");
  EXPECT_EQ(qm.batch.LoginPassword, "not the password");  // written before the test

  // Corrected, the second try closes.
  dialog.txtPassword()->setText(backend->Password());
  dialog.cmdOK()->click();
  // Still the one call from the first try: the corrected login raised no box, and no answer had
  // been queued for one.
  EXPECT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

// The refused user ID remains stored after the No, so a closed dialog does not mean a proven
// login.
TEST_F(PostgresLoginTest, ARefusedLoginAnsweredNoCloses) {
  frmLogin dialog(qm);
  TryLogin(dialog, "not the password", common::MsgResult::No);
  EXPECT_EQ(prompter.calls().size(), 1u);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(qm.batch.LoginUserId, backend->User());
}

// ShowLogin blocks until the dialog closes. The zero timer is therefore set beforehand, and it
// fires inside the dialog's own event loop.
TEST_F(LoginDialogTest, TheInstalledSeamShowsTheDialogModally) {
  InstallLoginDialog(qm, nullptr);
  ASSERT_TRUE(qm.seams.ShowLogin);
  // Answered by the operator once the dialog runs its own event loop.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
    // Without a modal dialog the test has failed already, but an open login dialog would still
    // keep ShowLogin from returning. Rejecting each one found lets the test end instead of
    // hanging.
    if (!dialog) {
      ADD_FAILURE() << "no modal login dialog";
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* login = qobject_cast<frmLogin*>(w)) login->reject();
      return;
    }
    dialog->txtUID()->setText("ann");
    dialog->cmdOK()->click();
  });
  EXPECT_TRUE(qm.seams.ShowLogin(qm));
  EXPECT_EQ(qm.batch.LoginUserId, "ann");
}

// The driver's logon asks again while the user ID stays empty, then shows
// the user in the status bar.
TEST_F(LoginDialogTest, DisplayLogonAsksUntilAUserIdIsGiven) {
  HeadlessMainWindow window;
  qm.services.Use(window);
  qm.job.RequireLogon = true;
  // A leftover ID that the forced logon must not offer again: the timer below expects an empty
  // text box at each showing.
  qm.batch.LoginUserId = "earlier";
  InstallLoginDialog(qm, nullptr);
  // The operator answers each dialog as it comes up, whenever the event loop
  // turns; between two showings there is none to answer.
  int shown = 0;
  // With an interval of 0 this fires on each turn of the event loop, so it reaches the second
  // dialog as well as the first. It is declared after `shown`, which its slot refers to, and is
  // therefore destroyed before it.
  QTimer operatorAtTheScreen;
  QObject::connect(&operatorAtTheScreen, &QTimer::timeout, [&shown] {
    auto* dialog = qobject_cast<frmLogin*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    ++shown;
    EXPECT_TRUE(dialog->txtUID()->text().isEmpty());  // a forced logon starts empty
    // The first showing is answered with OK on an empty ID, which must bring the dialog up again.
    // The second gets "ann", so `shown` ends at 2.
    if (shown == 2) dialog->txtUID()->setText("ann");
    dialog->cmdOK()->click();
  });
  operatorAtTheScreen.start(0);
  bool force = true;
  DisplayLogon(qm, force);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(qm.batch.LoginUserId, "ann");
  EXPECT_EQ(window.StatusPanel(3), "User: ann");
}

}  // namespace
