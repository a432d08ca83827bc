// New, Open, Save, Save As and Close: the save question, the file dialogs,
// and the sheet that stays open when a command does not complete.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include "common/widgets/qt_file_dialogs.h"
#include "frontleaf/engine/sheet_file.h"
#include "tests/frontleaf/window_fixture.h"

namespace {

using common::MsgResult;
using frontleaf_test::WindowTest;

// Messages are compared whole, so this must match the window's wording to the letter.
const QString kSaveQuestion = "A cover sheet is currently open, do you want to save it before opening a new file?";
// The two spaces after the first sentence are part of the expected text.
const QString kReplace = "The specified file exists.  Do you want to replace it?";

class SheetCommands : public WindowTest {};

TEST_F(SheetCommands, NewBeginsAnEmptySheetInDesignMode) {
  ASSERT_TRUE(window->menuNew_Click());
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_EQ(window->windowTitle(), "Frontleaf - Untitled - Design Mode");
  // An unnamed sheet is "Untitled" in the caption but "temp" in the state; the tests below read
  // "temp" as the sign that no file name was taken.
  EXPECT_EQ(state.openFileName, "temp");
  EXPECT_EQ(window->csTitle()->text(), "New Cover Sheet Title");
  EXPECT_EQ(state.frmCoverSheet->getTitle(), "New Cover Sheet Title");
  EXPECT_TRUE(window->ToolButton("save")->isEnabled());
  // Asked even though nothing changed; Cancel keeps the sheet.
  prompter.QueueAnswer(MsgResult::Cancel);
  EXPECT_FALSE(window->menuNew_Click());
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{kSaveQuestion});
}

TEST_F(SheetCommands, SaveOfUnnamedSheetAsksOnceThenWritesTheSameFile) {
  window->menuNew_Click();
  const QString path = dir.file("Q3.flf");
  dialogs.nextSave = path;
  ASSERT_TRUE(window->menuSave_Click());
  EXPECT_EQ(dialogs.lastSave->filter, "Frontleaf Files (*.flf)|*.flf|All Files (*.*)|*.*");
  EXPECT_EQ(state.openFileName, path);
  EXPECT_EQ(window->windowTitle(), "Frontleaf - Q3 - Design Mode");
  window->csTitle()->setText("Second");
  // Cleared so that a value found after the next save could only come from a second dialog.
  dialogs.lastSave.reset();
  ASSERT_TRUE(window->menuSave_Click());
  EXPECT_FALSE(dialogs.lastSave.has_value());
  // Reading the file back shows that the second save wrote the changed title to the path chosen
  // the first time.
  EXPECT_EQ(frontleaf::ReadSheetFile(path, prompter).title, "Second");
}

TEST_F(SheetCommands, ReplaceAnsweredNoWritesNothingAndKeepsTheSheetUnnamed) {
  window->menuNew_Click();
  const QString path = dir.Write("old.flf", "keep");
  dialogs.nextSave = path;
  // The scripted dialog returns a file that already exists, so the window puts its own question;
  // No must make the whole save fail and leave the bytes on disk untouched.
  prompter.QueueAnswer(MsgResult::No);
  EXPECT_FALSE(window->menuSave_Click());
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{kReplace});
  EXPECT_EQ(testing_support::ReadAll(path), "keep");
  EXPECT_EQ(state.openFileName, "temp");
}

TEST_F(SheetCommands, YesThenCancelledSaveDialogKeepsTheOpenSheet) {
  window->menuNew_Click();
  window->csTitle()->setText("Unsaved work");
  // Yes leads to a save, and an unnamed sheet needs the dialog for that. Its cancel has to stop
  // the New as well, or the unsaved title would be lost; Close below follows the same rule.
  prompter.QueueAnswer(MsgResult::Yes);  // dialogs.nextSave empty: the Save dialog is cancelled
  EXPECT_FALSE(window->menuNew_Click());
  EXPECT_EQ(state.frmCoverSheet->getTitle(), "Unsaved work");
  prompter.QueueAnswer(MsgResult::Yes);
  EXPECT_FALSE(window->menuClose_Click());
  EXPECT_TRUE(state.sheetOpen);
}

