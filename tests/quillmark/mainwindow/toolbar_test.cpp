// The main window's toolbar (its buttons, the dispatch by description, the
// button texts) and the menu's options and openers: the check marks, the
// folders, the manual and the about box.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QToolBar>

#include "common/qm_error.h"
#include "common/widgets/about_box.h"
#include "platform/system/shell_open.h"
#include "quillmark/mainwindow/toolbar_commands.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"

using namespace quillmark;

namespace {

// Drives the toolbar and the menu entries through their QActions and checks what reaches the
// command table, the job settings, the scripted prompter and the desktop opener. The button table
// holds the expected order and texts, and the tests compare the live toolbar with it index by
// index. The Toolbar fixture finds actions by object name, fires them, and can put its own
// xdg-open at the front of PATH. Manual reuses that fixture with parameters for the help file.
// PATH belongs to the whole process, so the fixture puts it back when it is destroyed.
struct Button {
  const char* description;
  const char* key;
  const char* toolTip;
  const char* command;
  bool built;  // its command is there (the others wait for theirs)
};
// Row order is part of the expectation: row i is compared with the toolbar's action i, so a new
// button needs its row at the same position. The command column is the key into the window's
// Commands map, as in "E-Mail" running "mEMail".
const Button kButtons[] = {
    {"Save Job", "Save", "Save job configuration to file", "mSave", true},
    {"Open Job", "Open", "Open job configuration file", "mOpen", true},
    {"Options", "Options", "Options for this job", "mOptions", true},
    {"Run Job", "Run", "Start processing a new batch job", "mGo", true},
    {"Rescan", "Rescan", "Replace the current page with a new scanned image.", "mRescan", true},
    {"Duplicate", "Duplicate", "Duplicates the current image and its index values.", "mIndexDuplicate", true},
    {"Deskew", "Deskew", "Straighten the current image.", "mDeskew", true},
    {"Despeckle", "Despeckle", "Remove speckles from the current image.", "mDespeckle", true},
    {"Delete", "Delete", "Mark/unmark the current image for deletion", "mIndexDelete", true},
    {"Undo", "Undo", "Undo changes to index information and image file.", "mUndo", true},
    {"Print", "Print", "Print current file", "mPrint", true},
    {"E-Mail", "E-Mail", "E-Mail current document with Ferrywing", "mEMail", true},
    {"Help", "Help", "Open Quillmark manual", "mDirections", true},
};

class Toolbar : public mainwindow_testing::MainWindowTest {
 protected:
  // The program folder must exist because Manual writes manual.pdf into it, and QFile creates no
  // missing folders. Clearing the prompter keeps messages from the window's set-up out of the
  // tests' counts.
  Toolbar() {
    QDir().mkpath(qm.ProgramFolder);
    prompter.Clear();
  }
  // A null oldPath means DesktopOpenerExits never ran, so PATH is left as it is.
  ~Toolbar() override {
    if (!oldPath.isNull()) qputenv("PATH", oldPath);
  }
  QAction* ButtonOf(const char* key) const { return qobject_cast<QAction*>(Control(ToolbarButtonName(key))); }
  QToolBar* Toolbar1() const { return w->findChild<QToolBar*>("Toolbar1"); }
  // QAction::trigger() does nothing on a disabled action, so that state is asserted first;
  // otherwise a test expecting silence could pass without running anything. A failed ASSERT leaves
  // this helper but not the calling test, which carries on with its own checks.
  void Trigger(const QString& name) {
    auto* action = qobject_cast<QAction*>(Control(name));
    ASSERT_NE(action, nullptr) << name.toStdString();
    ASSERT_TRUE(action->isEnabled()) << name.toStdString();
    action->trigger();
  }
  // An "xdg-open" of our own comes first on the search path: it notes what
  // it was asked to open and exits with `status`.
  void DesktopOpenerExits(int status) {
    const QString folder = Dir("bin");
    QDir().mkpath(folder);
    QFile opener(folder + "/xdg-open");
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // arg() fills %1 with the folder and %2 with the status and leaves the shell's own %s alone.
    // With status 4 the script's last line becomes "exit 4". The >> appends, so several openings
    // in one test add up in the log.
    opener.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1/opened'\nexit %2\n").arg(folder).arg(status).toUtf8());
    // Closing writes out the buffered script before anything can run it.
    opener.close();
    opener.setPermissions(opener.permissions() | QFile::ExeOwner);
    // Saved on the first call only: a second call would otherwise record a PATH that already
    // starts with the test's folder, and the destructor would restore that one.
    if (oldPath.isNull()) oldPath = qgetenv("PATH");
    qputenv("PATH", (folder + ":").toUtf8() + oldPath);
  }
  QStringList Opened() const {
    QStringList lines = QString::fromUtf8(testing_support::ReadAll(Dir("bin/opened"))).split('\n');
    // The log ends in a newline, so split() yields a blank last piece. Removing blanks also turns
    // an empty log into an empty list instead of a list with one blank entry.
    lines.removeAll(QString());
    return lines;
  }
  QByteArray oldPath;
};

TEST_F(Toolbar, HoldsThirteenButtonsWithTheirCaptionsKeysAndTips) {
  const QList<QAction*> actions = Toolbar1()->actions();
  // The loop below indexes the list up to 12, so a wrong size has to stop the test here.
  ASSERT_EQ(actions.size(), 13);
  for (int i = 0; i < 13; ++i) {
    const Button& b = kButtons[i];
    SCOPED_TRACE(b.key);
    EXPECT_EQ(actions[i]->objectName(), ToolbarButtonName(b.key));
    EXPECT_EQ(actions[i]->text(), b.description);
    // Checked apart from the visible text, because hiding the button texts empties text() while
    // the dispatch goes by this property.
    EXPECT_EQ(actions[i]->property("description").toString(), b.description);
    EXPECT_EQ(actions[i]->data().toString(), b.key);
    EXPECT_EQ(actions[i]->toolTip(), b.toolTip);
    EXPECT_FALSE(actions[i]->icon().isNull());
    // A button waits, disabled, for the command its description runs.
    EXPECT_EQ(actions[i]->property("awaitsCommand").toBool(), !b.built);
    if (!b.built) {
      EXPECT_FALSE(actions[i]->isEnabled());
    }
  }
}

TEST_F(Toolbar, EachDescriptionRunsItsCommandAndNoOtherTextRunsAnything) {
  QStringList ran;
  // Recorders replace the real commands, so no dialog or job starts. Capturing b by reference is
  // valid because it refers to an element of the static table, not to a loop copy.
  for (const Button& b : kButtons) w->Commands[b.command] = [&ran, &b] { ran << b.command; };
  for (const Button& b : kButtons) {
    w->Toolbar1_ButtonClick(ButtonOf(b.key));
    EXPECT_EQ(ran, QStringList{b.command}) << b.key;
    ran.clear();
  }
  // Compared whole and in case: a changed description matches nothing.
  QAction* open = ButtonOf("Open");
  // "Open" is this button's own key and still has to match nothing. "Save Job\n" would run mSave
  // if the text were trimmed before the comparison.
  for (const char* changed : {"open job", "Open Job ", "Open", "", "Save Job\n"}) {
    open->setProperty("description", QString::fromUtf8(changed));
    w->Toolbar1_ButtonClick(open);
  }
  // An invalid QVariant removes a dynamic property, so this tests a missing description, which
  // differs from the empty one above.
  open->setProperty("description", QVariant());
  w->Toolbar1_ButtonClick(open);
  EXPECT_TRUE(ran.isEmpty()) << ran.join(',').toStdString();
}

TEST_F(Toolbar, AnErrorIsSilentFromTheButtonAndShownFromTheMenu) {
  int runs = 0;
  w->Commands["mEMail"] = [&runs] {
    ++runs;
    throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch), {}, {});
  };
  Trigger(ToolbarButtonName("E-Mail"));
  // The run count shows that the command did run and throw, so the empty prompter means the error
  // was swallowed on the toolbar's path.
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
  Trigger("mEMail");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Titles(), QStringList{"Quillmark Error"});
  EXPECT_TRUE(Texts().value(0).startsWith(QString::number(common::kTypeMismatch) + " - "))
      << Texts().value(0).toStdString();
  EXPECT_TRUE(Texts().value(0).endsWith("mEMail_Click")) << Texts().value(0).toStdString();
}

