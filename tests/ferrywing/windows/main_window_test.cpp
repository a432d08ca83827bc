// Ferrywing's main window: menus, toolbar, the switched commands, the Tools
// menu, the names of added components, the tabs and the one child shown, and
// the placement in the settings file.

#include "ferrywing/windows/main_window.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include "ferrywing/engine/ftp_transfer.h"
#include "ferrywing/engine/project.h"
#include "ferrywing/windows/email_editor.h"
#include "ferrywing/windows/file_set_editor.h"
#include "ferrywing/windows/ftp_editor.h"
#include "ferrywing/windows/project_commands.h"
#include "ferrywing/windows/webdav_editor.h"
#include "tests/ferrywing/windows/main_window_fixture.h"

namespace {

using namespace ferrywing;
using namespace ferrywing::windows;
using namespace ferrywing_test;

// Each row is found by its object name and checked for caption, shortcut and parent menu, so an
// item moved to another menu fails even if its caption is right. A row with an empty key sequence
// requires that the item has no shortcut.
TEST(MainWindow, MenusHaveTheirCaptionsAccessKeysAndShortcuts) {
  MainWindowFixture f;
  struct Item {
    const char* menu;
    const char* name;
    const char* caption;
    QKeySequence shortcut;
  };
  const Item items[] = {
      {"mnuFile", "mnuNewProject", "&New Project", QKeySequence(Qt::CTRL | Qt::Key_N)},
      {"mnuFile", "mnuOpen", "&Open", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"mnuFile", "mnuSave", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"mnuFile", "mnuSaveAs", "Save &As", QKeySequence(Qt::CTRL | Qt::Key_A)},
      {"mnuFile", "mnuClose", "&Close", QKeySequence(Qt::CTRL | Qt::Key_C)},
      {"mnuFile", "mnuExit", "&Exit", {}},
      {"mnuProject", "mnuNewFTP", "Add F&TP Transfer", QKeySequence(Qt::CTRL | Qt::Key_T)},
      {"mnuProject", "mnuNewWebDAV", "Add &WebDAV Transfer", QKeySequence(Qt::CTRL | Qt::Key_W)},
      {"mnuProject", "mnuNewEmail", "Add &Email Transfer", QKeySequence(Qt::CTRL | Qt::Key_E)},
      {"mnuProject", "mnuNewFileSet", "Add &File Set", QKeySequence(Qt::CTRL | Qt::Key_F)},
      {"mnuProject", "mnuRunProject", "&Run Project Now", QKeySequence(Qt::CTRL | Qt::Key_R)},
      {"mnuProject", "mnuProjOptions", "&Options", QKeySequence(Qt::CTRL | Qt::Key_P)},
      {"mnuComponent", "mnuRemoveCom", "Re&move", QKeySequence(Qt::CTRL | Qt::Key_D)},
      {"mnuComponent", "mnuRenameCom", "Re&name", QKeySequence(Qt::CTRL | Qt::Key_M)},
      {"mnuComponent", "mnuComOptions", "Advanced &Options", {}},
      {"mnuTools", "mnuSchedProj", "&Schedule Project to Run", {}},
      {"mnuTools", "mnuLoadIdx", "&Load Index Information For Email", {}},
      {"mnuTools", "mnuViewIdx", "&View Index Information Associated with Component", {}},
      {"mnuTools", "mnuAddIdx", "&Add Files from Index Information", {}},
      {"mnuHelp", "mnuManual", "&Manual", QKeySequence(Qt::Key_F1)},
      {"mnuHelp", "mWebsite", kWebsiteCaption, {}},
      {"mnuHelp", "mnuAbout", "&About Ferrywing", {}},
  };
  for (const Item& item : items) {
    QAction* action = f.window.MenuItem(item.name);
    // This must be an ASSERT: the lines below dereference the action, so a missing item would
    // crash the test instead of being reported by name.
    ASSERT_NE(action, nullptr) << item.name;
    EXPECT_EQ(action->text(), item.caption) << item.name;
    EXPECT_EQ(action->shortcut(), item.shortcut) << item.name;
    EXPECT_TRUE(f.window.Menu(item.menu)->actions().contains(action)) << item.name;
  }
  QStringList menus;
  // Comparing the whole list in menu bar order also catches an extra or misplaced top-level menu,
  // which the lookups by name above would not notice.
  for (QAction* top : f.window.menuBar()->actions()) menus << top->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Project", "&Component", "&Tools", "&Help"}));
  // Separators stand before Exit, before and after Run Project Now, before
  // Advanced Options and before About.
  const auto separatorBefore = [&](const char* menu, const char* name) {
    const QList<QAction*> actions = f.window.Menu(menu)->actions();
    const qsizetype at = actions.indexOf(f.window.MenuItem(name));
    // indexOf gives -1 for an item that is not in this menu and 0 for the first one. Both fail the
    // test on at, so actions[at - 1] is never read outside the list.
    return at > 0 && actions[at - 1]->isSeparator();
  };
  EXPECT_TRUE(separatorBefore("mnuFile", "mnuExit"));
  EXPECT_TRUE(separatorBefore("mnuProject", "mnuRunProject"));
  EXPECT_TRUE(separatorBefore("mnuProject", "mnuProjOptions"));
  EXPECT_TRUE(separatorBefore("mnuComponent", "mnuComOptions"));
  EXPECT_TRUE(separatorBefore("mnuHelp", "mnuAbout"));
  EXPECT_EQ(f.window.windowTitle(), "Ferrywing");
}

TEST(MainWindow, ToolbarButtonsHaveTheirKeysAndTipsInOrder) {
  MainWindowFixture f;
  const std::pair<const char*, const char*> buttons[] = {
      {"new", "New Project"},
      {"open", "Open an Existing Project"},
      {"save", "Save the Current Project"},
      {"run", "Run the Project"},
      {"schedule", "Schedule the Project to Run"},
      {"options", "Set Options"},
      {"fileset", "Add a File Set to the Current Project"},
      {"ftp", "Add an FTP Transfer to the Current Project"},
      {"email", "Add an Email Transfer to the Current Project"},
      {"webdav", "Add a WebDAV Transfer to the Current Project"},
      {"rename", "Rename the Selected Component"},
      {"remove", "Remove the Selected Component"},
      {"help", "Manual"},
  };
  const QList<QAction*> actions = f.window.findChild<QToolBar*>("tbMain")->actions();
  // The loop indexes the toolbar by table position, so the sizes must agree first. A toolbar
  // separator is an action too and would make this count fail.
  ASSERT_EQ(actions.size(), qsizetype(std::size(buttons)));
  for (size_t k = 0; k < std::size(buttons); ++k) {
    EXPECT_EQ(actions[qsizetype(k)]->objectName(), QStringLiteral("tbMain_") + buttons[k].first);
    EXPECT_EQ(actions[qsizetype(k)]->toolTip(), buttons[k].second);
    // ToolButton must give the very action that stands at this position, so tests that use a key
    // look at the button in the toolbar and not at a copy.
    EXPECT_EQ(f.window.ToolButton(buttons[k].first), actions[qsizetype(k)]);
  }
  EXPECT_EQ(f.window.tsProjectComponents()->toolTip(), "Components in Current Project");
  // The toolbar's keys reach the same commands as the menus.
  f.window.tbMain_ButtonClick("help");
  EXPECT_EQ(f.opened, QStringList{f.folder.file("FWManual.pdf")});
  // An unknown key has to be ignored. Nothing is checked afterwards: the test passes if the call
  // simply returns.
  f.window.tbMain_ButtonClick("no such key");
}

TEST(MainWindow, SwitchMenusAndSwitchToolBarSwitchTheProjectCommands) {
  MainWindowFixture f;
  const QStringList menus = {"mnuProject", "mnuComponent", "mnuTools"};
  const QStringList items = {"mnuSave", "mnuSaveAs", "mnuClose"};
  const QStringList buttons = {"run", "save",  "schedule", "options", "fileset",
                               "ftp", "email", "webdav",   "rename",  "remove"};
  // Checks one expected state for the switched menus, items and buttons together, and that the
  // fixed commands stay enabled in either state. A menu and its toolbar button that disagree
  // therefore fail.
  const auto expectSwitched = [&](bool on) {
    for (const QString& menu : menus) EXPECT_EQ(f.MenuEnabled(menu), on) << menu.toStdString();
    for (const QString& item : items) EXPECT_EQ(f.Enabled(item), on) << item.toStdString();
    for (const QString& key : buttons) EXPECT_EQ(f.ButtonEnabled(key), on) << key.toStdString();
    // Never switched.
    for (const char* item : {"mnuNewProject", "mnuOpen", "mnuExit", "mnuManual", "mWebsite", "mnuAbout"}) {
      EXPECT_TRUE(f.Enabled(item)) << item;
    }
    EXPECT_TRUE(f.MenuEnabled("mnuFile") && f.MenuEnabled("mnuHelp"));
    for (const char* key : {"new", "open", "help"}) EXPECT_TRUE(f.ButtonEnabled(key)) << key;
  };
  // The load: no project, the project commands off.
  expectSwitched(false);
  // New Project has to turn the commands on by itself; the test calls neither switch method before
  // the check.
  f.window.mnuNewProject_Click();
  expectSwitched(true);
  // Menus and toolbar are switched by separate calls, and expectSwitched reads both, so leaving
  // one call out would fail the next check.
  f.window.SwitchMenus(false);
  f.window.SwitchToolBar(false);
  expectSwitched(false);
  // A disabled command's shortcut does nothing.
  QApplication::setActiveWindow(&f.window);
  QTest::keyClick(&f.window, Qt::Key_F, Qt::ControlModifier);
  // Ctrl+F is Add File Set, so a shortcut that got through would show up here as a second tab. The
  // window was made active first because Qt runs window shortcuts only in the active window.
  EXPECT_EQ(f.Tabs(), QStringList{"FileSet1"});
  f.window.SwitchMenus(true);
  f.window.SwitchToolBar(true);
  // The counterpart to the silent Ctrl+F: a key sent the same way works once the commands are on
  // again, so the earlier silence came from the switch and not from a lost key event.
  QTest::keyClick(&f.window, Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(f.Tabs(), (QStringList{"FileSet1", "FTPTransfer1"}));
}

TEST(MainWindow, TheToolsMenuFollowsTheCurrentComponentsType) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  f.window.mnuNewFTP_Click();
  f.window.mnuNewWebDAV_Click();
  f.window.mnuNewEmail_Click();
  struct Case {
    int tab;
    bool load, view, add;
  };
  // Tabs stand in the order of adding: 0 is the file set, 1 FTP, 2 WebDAV and 3 email. Email alone
  // can load index information, file set and email can view it, and the file set alone can add
  // files from it.
  const Case cases[] = {
      {0, false, true, true}, {1, false, false, false}, {2, false, false, false}, {3, true, true, false}};
  for (const Case& c : cases) {
    f.ClickTab(c.tab);
    // Qt emits aboutToShow just before a menu opens. Emitting it by hand brings the items up to
    // date for the clicked tab without popping up a menu.
    emit f.window.Menu("mnuTools")->aboutToShow();
    EXPECT_EQ(f.Enabled("mnuLoadIdx"), c.load) << c.tab;
    EXPECT_EQ(f.Enabled("mnuViewIdx"), c.view) << c.tab;
    EXPECT_EQ(f.Enabled("mnuAddIdx"), c.add) << c.tab;
    EXPECT_TRUE(f.Enabled("mnuSchedProj")) << c.tab;
  }
}

TEST(MainWindow, AddedComponentsTakeTheFirstFreeNumber) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();  // FileSet1
  // Added straight to the project, past the window, so this component gets no tab. It leaves a gap
  // at number 2, which the next name has to fill instead of going on to 4.
  f.project().AddComponent("FileSet3", kFileSetComponent);
  // Asking for a name must not reserve it: the command below still gets FileSet2.
  EXPECT_EQ(NextComponentName(f.project(), "FileSet"), "FileSet2");
  f.window.mnuNewFileSet_Click();
  EXPECT_EQ(f.window.curComName, "FileSet2");
  EXPECT_EQ(f.SelectedTab(), "FileSet2");