TEST_F(SheetCommands, UnwritableSheetIsReportedAndKeepsItsName) {
  window->menuNew_Click();
  // The parent folders do not exist, so the write fails after a name has been chosen. The name may
  // be taken over only once the file is written.
  dialogs.nextSave = dir.file("missing/folder/a.flf");
  EXPECT_FALSE(window->menuSaveAs_Click());
  // Stops the test here if there is no message, since the next lines index the first one.
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("The cover sheet could not be saved.\r\n\r\nError No."));
  EXPECT_EQ(prompter.calls()[0].message.title, "Save Error");
  EXPECT_EQ(state.openFileName, "temp");
  EXPECT_EQ(window->windowTitle(), "Frontleaf - Untitled - Design Mode");
}

TEST_F(SheetCommands, CancelledOrFailedOpenKeepsTheCurrentSheet) {
  // The second argument picks the mode the sheet opens in: 1 gives User Mode here, 0 gives Design
  // Mode in the Save As test.
  const QString good = SheetFile("good.flf", 1, "Good", {"1,Name,Ann,,1,0"});
  dialogs.nextOpen = good;
  ASSERT_TRUE(window->menuOpen_Click());
  EXPECT_EQ(dialogs.lastOpen->filter, "Frontleaf Files (*.flf)|*.flf|All Files (*.*)|*.*");
  EXPECT_EQ(window->windowTitle(), "Frontleaf - good - User Mode");

  prompter.QueueAnswer(MsgResult::No);  // dialog cancelled
  // The answer set for the first open is used up, so after the No to the save question the dialog
  // returns nothing.
  EXPECT_FALSE(window->menuOpen_Click());
  prompter.QueueAnswer(MsgResult::No);
  dialogs.nextOpen = dir.Write("bad.flf", "x\r\n");
  EXPECT_FALSE(window->menuOpen_Click());
  // The log also holds the save question of both attempts, so the load error is the last entry,
  // not the only one.
  EXPECT_TRUE(prompter.MessageTexts().back().startsWith("There was an error loading your cover sheet:"));

  // Name, caption, title, page and field value are all checked, because a failed load must not
  // leave the old sheet partly replaced.
  EXPECT_EQ(state.openFileName, good);
  EXPECT_EQ(window->windowTitle(), "Frontleaf - good - User Mode");
  EXPECT_EQ(state.frmCoverSheet->getTitle(), "Good");
  // isVisibleTo asks whether the page would show if the window did, so the result does not depend
  // on the window itself being on screen.
  EXPECT_TRUE(window->pageWindow()->isVisibleTo(window.get()));
  EXPECT_EQ(window->Sheet()->GetNodeFI(0).value, "Ann");
}