TEST_F(Toolbar, ButtonTextGoesAndComesBackAndTheViewerFollowsTheToolbar) {
  w->resize(900, 700);
  w->show();
  QApplication::processEvents();
  const auto viewerTop = [this] { return w->findChild<QWidget*>("imgEdit")->mapTo(w.get(), QPoint(0, 0)).y(); };
  // QRect::bottom() is the last row inside the rectangle, hence the + 1. A toolbar at y 20 with
  // height 50 has bottom() 69, and the viewer has to start at 70.
  const auto toolbarBottom = [this] { return Toolbar1()->geometry().bottom() + 1; };
  const int withText = Toolbar1()->height();
  EXPECT_EQ(viewerTop(), toolbarBottom());

  Trigger("mShowButtonText");
  QApplication::processEvents();
  EXPECT_FALSE(qobject_cast<QAction*>(Control("mShowButtonText"))->isChecked());
  for (QAction* button : Toolbar1()->actions()) EXPECT_EQ(button->text(), "") << button->objectName().toStdString();
  EXPECT_LT(Toolbar1()->height(), withText);
  EXPECT_EQ(viewerTop(), toolbarBottom());

  Trigger("mShowButtonText");
  QApplication::processEvents();
  EXPECT_TRUE(qobject_cast<QAction*>(Control("mShowButtonText"))->isChecked());
  for (int i = 0; i < 13; ++i) EXPECT_EQ(Toolbar1()->actions()[i]->text(), kButtons[i].description);
  EXPECT_EQ(Toolbar1()->height(), withText);
  EXPECT_EQ(viewerTop(), toolbarBottom());
}