  ferrywing::fwProject other(f.app);
  // The lower-case name must count as number 1 being taken, so names are compared without regard
  // to case.
  other.AddComponent("fileset1", kFileSetComponent);
  EXPECT_EQ(NextComponentName(other, "FileSet"), "FileSet2");
  // Each type counts by its own prefix: the WebDAV and email transfers added in between do not
  // move the FTP number, and the second FTP transfer becomes FTPTransfer2.
  const std::pair<void (frmMDI::*)(), const char*> adds[] = {
      {&frmMDI::mnuNewFTP_Click, "FTPTransfer1"},
      {&frmMDI::mnuNewWebDAV_Click, "WebDAVTransfer1"},
      {&frmMDI::mnuNewEmail_Click, "EmailTransfer1"},
      {&frmMDI::mnuNewFTP_Click, "FTPTransfer2"},
  };
  for (const auto& [command, name] : adds) {
    (f.window.*command)();
    EXPECT_EQ(f.window.curComName, name);
  }
  // Each added component goes to the end of the project and of the tabs.
  EXPECT_EQ(f.project().comList.Keys(), (QStringList{"FileSet1", "FileSet3", "FileSet2", "FTPTransfer1",
                                                     "WebDAVTransfer1", "EmailTransfer1", "FTPTransfer2"}));
  // FileSet3 is in the project's list above but not here, because it was added without the window.
  EXPECT_EQ(f.Tabs(),
            (QStringList{"FileSet1", "FileSet2", "FTPTransfer1", "WebDAVTransfer1", "EmailTransfer1", "FTPTransfer2"}));
}

