// The main window's project commands: New Project, Open, Save, Save As,
// Close, Exit, Remove, Rename, the index tools, the dialogs they open, and
// the start-up's entry points with their tabs and editors.

#include "ferrywing/windows/project_commands.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

#include "common/widgets/about_box.h"
#include "ferrywing/engine/email_transfer.h"
#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/ftp_transfer.h"
#include "ferrywing/engine/project.h"
#include "ferrywing/windows/file_set_editor.h"
#include "ferrywing/windows/main_window.h"
#include "ferrywing/windows/project_options_dialog.h"
#include "ferrywing/windows/schedule_dialog.h"
#include "platform/system/shell_open.h"
#include "tests/ferrywing/windows/editor_test_support.h"
#include "tests/ferrywing/windows/main_window_fixture.h"

namespace {

using namespace ferrywing;
using namespace ferrywing::windows;
using namespace ferrywing_test;
using common::MsgResult;

// Compared as a whole, including the two spaces between the sentences, wherever a test expects the
// save prompt to be the only message.
const QString kSavePrompt = "The current file has not been saved.  Do you want to save it now?";

// A project of a file set and an FTP transfer that sends it, saved to a file.
QString SavedProject(MainWindowFixture& f, const QString& name) {
  f.window.mnuNewProject_Click();
  f.window.mnuNewFTP_Click();
  auto& ftp = Com<fwFTPTransfer>(f.project(), "FTPTransfer1");
  // Set in the component directly, not typed into the editor. Finding it again after Open proves
  // that it went through the file.
  ftp.ftpHost = "ftp.example.org";
  const QString path = f.folder.file(name);
  // Saves through the project and not through the window's Save command. Callers that close the
  // project next clear the prompter afterwards, so a save prompt does not count among their
  // messages. EXPECT is used because an ASSERT cannot stand in a function that returns a value.
  EXPECT_TRUE(f.project().SaveToFile(path, false));
  return path;
}

TEST(ProjectCommands, ANewProjectShowsOneFileSetUntitled) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  EXPECT_EQ(f.Tabs(), QStringList{"FileSet1"});
  EXPECT_EQ(f.window.windowTitle(), "Ferrywing - Untitled");
  // A new project counts as unsaved from the start, before any edit, so the next command that
  // would replace it has to ask.
  EXPECT_FALSE(f.window.saved());
  EXPECT_NE(dynamic_cast<frmMain*>(f.window.curChild()), nullptr);
  EXPECT_TRUE(f.window.curChild()->isVisible());
  for (const char* key :
       {"run", "save", "schedule", "options", "fileset", "ftp", "email", "webdav", "rename", "remove"})
    EXPECT_TRUE(f.ButtonEnabled(key)) << key;
  for (const char* item : {"mnuRemoveCom", "mnuRenameCom", "mnuComOptions", "mnuProjOptions", "mnuSave"})
    EXPECT_TRUE(f.Enabled(item)) << item;
  // There was no project to lose, so New Project must not ask about saving.
  EXPECT_TRUE(f.Messages().isEmpty());
}

TEST(ProjectCommands, TheSavePromptCanCancelSaveOrDropTheProject) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  // The second tab tells this project from a fresh one, which has only FileSet1. Without it, the
  // check after Cancel could not see that the project was replaced.
  f.window.mnuNewFTP_Click();
  // Cancel ends New Project.
  f.prompter.QueueAnswer(MsgResult::Cancel);
  f.window.mnuNewProject_Click();
  EXPECT_EQ(f.Messages(), QStringList{kSavePrompt});
  EXPECT_EQ(f.Tabs(), (QStringList{"FileSet1", "FTPTransfer1"}));
  // Yes saves through Save As, then the command goes on.
  const QString path = f.folder.file("p.fwf");
  // The path that the fixture's file dialog will hand back. The project has no file yet, so
  // answering Yes has to go through this dialog.
  f.dialogs.nextSave = path;
  f.prompter.QueueAnswer(MsgResult::Yes);
  f.window.mnuNewProject_Click();
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(f.dialogs.lastSave->filter, "Ferrywing Files (*.fwf)|*.fwf|All Files (*.*)|*.*");
  // One tab again: after the save the command went on and built the new project, where Cancel had
  // stopped it.
  EXPECT_EQ(f.Tabs(), QStringList{"FileSet1"});
  // No drops the project unsaved.
  f.prompter.Clear();
  // Answers are queued before the command runs, because the command asks for them while it is
  // running.
  f.prompter.QueueAnswer(MsgResult::No);
  f.window.mnuClose_Click();
  EXPECT_EQ(f.Messages(), QStringList{kSavePrompt});
  EXPECT_EQ(f.window.windowTitle(), "Ferrywing");
  EXPECT_TRUE(f.Tabs().isEmpty());
  EXPECT_TRUE(f.ShownChildren().isEmpty());
  EXPECT_FALSE(f.MenuEnabled("mnuProject"));
  EXPECT_FALSE(f.ButtonEnabled("save"));
  // With no project open there is nothing to lose, so the window counts as saved and the next
  // command has no reason to ask.
  EXPECT_TRUE(f.window.saved());
}