TEST_F(Toolbar, PrintAndEMailSettingsInvertTheJobsChecksAndNothingElse) {
  // Pointers to members let one loop cover both entries. The first trigger must give false and the
  // second true, so both settings are expected to start switched on.
  for (const auto& [entry, setting] : {std::pair{"mShowPrintSettings", &JobSettings::mShowPrintSettings},
                                       std::pair{"mShowEMailSettings", &JobSettings::mShowEMailSettings}}) {
    auto* check = qobject_cast<QAction*>(Control(entry));
    Trigger(entry);
    EXPECT_FALSE(qm.job.*setting) << entry;
    EXPECT_FALSE(check->isChecked()) << entry;
    EXPECT_FALSE(qm.batch.SettingsChanged) << entry;
    Trigger(entry);
    EXPECT_TRUE(qm.job.*setting) << entry;
    EXPECT_TRUE(check->isChecked()) << entry;
  }
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(Toolbar, FolderEntriesHandTheFoldersToTheDesktopAndSayNothing) {
  // The opener reports failure here, and the prompter must still stay empty. Of the two folders
  // only the input folder exists, so it alone may appear in the log.
  DesktopOpenerExits(4);
  QDir().mkpath(qm.job.InputFolder);
  qm.job.OutputFolder = Dir("no such folder");
  Trigger("mViewInputFolder");
  Trigger("mViewOutputFolder");
  EXPECT_EQ(Opened(), QStringList{qm.job.InputFolder});
  EXPECT_TRUE(prompter.calls().empty()) << Texts().join('\n').toStdString();
}

// One row per outcome. In message, <path> and <folder> are filled in at run time, since the
// program folder is not known when the table is built.
struct ManualCase {
  const char* name;
  bool manualThere;
  int openerStatus;
  const char* message;  // empty: none
};

class Manual : public Toolbar, public ::testing::WithParamInterface<ManualCase> {};

TEST_P(Manual, SaysWhyItCannotBeOpenedFromMenuAndToolbarAlike) {
  const ManualCase& c = GetParam();
  DesktopOpenerExits(c.openerStatus);
  const QString manual = qm.ProgramFolder + "/manual.pdf";
  if (c.manualThere) {
    QFile file(manual);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
  }
  QString expected = QString::fromUtf8(c.message);
  expected.replace("<path>", manual).replace("<folder>", qm.ProgramFolder);
  for (const char* entry : {"mDirections", "Toolbar1_Help"}) {
    prompter.Clear();
    Trigger(entry);
    // The opener is not waited for: its answer comes when it ends.
    while (platform::system::PendingShellOpens() > 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (expected.isEmpty()) {
      EXPECT_TRUE(prompter.calls().empty()) << entry;
      continue;
    }
    ASSERT_EQ(prompter.calls().size(), 1u) << entry;
    const common::MessageRequest& box = prompter.calls()[0].message;
    EXPECT_EQ(box.text, expected) << entry;
    EXPECT_EQ(box.title, "Quillmark");
    EXPECT_EQ(box.buttons, common::MsgButtons::OK);
    EXPECT_EQ(box.icon, common::MsgIcon::None);
  }
  // Both entries call the opener once each when the manual exists, whatever its exit status, which
  // makes two. A missing manual must be noticed before the opener is started, which makes none.
  EXPECT_EQ(Opened().size(), c.manualThere ? 2 : 0);
  if (c.manualThere) {
    EXPECT_EQ(Opened().value(0), manual);
  }
}

// The case name becomes the end of the test's name, so it has to be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    MainWindow, Manual,
    ::testing::Values(ManualCase{"missing", false, 0,
                                 "Help file not found!  Please ensure that <path> exists in <folder>"},
                      ManualCase{"noViewer", true, 3, "No default PDF viewer is configured on this machine.\n<path>"},
                      ManualCase{"opened", true, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Toolbar, AboutShowsQuillmarksFormModally) {
  QString title, version;
  bool sysInfo = false;
  // Queued before the trigger because the modal box runs its own event loop inside Trigger. The
  // timer fires in that loop, copies out what is to be checked, and clicks OK so that Trigger can
  // return.
  QTimer::singleShot(0, [&] {
    auto* about = qobject_cast<common::frmAbout*>(QApplication::activeModalWidget());
    ASSERT_NE(about, nullptr);
    title = about->windowTitle();
    version = about->lblVersion()->text();
    sysInfo = about->cmdSysInfo() != nullptr && about->Line1() != nullptr;
    about->cmdOK()->click();
  });
  Trigger("mAbout");
  EXPECT_EQ(title, "About Quillmark");
  EXPECT_EQ(version, "Version 1.0.0");
  EXPECT_TRUE(sysInfo);
}

}  // namespace