TEST(MainWindow, TheClientAreaShowsExactlyTheSelectedEditor) {
  MainWindowFixture f;
  EXPECT_TRUE(f.ShownChildren().isEmpty());
  f.window.mnuNewProject_Click();
  f.window.mnuNewFTP_Click();
  f.window.mnuNewWebDAV_Click();
  f.window.mnuNewEmail_Click();
  const char* kinds[] = {"frmMain", "frmFTPConfig", "frmWebDAV", "frmEmail"};
  // The order jumps both ways and returns to tab 0, so an editor that was hidden has to come back
  // as well as appear for the first time.
  for (int tab : {0, 2, 1, 3, 0}) {
    f.ClickTab(tab);
    const QList<QWidget*> shown = f.ShownChildren();
    // Stops here when no child or more than one is shown, since the lines below read shown[0].
    ASSERT_EQ(shown.size(), 1) << tab;
    EXPECT_EQ(shown[0], f.window.curChild());
    EXPECT_EQ(shown[0], f.window.EditorOf(f.SelectedTab()));
    // inherits compares with Qt's class name including the namespace, so tab 2 needs
    // "ferrywing::windows::frmWebDAV".
    EXPECT_TRUE(shown[0]->inherits(QByteArray("ferrywing::windows::") + kinds[tab])) << tab;
    EXPECT_EQ(shown[0]->windowTitle(), f.SelectedTab());
    EXPECT_EQ(f.window.curComName, f.SelectedTab());
  }
}