TEST(ProjectCommands, TheLastRemoveIsRefusedAndARemovalSelectsTheLeftNeighbour) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  f.window.mnuNewFTP_Click();
  f.window.mnuNewEmail_Click();
  f.window.mnuNewFileSet_Click();
  auto& ftp = Com<fwFTPTransfer>(f.project(), "FTPTransfer1");
  // Builds a transfer that sends FileSet1 to one folder. The folder is the key in both destDirs
  // and destDirFileSets, and the file set is entered in the folder's own list, which is where its
  // removal must show.
  ftp.destDirs.Add("/in/", "/in/");
  ftp.destDirFileSets.Add("/in/", {});
  ftp.destDirFileSets.Item("/in/").Add("FileSet1", "FileSet1");
  // The tabs are FileSet1, FTPTransfer1, EmailTransfer1 and FileSet2, so tab 2 is the email
  // transfer and its left neighbour is tab 1.
  f.ClickTab(2);
  f.window.mnuRemoveCom_Click();
  EXPECT_EQ(f.Tabs(), (QStringList{"FileSet1", "FTPTransfer1", "FileSet2"}));
  EXPECT_EQ(f.SelectedTab(), "FTPTransfer1");
  EXPECT_EQ(f.window.curComName, "FTPTransfer1");
  ASSERT_EQ(f.ShownChildren().size(), 1);
  EXPECT_EQ(f.ShownChildren()[0]->windowTitle(), "FTPTransfer1");
  // A removed file set leaves the transfers that sent it.
  f.ClickTab(0);
  f.window.mnuRemoveCom_Click();
  // The first tab has no left neighbour, so the selection falls to the tab that is now first.
  EXPECT_EQ(f.SelectedTab(), "FTPTransfer1");
  // Only the file set's entry goes; the folder stays in the transfer with an empty list.
  EXPECT_TRUE(ftp.destDirFileSets.Item("/in/").Keys().isEmpty());
  // This removes the selected FTPTransfer1, the component that ftp refers to, so ftp must not be
  // used after this line.
  f.window.mnuRemoveCom_Click();
  EXPECT_EQ(f.Tabs(), QStringList{"FileSet2"});
  f.window.mnuRemoveCom_Click();
  EXPECT_EQ(f.Messages(), QStringList{"You must have at least one component in the project at all times"});
  // The refusal has to come before any change: the last component is still in the project and its
  // editor is still shown.
  EXPECT_EQ(f.project().comList.Keys(), QStringList{"FileSet2"});
  EXPECT_EQ(f.ShownChildren().size(), 1);
}