TEST_F(SheetCommands, SaveAsRenamesAndOpenedSheetSavesToItsFile) {
  const QString path = SheetFile("s.flf", 0, "T", {"1,Name,Ann,,1,0"});
  window->OpenFile(path, "s.flf");
  window->menuSave_Click();
  // Saving over the sheet's own file needs neither the dialog nor the replace question.
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_EQ(frontleaf::ReadSheetFile(path, prompter).sheet.CountFillIns(), 1);

  const QString copy = dir.file("copy.flf");
  dialogs.nextSave = copy;
  ASSERT_TRUE(window->menuSaveAs_Click());
  EXPECT_EQ(state.openFileName, copy);
  // The state keeps the full path and the bare name with its suffix; the caption drops the suffix.
  EXPECT_EQ(state.fileTitle, "copy.flf");
  EXPECT_EQ(window->windowTitle(), "Frontleaf - copy - Design Mode");
  EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST_F(SheetCommands, CloseReturnsToNoSheet) {
  window->menuNew_Click();
  prompter.QueueAnswer(MsgResult::No);
  ASSERT_TRUE(window->menuClose_Click());
  EXPECT_EQ(window->windowTitle(), "Frontleaf");
  EXPECT_TRUE(state.openFileName.isEmpty());
  EXPECT_TRUE(state.fileTitle.isEmpty());
  EXPECT_FALSE(state.sheetOpen);
  EXPECT_FALSE(window->sideBar()->isVisibleTo(window.get()));
  EXPECT_FALSE(window->ToolButton("save")->isEnabled());
  // Nothing open: no question.
  EXPECT_TRUE(window->menuNew_Click());
  // The one message is the save question from Close; the New after it added none.
  EXPECT_EQ(prompter.MessageTexts().size(), 1u);
}

TEST_F(SheetCommands, DatabaseAndInsertEntriesFollowTheSheetAndMode) {
  window->menuNew_Click();
  window->UpdateMenus();
  EXPECT_TRUE(window->MenuEntry("menuOpenDB_Click")->isEnabled());
  EXPECT_TRUE(window->MenuEntry("menuSaveToDB_Click")->isEnabled());
  // text() returns the ampersand too, which Qt uses to mark the shortcut letter.
  EXPECT_EQ(window->MenuEntry("menuSaveToDB_Click")->text(), "Save As to &Database");
  EXPECT_EQ(window->MenuEntry("menuSaveToDB_Click")->shortcut(), QKeySequence("Ctrl+D"));
  for (const char* entry : {"menuNewField_Click", "menuNewLabel_Click", "menuNewBC_Click"})
    EXPECT_TRUE(window->MenuEntry(entry)->isEnabled()) << entry;
  EXPECT_TRUE(window->ToolButton("label")->isEnabled());
  window->menuUserMode_Click();
  window->UpdateMenus();
  for (const char* entry : {"menuNewField_Click", "menuNewLabel_Click", "menuNewBC_Click"})
    EXPECT_FALSE(window->MenuEntry(entry)->isEnabled()) << entry;
  EXPECT_FALSE(window->ToolButton("barcode")->isEnabled());
  EXPECT_EQ(state.fromDatabase, 0);
}

TEST_F(SheetCommands, InsertWithoutSheetAsksForOne) {
  window->menuNewField_Click();
  EXPECT_EQ(prompter.MessageTexts(),
            std::vector<QString>{"Please load an existing cover sheet or open a new one before inserting new fields."});
}

TEST_F(SheetCommands, TypedNameGetsTheSuffixAndTheCaptionAndFileAgree) {
  window->menuNew_Click();
  dialogs.nextSave = dir.file("Batch 7");
  ASSERT_TRUE(window->menuSaveAs_Click());
  EXPECT_FALSE(dialogs.lastSave->confirmOverwrite);
  EXPECT_EQ(dialogs.lastSave->defaultSuffix, "flf");
  // The caption reads "Batch 7" with or without the suffix, so the stored path and the files on
  // disk are what show that it was added.
  EXPECT_EQ(state.openFileName, dir.file("Batch 7.flf"));
  EXPECT_TRUE(QFileInfo::exists(dir.file("Batch 7.flf")));
  EXPECT_FALSE(QFileInfo::exists(dir.file("Batch 7")));
  EXPECT_EQ(window->windowTitle(), "Frontleaf - Batch 7 - Design Mode");
  // A name with a suffix of its own keeps it.
  dialogs.nextSave = dir.file("sheet.txt");
  ASSERT_TRUE(window->menuSaveAs_Click());
  EXPECT_TRUE(QFileInfo::exists(dir.file("sheet.txt")));
}

// The real Save dialog over an existing file: the dialog itself does not ask,
// so the user sees only the window's question, once.
TEST_F(SheetCommands, SaveOverAnExistingFileAsksOnlyTheWindowsQuestion) {
  window->menuNew_Click();
  dir.Write("old.flf", "keep");
  common::QtFileDialogs qtDialogs;
  // Starts as true so that the check at the end fails if the timer's code never reaches the
  // dialog.
  bool dialogAsks = true;
  QString suffix;
  // Queued beforehand because the real dialog blocks its caller; the timer fires inside the
  // dialog's own event loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialogAsks = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    suffix = dialog->defaultSuffix();
    if (dialogAsks) {
      dialog->reject();  // its own box would wait for an answer
      return;
    }
    dialog->setDirectory(dir.path());
    // Chosen without a suffix: "old" has to come back as "old.flf", the file that exists.
    dialog->selectFile(dir.file("old"));
    // QFileDialog declares accept() protected while QDialog has it public; the call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  // The window's own request (its scripted dialog is cancelled), put to
  // the real dialog.
  EXPECT_FALSE(window->menuSaveAs_Click());
  ASSERT_TRUE(dialogs.lastSave.has_value());
  // Does not return until the timer's code has accepted or rejected the dialog.
  const auto chosen = qtDialogs.GetSaveFileName(*dialogs.lastSave);
  EXPECT_FALSE(dialogAsks);
  EXPECT_EQ(suffix, "flf");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, dir.file("old.flf"));
}

}  // namespace