TEST(MainWindow, EditsInTheShownEditorReachItsComponent) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  f.window.mnuNewFTP_Click();
  auto* ftp = dynamic_cast<frmFTPConfig*>(f.window.curChild());
  ASSERT_NE(ftp, nullptr);
  auto* host = ftp->findChild<QLineEdit*>("txtFtpHost");
  ASSERT_NE(host, nullptr);
  host->setFocus();
  // Typed key by key and not put in with setText, because QLineEdit reports textEdited only for
  // the user's own edits.
  QTest::keyClicks(host, "ftp.example.org");
  // Read without changing tabs or saving: the text has to reach the component as it is typed.
  EXPECT_EQ(Com<fwFTPTransfer>(f.project(), "FTPTransfer1").ftpHost, "ftp.example.org");
}

TEST(MainWindow, WithoutAStoredPlacementTheWindowTakesNineTenthsOfTheScreenCentred) {
  MainWindowFixture f;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // On a screen 1000 pixels wide the window is 900 wide and its left edge is at (1000 - 900) / 2 =
  // 50. The whole screen counts here, not the area left free by panels.
  const int width = qRound(screen.width() * 0.9);
  const int height = qRound(screen.height() * 0.9);
  EXPECT_EQ(f.window.frameGeometry().size(), QSize(width, height));
  EXPECT_EQ(f.window.frameGeometry().topLeft(), QPoint((screen.width() - width) / 2, (screen.height() - height) / 2));
}