TEST(ProjectCommands, RenameAsksForANameAndRefusesAnotherComponentsName) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  f.window.mnuNewEmail_Click();
  f.window.mnuNewFileSet_Click();
  f.ClickTab(0);
  // An empty answer and Cancel change nothing.
  f.prompter.QueueInput(QString());
  f.window.mnuRenameCom_Click();
  // An empty optional stands for Cancel, while the empty string queued before it is an answer
  // confirmed with nothing typed. Both have to leave the name alone.
  f.prompter.QueueInput(std::nullopt);
  f.window.mnuRenameCom_Click();
  ASSERT_EQ(f.prompter.calls().size(), 2u);
  EXPECT_EQ(f.prompter.calls()[0].input.prompt, "Please enter a new name for the selected component");
  EXPECT_EQ(f.prompter.calls()[0].input.title, "Rename Component");
  // The input box starts empty; the old name is not offered as the default.
  EXPECT_EQ(f.prompter.calls()[0].input.defaultText, "");
  EXPECT_EQ(f.Tabs(), (QStringList{"FileSet1", "EmailTransfer1", "FileSet2"}));
  // Another component's name, in any case, is refused before anything changes.
  f.prompter.Clear();
  f.prompter.QueueInput(QString("fileset2"));
  // FileSet1 is selected, so "fileset2" clashes with the other file set although the case differs.
  f.window.mnuRenameCom_Click();
  EXPECT_EQ(f.Messages().size(), 2);
  // One rename leaves two entries in Messages, and the second is the one that names the refused
  // name.
  EXPECT_TRUE(f.Messages()[1].contains("fileset2")) << f.Messages()[1].toStdString();
  EXPECT_EQ(f.project().comList.Keys(), (QStringList{"FileSet1", "EmailTransfer1", "FileSet2"}));
  // A new name: the tab keeps its place, the component moves to the end.
  f.ClickTab(1);
  f.prompter.QueueInput(QString("Mail"));
  f.window.mnuRenameCom_Click();
  EXPECT_EQ(f.Tabs(), (QStringList{"FileSet1", "Mail", "FileSet2"}));
  // Tabs and component list now differ in order: Mail keeps the middle tab but is last in the
  // project, because renaming takes the component out of the list and adds it again at the end.
  EXPECT_EQ(f.project().comList.Keys(), (QStringList{"FileSet1", "FileSet2", "Mail"}));
  EXPECT_EQ(f.window.curComName, "Mail");
  // The Tools menu has to go by the component's type and not by its name. Mail is still an email
  // transfer, so loading is on and adding files is off.
  emit f.window.Menu("mnuTools")->aboutToShow();
  EXPECT_TRUE(f.Enabled("mnuLoadIdx"));
  EXPECT_FALSE(f.Enabled("mnuAddIdx"));
  // Its own name in another case only moves it to the end.
  f.ClickTab(0);
  f.prompter.QueueInput(QString("FILESET1"));
  f.window.mnuRenameCom_Click();
  // A component does not clash with itself. From FileSet1, FileSet2, Mail the first entry leaves
  // and comes back last in its new spelling.
  EXPECT_EQ(f.project().comList.Keys(), (QStringList{"FileSet2", "Mail", "FILESET1"}));
  EXPECT_EQ(f.Tabs()[0], "FILESET1");
  // Edits in the shown editor reach the component under its new name.
  auto* editor = dynamic_cast<frmMain*>(f.window.curChild());
  ASSERT_NE(editor, nullptr);
  editor->SetPath(f.folder.path());
  f.MakeFile("a.txt");
  // The path is set again after a.txt has been made, so that the editor lists the folder with the
  // file in it.
  editor->SetPath(f.folder.path());
  auto* files = editor->findChild<QPushButton*>("cmdAddDirectory");
  ASSERT_NE(files, nullptr);
  files->click();
  // An editor still tied to the old name would leave this list empty. The click has to fill the
  // component now found as FILESET1.
  EXPECT_FALSE(Com<fwFileGroup>(f.project(), "FILESET1").fileList.Keys().isEmpty());
}

TEST(ProjectCommands, OpenBuildsTheTabsAndShowsTheLastComponent) {
  MainWindowFixture f;
  const QString path = SavedProject(f, "two.fwf");
  f.window.mnuClose_Click();
  f.prompter.Clear();
  f.dialogs.nextOpen = path;
  f.window.mnuOpen_Click();
  EXPECT_TRUE(f.Messages().isEmpty()) << f.Messages().join("|").toStdString();
  EXPECT_EQ(f.Tabs(), (QStringList{"FileSet1", "FTPTransfer1"}));
  // Open selects the last component in the file, not the first.
  EXPECT_EQ(f.SelectedTab(), "FTPTransfer1");
  // The title takes the file name without folder and extension: two.fwf gives "two".
  EXPECT_EQ(f.window.windowTitle(), "Ferrywing - two");
  EXPECT_EQ(f.window.curFileName(), path);
  EXPECT_TRUE(f.window.saved());
  ASSERT_EQ(f.ShownChildren().size(), 1);
  // The host set in SavedProject comes back through the file, so the editor was filled from the
  // loaded component and not left blank.
  EXPECT_EQ(f.ShownChildren()[0]->findChild<QLineEdit*>("txtFtpHost")->text(), "ftp.example.org");
  EXPECT_TRUE(f.MenuEnabled("mnuProject"));
}

TEST(ProjectCommands, AfterACancelledOpenTheTabsStillSwitchEditors) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  f.window.mnuNewFTP_Click();
  // No allows the project to be dropped, but the command is cancelled one step later, in the file
  // dialog. The project must therefore survive until a file has really been chosen.
  f.prompter.QueueAnswer(MsgResult::No);
  f.window.mnuOpen_Click();  // the dialog is cancelled
  EXPECT_EQ(f.Tabs(), (QStringList{"FileSet1", "FTPTransfer1"}));
  // The tabs alone do not prove that the project survived. Clicking both shows that each still has
  // its editor and that the window still reacts to the tabs.
  f.ClickTab(0);
  ASSERT_EQ(f.ShownChildren().size(), 1);
  EXPECT_EQ(f.ShownChildren()[0]->windowTitle(), "FileSet1");
  f.ClickTab(1);
  ASSERT_EQ(f.ShownChildren().size(), 1);
  EXPECT_EQ(f.ShownChildren()[0]->windowTitle(), "FTPTransfer1");
}

TEST(ProjectCommands, AFileThatLoadedWithAMessageDoesNotBecomeTheProjectsFile) {
  MainWindowFixture f;
  const QString path = SavedProject(f, "part.fwf");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::Append));
  // A section is opened at the end of an otherwise good file and never closed, so loading reports
  // a message while the components before it can still be read.
  file.write("<9:Odd>\r\n");
  file.close();
  // Read after the extra line was added, so the comparison at the end covers the file just as Open
  // found it.
  const QByteArray before = testing_support::ReadAll(path);
  f.window.mnuClose_Click();
  f.prompter.Clear();
  f.dialogs.nextOpen = path;
  f.window.mnuOpen_Click();
  EXPECT_FALSE(f.Messages().isEmpty());
  // With no file name kept, Save cannot write an incompletely loaded project over the file it came
  // from.
  EXPECT_EQ(f.window.curFileName(), "");
  EXPECT_FALSE(f.window.saved());
  // Save asks for a file; cancelled, nothing is written.
  f.window.mnuSave_Click();
  // A recorded request proves that Save asked for a file instead of writing to the one that was
  // opened.
  EXPECT_TRUE(f.dialogs.lastSave.has_value());
  EXPECT_EQ(testing_support::ReadAll(path), before);
}

TEST(ProjectCommands, SaveAsWithADeclinedOverwriteWritesNothingButNamesTheFile) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  const QString path = f.folder.Write("taken.fwf", "keep me");
  // Cancelled: nothing written, no message.
  f.window.mnuSave_Click();
  EXPECT_TRUE(f.Messages().isEmpty());
  f.dialogs.nextSave = path;
  f.prompter.QueueAnswer(MsgResult::No);
  f.window.mnuSave_Click();
  EXPECT_EQ(f.Messages(), QStringList{path + " already exists.  Would you  like to overwrite it?"});
  EXPECT_EQ(testing_support::ReadAll(path), "keep me");
  // Answering No protects the file's content only. The window still takes the chosen path as the
  // project's file and shows its name.
  EXPECT_EQ(f.window.windowTitle(), "Ferrywing - taken");
  EXPECT_EQ(f.window.curFileName(), path);
  // A path that cannot be written is a "Save Error" with the reason.
  f.prompter.Clear();
  // The parent folders do not exist, so the file cannot be created, and the message has to name
  // both the file and the missing folder.
  const QString failing = f.folder.file("no/such/folder/p.fwf");
  f.dialogs.nextSave = failing;
  f.window.mnuSaveAs_Click();
  ASSERT_EQ(f.Messages().size(), 1);
  EXPECT_EQ(f.Messages()[0], "Save Error: " + failing + ": Path not found (" + f.folder.file("no/such/folder") + ")");
  // The next Save As offers the name that worked, not the one that failed.
  f.prompter.Clear();
  f.window.mnuSaveAs_Click();
  ASSERT_TRUE(f.dialogs.lastSave);
  // This path comes from the declined overwrite above, so the failed save in between must not have
  // replaced it.
  EXPECT_EQ(f.dialogs.lastSave->fileName, path);
}