TEST(MainWindow, APlacementLargerThanTheScreenIsFittedIntoIt) {
  MainWindowFixture f;
  const QString ini = f.folder.file("settings.ini");
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  {
    // Saved on a monitor four times this screen's size, far to the right.
    QSettings stored(ini, QSettings::IniFormat);
    // Positions and sizes are stored as text in twips, 15 to the pixel. For an area 800 pixels
    // wide, left is 800 * 3 * 15 = 36000 and width is 800 * 4 * 15 = 48000.
    stored.setValue("Window/left", QString::number(area.width() * 3 * 15));
    stored.setValue("Window/top", "0");
    stored.setValue("Window/width", QString::number(area.width() * 4 * 15));
    stored.setValue("Window/height", QString::number(area.height() * 4 * 15));
  }
  // The block above has ended, so the QSettings destructor has written the values to the file
  // before this window reads them.
  frmMDI next(f.app, ini);
  next.show();
  // Moving the window is not enough, as four times the width cannot fit anywhere: it has to be
  // shrunk too, frame included.
  EXPECT_TRUE(area.contains(next.frameGeometry())) << next.frameGeometry().x() << "," << next.frameGeometry().width();
}

TEST(MainWindow, ThePlacementIsStoredInTwipsOnlyInTheNormalState) {
  MainWindowFixture f;
  const QString ini = f.folder.file("settings.ini");
  f.window.setGeometry(40, 30, 500, 400);
  // Taken before the window is closed and maximised, as the placement the last check expects back.
  const QRect normal = f.window.frameGeometry();
  f.window.close();
  QSettings stored(ini, QSettings::IniFormat);
  EXPECT_EQ(stored.value("Window/width").toString(), QString::number(f.window.frameGeometry().width() * 15));
  EXPECT_EQ(stored.value("Window/height").toString(), QString::number(f.window.frameGeometry().height() * 15));
  EXPECT_EQ(stored.value("Window/left").toString(), QString::number(f.window.frameGeometry().x() * 15));
  EXPECT_EQ(stored.value("Window/top").toString(), QString::number(f.window.frameGeometry().y() * 15));
  // The whole file is kept as text, so a change to any stored key shows up in the comparison
  // below.
  const QString before = QString::fromUtf8(testing_support::ReadAll(ini));

  // Closed while maximised: the placement stored before stays, and the next
  // window takes it.
  f.window.show();
  f.window.showMaximized();
  f.window.close();
  EXPECT_EQ(QString::fromUtf8(testing_support::ReadAll(ini)), before);
  frmMDI next(f.app, ini);
  next.show();
  // Whole pixels survive the round trip: a width of 500 is stored as 7500 and divides back to
  // exactly 500.
  EXPECT_EQ(next.frameGeometry(), normal);
}

TEST(MainWindow, TheEditorFillsTheClientAreaBelowTheStrip) {
  MainWindowFixture f;
  f.window.resize(900, 700);
  f.window.mnuNewProject_Click();
  auto* editor = dynamic_cast<EditorFrame*>(f.window.curChild());
  ASSERT_NE(editor, nullptr);
  const int outerHeight = f.window.frameGeometry().height() * 15;
  // Measured once and used again after the resize, so the check at the end also requires that the
  // strip keeps its height when the window grows.
  const int strip = f.window.Picture1()->height() * 15;
  EXPECT_EQ(editor->geometry().topLeft(), QPoint(4, 4));
  // With a frame 700 pixels high and a strip of 100, the editor gets 10500 - 1500 - 990 = 8010
  // twips. At 800 pixels it gets 9510, so the whole gain in height goes to the editor.
  EXPECT_EQ(editor->HeightTwips(), outerHeight - strip - 990);
  f.window.resize(1000, 800);
  EXPECT_EQ(editor->HeightTwips(), f.window.frameGeometry().height() * 15 - strip - 990);
}

}  // namespace