TEST(ProjectCommands, SaveAsGivesATypedNameTheProjectExtension) {
  // The extension is added unless the name already ends in it, in any case. "daily.v2" therefore
  // becomes "daily.v2.fwf", while "daily.FWF" stays as typed. The caption drops only the project
  // extension and keeps ".v2".
  const struct {
    const char* typed;
    const char* written;
    const char* caption;
  } cases[] = {
      {"daily", "daily.fwf", "Ferrywing - daily"},
      {"daily.fwf", "daily.fwf", "Ferrywing - daily"},
      {"daily.v2", "daily.v2.fwf", "Ferrywing - daily.v2"},
      {"daily.FWF", "daily.FWF", "Ferrywing - daily"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    MainWindowFixture f;
    f.window.mnuNewProject_Click();
    f.dialogs.nextSave = f.folder.file(c.typed);
    f.window.mnuSaveAs_Click();
    EXPECT_TRUE(f.Messages().isEmpty());
    EXPECT_TRUE(QFile::exists(f.folder.file(c.written)));
    // Listing the folder shows that exactly one file was written, with nothing left under the
    // typed name. It also compares the spelling, which an existence check would miss on a file
    // system that ignores case.
    EXPECT_EQ(QDir(f.folder.path()).entryList({"daily*"}, QDir::Files), QStringList{c.written});
    EXPECT_EQ(f.window.curFileName(), f.folder.file(c.written));
    EXPECT_EQ(f.window.windowTitle(), c.caption);
  }
}

TEST(ProjectCommands, SaveWritesTheOpenFileWithoutAsking) {
  MainWindowFixture f;
  const QString path = SavedProject(f, "p.fwf");
  f.dialogs.nextSave = path;
  f.prompter.QueueAnswer(MsgResult::Yes);
  // SavedProject wrote the file without telling the window, so Save As is needed to give the
  // window this path. The queued Yes accepts the overwrite.
  f.window.mnuSaveAs_Click();
  Com<fwFTPTransfer>(f.project(), "FTPTransfer1").ftpHost = "other.example.org";
  // Clears the overwrite question, so that the check below counts only what Save itself asks.
  f.prompter.Clear();
  f.window.mnuSave_Click();
  EXPECT_TRUE(f.Messages().isEmpty());
  EXPECT_TRUE(testing_support::ReadAll(path).contains("other.example.org"));
}

TEST(ProjectCommands, ExitAndTheCloseBoxAskNothing) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  f.window.mnuExit_Click();
  EXPECT_EQ(f.ended, 1);
  EXPECT_TRUE(f.app.programEnded);
  // The unsaved project must neither raise a prompt nor make the window refuse to close.
  EXPECT_TRUE(f.window.close());
  EXPECT_TRUE(f.Messages().isEmpty());
  QSettings stored(f.folder.file("settings.ini"), QSettings::IniFormat);
  EXPECT_TRUE(stored.contains("Window/width"));
}

TEST(ProjectCommands, OpenProjectTakesABareNameInTheProgramFolder) {
  MainWindowFixture f;
  SavedProject(f, "bare.fwf");
  f.window.mnuClose_Click();
  f.prompter.Clear();
  // The name has no folder. It has to be found in the fixture's folder, whatever the working
  // directory is, and the full path is what the window keeps.
  f.window.OpenProject("bare.fwf", false, "");
  EXPECT_TRUE(f.Messages().isEmpty());
  EXPECT_EQ(f.window.curFileName(), f.folder.file("bare.fwf"));
  EXPECT_EQ(f.Tabs(), (QStringList{"FileSet1", "FTPTransfer1"}));
  EXPECT_EQ(f.SelectedTab(), "FTPTransfer1");
  EXPECT_EQ(f.ShownChildren().size(), 1);
  EXPECT_EQ(f.window.windowTitle(), "Ferrywing - bare");
}

TEST(ProjectCommands, ProjectFromCommandLineShowsTheLastComponentUntitled) {
  MainWindowFixture f;
  // /FS: makes the file set Scans and /EMAIL: without a name makes EmailTransfer1. The /fs:
  // argument after /EMAIL: makes no component of its own, which is why two tabs are expected and
  // not three.
  f.window.ProjectFromCommandLine(Args({"/FS:Scans", "/file:/data/a.tif", "/EMAIL:", "/fs:Scans,a@b,S,B"}), false, "");
  EXPECT_EQ(f.Tabs(), (QStringList{"Scans", "EmailTransfer1"}));
  EXPECT_EQ(f.SelectedTab(), "EmailTransfer1");
  ASSERT_EQ(f.ShownChildren().size(), 1);
  EXPECT_EQ(f.ShownChildren()[0]->windowTitle(), "EmailTransfer1");
  EXPECT_EQ(f.window.windowTitle(), "Ferrywing - Untitled");
  // The project was built from arguments and has no file, so it counts as unsaved like one made
  // with New Project.
  EXPECT_FALSE(f.window.saved());
  // A second build replaces the editors with the components.
  f.window.ProjectFromCommandLine(Args({"/FS:Other"}), false, "");
  EXPECT_EQ(f.Tabs(), QStringList{"Other"});
  EXPECT_EQ(f.ShownChildren().size(), 1);
}

TEST(ProjectCommands, WithoutComponentsTheComponentCommandsAreOff) {
  MainWindowFixture f;
  // The argument names no component, which gives a project with an empty component list.
  f.window.ProjectFromCommandLine(Args({"/x"}), false, "");
  // Menus and toolbar are switched on by hand, so the disabled states below can only come from the
  // missing component and not from the general switch.
  f.window.SwitchMenus(true);
  f.window.SwitchToolBar(true);
  EXPECT_TRUE(f.Tabs().isEmpty());
  for (const char* item : {"mnuRemoveCom", "mnuRenameCom", "mnuComOptions", "mnuProjOptions"})
    EXPECT_FALSE(f.Enabled(item)) << item;
  for (const char* key : {"rename", "remove", "options"}) EXPECT_FALSE(f.ButtonEnabled(key)) << key;
  // The three index items are set when the Tools menu is about to open, so the signal has to come
  // before they are read.
  emit f.window.Menu("mnuTools")->aboutToShow();
  for (const char* item : {"mnuLoadIdx", "mnuViewIdx", "mnuAddIdx"}) EXPECT_FALSE(f.Enabled(item)) << item;
  // Called all the same, they do nothing.
  f.window.mnuRemoveCom_Click();
  f.window.mnuRenameCom_Click();
  f.window.mnuViewIdx_Click();
  f.window.mnuAddIdx_Click();
  EXPECT_TRUE(f.Messages().isEmpty());
  // Adding a component brings them back.
  f.window.mnuNewFileSet_Click();
  EXPECT_TRUE(f.Enabled("mnuRemoveCom"));
  EXPECT_TRUE(f.ButtonEnabled("options"));
}

TEST(ProjectCommands, ViewIndexInformationOpensTheFileOrNamesTheMissingOne) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  auto& set = Com<fwFileGroup>(f.project(), "FileSet1");
  // A new file set names no index file; the command then opens nothing and reports nothing.
  f.window.mnuViewIdx_Click();
  EXPECT_TRUE(f.started.isEmpty());
  EXPECT_TRUE(f.Messages().isEmpty());
  set.Options.indexFileName = f.folder.file("missing log.idx");
  f.window.mnuViewIdx_Click();
  EXPECT_EQ(f.Messages(), QStringList{"File does not exist: " + f.folder.file("missing log.idx")});
  set.Options.indexFileName = f.folder.Write("index log.idx", "x");
  f.window.mnuViewIdx_Click();
  ASSERT_EQ(f.started.size(), 1);
  // The space in the file name is deliberate for this check: the path has to reach the opener as a
  // single argument and not split in two.
  EXPECT_EQ(f.started[0], (QStringList{"xdg-open", f.folder.file("index log.idx")}));
}

TEST(ProjectCommands, AddFilesFromIndexInformationFillsTheFileSet) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  const QString doc = f.MakeFile("docs/0001.tif");
  // The document's path is the third quoted field of the index line, and it alone must end up in
  // the file set.
  const QString index = f.WriteLines("batch.idx", {"\"A\",\"B\",\"" + doc + "\",\"1\",\"x\""});
  f.dialogs.nextOpen = index;
  f.window.mnuAddIdx_Click();
  EXPECT_EQ(f.dialogs.lastOpen->filter, "Quillmark Index Files (*.idx)|*.idx|All Files (*.*)|*.*");
  EXPECT_EQ(f.dialogs.lastOpen->fileName, "");
  EXPECT_EQ(Com<fwFileGroup>(f.project(), "FileSet1").fileList.Keys(), QStringList{doc});
  auto* editor = dynamic_cast<frmMain*>(f.window.curChild());
  ASSERT_NE(editor, nullptr);
  // The component has the file already; this checks that the editor on screen was refreshed as
  // well.
  EXPECT_EQ(Lines(editor->findChild<QListWidget*>("selFiles")), QStringList{doc});
}

TEST(ProjectCommands, HelpAboutAndTheDialogCommands) {
  MainWindowFixture f;
  f.window.mnuNewProject_Click();
  f.window.mnuNewEmail_Click();
  QString version;
  // Runs while a modal dialog is up, so the version text is copied out here; the dialog pointer is
  // not kept for use after the command returns.
  f.onModal = [&](QDialog& dialog) {
    if (auto* about = dynamic_cast<common::frmAbout*>(&dialog)) version = about->lblVersion()->text();
  };
  f.window.mnuAbout_Click();
  EXPECT_EQ(f.modals, QStringList{"About Ferrywing"});
  EXPECT_EQ(version, "Version 1.0.0");
  f.window.mnuManual_Click();
  f.window.mWebsite_Click();
  EXPECT_EQ(f.opened, (QStringList{f.folder.file("FWManual.pdf"), kWebsiteAddress}));
  f.window.mnuProjOptions_Click();
  f.window.mnuComOptions_Click();
  // Project options ask for no particular tab, hence the empty key. Component options pass the
  // current component, which is the email transfer added last.
  EXPECT_EQ(f.optionsTabs, (QStringList{"", "EmailTransfer1"}));
  f.window.mnuSchedProj_Click();
  EXPECT_EQ(f.schedules, 1);
}

// An opener that gives up, however late, is told with the manual's path.
TEST(ProjectCommands, ManualThatCannotBeOpenedIsNamed) {
  MainWindowFixture f;
  f.openerAnswer = platform::system::kShellNoAssociation;
  f.window.mnuManual_Click();
  // The path follows the reason on a line of its own, so the user can find the manual without a
  // viewer being set up.
  EXPECT_EQ(f.Messages(),
            QStringList{"No default PDF viewer is configured on this machine.\n" + f.folder.file("FWManual.pdf")});
  f.prompter.Clear();
  f.openerAnswer = platform::system::kShellOpenDone;
  f.window.mnuManual_Click();
  f.window.mWebsite_Click();
  // An opener that reports success leaves no message, either for the manual or for the website.
  EXPECT_TRUE(f.prompter.calls().empty());
}

TEST(ProjectCommands, OptionsAndScheduleOpenTheirDialogs) {
  MainWindowFixture f;
  // Puts the real dialogs behind the commands, where the test of the dialog commands above only
  // looked at what the fixture had recorded.
  InstallDialogs(f.window, f.app);
  f.window.mnuNewProject_Click();
  f.window.mnuNewEmail_Click();
  QStringList tabs;
  f.onModal = [&](QDialog& dialog) {
    auto* options = dynamic_cast<frmProjOptions*>(&dialog);
    // Inside the lambda a failed ASSERT leaves only the callback, not the test; the comparison of
    // the collected tabs then fails as well.
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->parentWidget(), &f.window);
    tabs << options->CurrentTabKey();
  };
  f.window.mnuProjOptions_Click();
  f.window.mnuComOptions_Click();
  // The real dialog turns the empty key of the project options into its general tab.
  EXPECT_EQ(tabs, (QStringList{frmProjOptions::kGeneralKey, "EmailTransfer1"}));

  f.window.mnuSchedProj_Click();
  frmSchedule* schedule = nullptr;
  // The schedule dialog is not modal and has no parent, so neither onModal nor the main window's
  // children lead to it. It is looked for among the application's top-level widgets, and only a
  // visible one counts.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* found = dynamic_cast<frmSchedule*>(top); found && found->isVisible()) schedule = found;
  }
  ASSERT_NE(schedule, nullptr);
  EXPECT_EQ(schedule->parentWidget(), nullptr);
  EXPECT_FALSE(schedule->isModal());
  // Without a parent it would not be closed along with the main window, so the test closes it
  // before the next one runs.
  schedule->close();
}

}  // namespace
