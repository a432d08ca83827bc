// The idle, preparation and indexing screens of the main window, checked by
// object name, and the field boxes' states they leave in the panel's model.
#include <gtest/gtest.h>

#include <QAction>

#include "quillmark/mainwindow/screen_modes.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"

using namespace quillmark;

namespace {

// Each test sets job, batch and field settings in qm, calls one of the window's screen methods,
// and then reads controls back by object name and the field boxes through the panel's model. The
// constructor gives the batch one row with a value for each of the five fields, so a test that
// sets no values starts with a filled first file. SetupJobEndScreen sets the idle screen,
// SetupJobInProgressScreen the indexing screen, and DisableJobMenus with EnableJobMenus bracket
// the preparation. The last tests check action captions and shortcuts and the question about
// unsaved settings.
class ScreenModes : public mainwindow_testing::MainWindowTest {
 protected:
  ScreenModes() { qm.batch.IndexValues = IndexValueList{IndexRow(QStringList{"v1", "v2", "v3", "v4", "v5"})}; }
  // Returns a reference into the panel's model, so a read after a screen call gets the new state.
  // Tests that need to put text into a box first write through qm.panel.box.
  const FieldBox& Box(int field) const { return qm.panel.box(field); }
};

// The idle screen without database mode must disable all of these. Several of them, such as mUndo,
// mRescan and mJump, are checked again as enabled on the indexing screen.
const QStringList kPageCommands = {
    "mIndexDuplicate", "mIndexDelete",   "mUndo",          "mDespeckle",  "mDeskew",   "mRescan",      "mJump",
    "mNextBlank",      "mPrint",         "mEMail",         "mIndexAll",   "cmdSetAll", "mProcessPage", "cmdRotateLeft",
    "mLeft",           "cmdRotateRight", "mRight",         "cmdMoveNext", "mNext",     "cmdMoveBack",  "mPrevious",
    "cmdMoveFirst",    "mMoveFirst",     "cmdMoveLast",    "mMoveLast",   "mDocFirst", "cmdDocFirst",  "mDocNext",
    "cmdDocNext",      "mDocPrevious",   "cmdDocPrevious", "mDocLast",    "cmdDocLast"};
// These are toolbar keys and not object names, so they go through ToolbarButtonName before a
// lookup. The screens show or hide these buttons, where the page commands are enabled or disabled.
const QStringList kEditButtons = {"Rescan", "Duplicate", "Delete", "Undo", "Deskew", "Despeckle"};

TEST_F(ScreenModes, EveryControlTheScreensNameIsInTheWindow) {
  // The change lists are built from qm, so they are gathered once with the database off and once
  // in Retrieve mode. A name that only one of the modes uses is then still looked up.
  for (const bool database : {false, true}) {
    qm.job.DbMode = database ? "Retrieve" : "Disabled";
    ControlChanges all = JobMenuChanges(true);
    for (const ControlChanges& more : {IdleScreenChanges(qm), IndexingScreenChanges(qm), SendOptionChanges(qm)})
      all.insert(all.end(), more.begin(), more.end());
    for (const ControlChange& change : all) {
      if (change.name == "Data1" || change.name == "cboAndOr") continue;  // the database panel comes later
      // A missing control does not stop the loop, so one run reports every name that is absent.
      EXPECT_NE(Control(change.name), nullptr) << change.name.toStdString();
    }
  }
}

TEST_F(ScreenModes, IdleBatchWithoutPreIndexingEmptiesAndLocksEveryBox) {
  // The field has a template and its box has typed text, so an empty box afterwards proves that
  // neither of the two is shown.
  SetField(0, "Text", "tmpl");
  qm.panel.box(0).text = "typed";
  w->SetupJobEndScreen();
  for (int field = 0; field <= 4; ++field) {
    EXPECT_FALSE(Box(field).enabled) << field;
    EXPECT_EQ(Box(field).text, "") << field;
  }
  EXPECT_EQ(CaptionOf("cmdSetIndex"), "Save Index");
  EXPECT_FALSE(ScreenEnabled("cmdSetIndex"));
  EXPECT_EQ(CaptionOf("cmdSetAll"), "Save All");
  EXPECT_FALSE(ScreenEnabled("mIndexSave"));
  for (const QString& name : kPageCommands) EXPECT_FALSE(ScreenEnabled(name)) << name.toStdString();
  // Print and E-Mail are added here because kEditButtons leaves them out: on the indexing screen
  // they depend on EnableFileSending, while the edit buttons do not.
  for (const QString& key : kEditButtons + QStringList{"Print", "E-Mail"})
    EXPECT_FALSE(Shown(ToolbarButtonName(key))) << key.toStdString();
  EXPECT_FALSE(Shown("imgEdit"));
  // The image file controls are open while idle and locked while indexing without a database, so
  // the two screens must set them in opposite ways.
  for (const char* name : {"txtImageFile", "cmdImageFile", "cmdImageOpen", "frmMouse"})
    EXPECT_TRUE(ScreenEnabled(name)) << name;
}

TEST_F(ScreenModes, IdlePreIndexedBatchShowsTemplatesAndSaveAndRun) {
  qm.job.PreIndexBatch = true;
  SetField(0, "Fixed", "ACME");
  SetField(1, "Barcode");
  SetField(2, "OCR");
  SetField(3, "Text");
  SetField(4, "Autonumber", "");
  // Each box gets its own text to show which ones the screen overwrites. Fixed replaces "kept0"
  // with its template "ACME" and Autonumber replaces "kept4" with its empty template, while
  // Barcode, OCR and Text keep "kept1" to "kept3". Only the Text box is left open for typing.
  for (int field = 0; field <= 4; ++field) qm.panel.box(field).text = QString("kept%1").arg(field);

  w->SetupJobEndScreen();

  // In a Qt caption a double ampersand stands for one literal ampersand, so the button reads "Save
  // & Run". A single one would mark a shortcut letter instead.
  EXPECT_EQ(CaptionOf("cmdSetIndex"), "Save && Run");
  EXPECT_TRUE(ScreenEnabled("cmdSetIndex"));
  EXPECT_EQ(Box(0).text, "ACME");
  EXPECT_FALSE(Box(0).enabled);
  EXPECT_EQ(Box(1).text, "kept1");
  EXPECT_FALSE(Box(1).enabled);
  EXPECT_EQ(Box(2).text, "kept2");
  EXPECT_FALSE(Box(2).enabled);
  EXPECT_EQ(Box(3).text, "kept3");
  EXPECT_TRUE(Box(3).enabled);
  EXPECT_EQ(Box(4).text, "");
  EXPECT_FALSE(Box(4).enabled);
}

TEST_F(ScreenModes, IdleDatabaseModeSearchesAndClears) {
  // In Update mode the idle boxes hold search terms, so the typed "search" has to survive and its
  // box stays open. Without a database the same call empties and locks the boxes.
  qm.job.DbMode = "Update";
  qm.panel.box(2).text = "search";
  w->SetupJobEndScreen();
  EXPECT_EQ(CaptionOf("cmdSetIndex"), "Search");
  EXPECT_TRUE(ScreenEnabled("cmdSetIndex"));
  EXPECT_EQ(CaptionOf("cmdSetAll"), "Clear");
  EXPECT_TRUE(ScreenEnabled("mIndexSave"));
  EXPECT_TRUE(Box(2).enabled);
  EXPECT_EQ(Box(2).text, "search");
}

TEST_F(ScreenModes, IndexingBatchBoxesFollowTheirTypes) {
  // The template TODAY becomes the date of the batch's start, with the time dropped: 9:00 on 7
  // March 2026 gives "2026-03-07". The match is case-sensitive, so the template "today" in the
  // next field is shown as it stands.
  qm.batch.BatchStartTime = QDateTime(QDate(2026, 3, 7), QTime(9, 0));
  SetField(0, "Date", "TODAY");
  SetField(1, "Date", "today");
  SetField(2, "Text", "tmpl");
  SetField(3, "Autonumber");
  SetField(4, "Filename");
  // Only field 3 has a stored value, so every other box must be filled from elsewhere: the dates
  // and the text from their templates, and the file name from what the box already holds. The
  // number keeps its leading zeros because it is handled as text.
  qm.batch.IndexValues = IndexValueList{IndexRow(QStringList{"", "", "", "0042", ""})};
  qm.panel.box(4).text = "page.tif";

  w->SetupJobInProgressScreen();

  EXPECT_EQ(Box(0).text, "2026-03-07");
  EXPECT_TRUE(Box(0).enabled);
  EXPECT_EQ(Box(1).text, "today");
  EXPECT_EQ(Box(2).text, "tmpl");  // no value on the first file: its template
  EXPECT_TRUE(Box(2).enabled);
  EXPECT_EQ(Box(3).text, "0042");
  EXPECT_FALSE(Box(3).enabled);
  EXPECT_EQ(Box(4).text, "page.tif");
  EXPECT_FALSE(Box(4).enabled);
  EXPECT_EQ(CaptionOf("cmdSetIndex"), "Save Index");
  EXPECT_TRUE(ScreenEnabled("cmdSetIndex"));
  for (const char* name : {"mIndexSave", "mProcessPage", "mIndexAll", "mRescan", "mUndo", "cmdSetAll", "mDocNext",
                           "cmdDocNext", "mJump", "cmdImageOpen", "frmMouse"})
    EXPECT_TRUE(ScreenEnabled(name)) << name;
  for (const QString& key : kEditButtons) EXPECT_TRUE(Shown(ToolbarButtonName(key))) << key.toStdString();
  EXPECT_FALSE(ScreenEnabled("txtImageFile"));
  EXPECT_FALSE(ScreenEnabled("cmdImageFile"));
}

TEST_F(ScreenModes, IndexingTextFieldWithNeitherValueNorTemplateIsEmpty) {
  SetField(0, "Text");
  qm.batch.IndexValues = IndexValueList{IndexRow(QStringList{"", "", "", "", ""})};
  // This text must be cleared and not kept, or saving the file would store a value that was never
  // entered for it.
  qm.panel.box(0).text = "stale";
  w->SetupJobInProgressScreen();
  EXPECT_EQ(Box(0).text, "");
}

TEST_F(ScreenModes, RetrieveLocksEveryBoxAndSearch) {
  qm.job.DbMode = "Retrieve";
  w->SetupJobEndScreen();
  // The indexing screen is set up on top of the idle one, so the checks below see what the second
  // call leaves behind.
  w->SetupJobInProgressScreen();
  for (int field = 0; field <= 4; ++field) EXPECT_FALSE(Box(field).enabled) << field;
  EXPECT_EQ(CaptionOf("cmdSetIndex"), "Search");
  EXPECT_FALSE(ScreenEnabled("cmdSetIndex"));
  EXPECT_FALSE(ScreenEnabled("mIndexSave"));
  EXPECT_FALSE(ScreenEnabled("mIndexAll"));
  for (const QString& key : kEditButtons) EXPECT_FALSE(Shown(ToolbarButtonName(key))) << key.toStdString();
}

TEST_F(ScreenModes, UpdateEditsOnlyEditableColumnsAndTheImageFile) {
  qm.job.DbMode = "Update";
  // Only the exact text "1" makes a column editable. Field 1 opens, while field 2 with "True" and
  // field 0 without the attribute stay locked.
  SetAttribute(1, Field::FieldDbEditable, "1");
  SetAttribute(2, Field::FieldDbEditable, "True");
  w->SetupJobInProgressScreen();
  EXPECT_FALSE(Box(0).enabled);
  EXPECT_TRUE(Box(1).enabled);
  EXPECT_FALSE(Box(2).enabled);
  EXPECT_TRUE(ScreenEnabled("txtImageFile"));
  EXPECT_TRUE(ScreenEnabled("cmdImageFile"));
}

TEST_F(ScreenModes, SendingOffHidesPrintAndEMailFromTheFirstBatchOn) {
  qm.program.EnableFileSending = false;
  w->SetupJobInProgressScreen();
  for (const char* name :
       {"mPrint", "mShowPrintSettings", "mEMail", "mShowEMailSettings", "mProcessSep1", "cmdImageOpen"})
    EXPECT_FALSE(Shown(name)) << name;
  EXPECT_FALSE(Shown(ToolbarButtonName("Print")));
  EXPECT_FALSE(Shown(ToolbarButtonName("E-Mail")));
  // The same window is set up a second time with sending on. The controls hidden before must come
  // back, so the screen has to write both states and not just hide.
  qm.program.EnableFileSending = true;
  w->SetupJobInProgressScreen();
  EXPECT_TRUE(Shown("mEMail"));
  EXPECT_TRUE(Shown(ToolbarButtonName("Print")));
}

TEST_F(ScreenModes, PreparationLocksMenusToolbarAndPanel) {
  // The progress controls are put up before the lock. DisableJobMenus must leave the bar and the
  // cancel button on screen, and EnableJobMenus must take them away together with the caption.
  w->SetProgressVisible(true);
  w->SetCancelBatchVisible(true);
  w->SetProgressCaption("Reading", true);
  w->DisableJobMenus();
  for (const char* name : {"Toolbar1", "mFile", "mView", "mScan", "mIndex", "mProcess", "mNavigate", "mHelp", "mSave",
                           "mOptions", "mGo", "mSchedule", "frmIndex"})
    EXPECT_FALSE(ScreenEnabled(name)) << name;
  EXPECT_TRUE(Shown("ProgressBar1"));
  EXPECT_TRUE(Shown("cmdCancelBatch"));

  w->EnableJobMenus();
  for (const char* name : {"Toolbar1", "mFile", "mHelp", "mSave", "mGo", "frmIndex"})
    EXPECT_TRUE(ScreenEnabled(name)) << name;
  for (const char* name : {"ProgressBar1", "cmdCancelBatch", "lblProgress"}) EXPECT_FALSE(Shown(name)) << name;
}

TEST_F(ScreenModes, EveryCommandIsEnabledAsTheScreenWants) {
  w->SetupJobInProgressScreen();
  for (const char* name : {"mUndo", "mRescan"}) {
    EXPECT_TRUE(ScreenEnabled(name)) << name;
    EXPECT_TRUE(Enabled(name)) << name;
  }
  for (const char* name : {"mIndexSave", "mIndexAll", "cmdSetAll", "cmdSetIndex"}) EXPECT_TRUE(Enabled(name)) << name;
  for (const char* name : {"mNew", "mOpen", "mSave", "mOptions", "mGo", "mEnd", "mQuit", "mSchedule"})
    EXPECT_TRUE(Enabled(name)) << name;
  for (const char* name : {"mAbout", "mViewInputFolder", "mEMail", "Toolbar1_E-Mail", "mBurnCD"})
    EXPECT_TRUE(Enabled(name)) << name;
  for (const char* name : {"mAcquire", "mSelect", "Toolbar1_Undo"}) EXPECT_TRUE(Enabled(name)) << name;
  // A property that was never set reads as an invalid QVariant, whose toBool is false. An action
  // therefore passes when it was never marked as well as when its mark was cleared.
  for (QAction* action : w->findChildren<QAction*>())
    EXPECT_FALSE(action->property("awaitsCommand").toBool()) << action->objectName().toStdString();
}

TEST_F(ScreenModes, JobMenuCaptionsAndShortcuts) {
  const struct {
    const char* name;
    const char* caption;
    const char* shortcut;
  } entries[] = {{"mNew", "&New Job Configuration", "Ctrl+N"},
                 {"mOpen", "&Open Job Configuration", "Ctrl+O"},
                 {"mSave", "&Save Job Configuration", "Ctrl+S"},
                 {"mOptions", "&Job Configuration Options", "Ctrl+J"},
                 {"mGo", "&Run Job", "Ctrl+G"},
                 {"mEnd", "&End Job", "Ctrl+E"},
                 {"mQuit", "E&xit", ""},
                 {"mNext", "&Next Page", "F5"},
                 {"mIndexDelete", "&Mark/Unmark for Deletion", "Shift+Del"}};
  for (const auto& e : entries) {
    auto* action = qobject_cast<QAction*>(Control(e.name));
    // The cast gives null both for a missing name and for an object that is not a QAction, so the
    // test stops here before the pointer is used.
    ASSERT_NE(action, nullptr) << e.name;
    EXPECT_EQ(action->text(), e.caption);
    // QKeySequence::toString uses the portable format by default, so these texts do not depend on
    // the system's language. An empty text, as for mQuit, means that there is no shortcut.
    EXPECT_EQ(action->shortcut().toString(), e.shortcut) << e.name;
  }
  EXPECT_EQ(CaptionOf("mFile"), "&Job");
  EXPECT_FALSE(Shown("mDuplex"));
}

TEST_F(ScreenModes, UnsavedSettingsQuestionCancelsOnNo) {
  // A return of true means that the caller should cancel. With nothing changed the answer is false
  // and no question is asked.
  EXPECT_FALSE(CheckSettingsCancel(qm));
  EXPECT_TRUE(prompter.calls().empty());
  qm.batch.SettingsChanged = true;
  prompter.QueueAnswer(common::MsgResult::No);
  EXPECT_TRUE(CheckSettingsCancel(qm));
  // SettingsChanged is not set again, yet the question comes a second time: answering No leaves
  // the flag as it was.
  prompter.QueueAnswer(common::MsgResult::Yes);
  EXPECT_FALSE(CheckSettingsCancel(qm));
  EXPECT_EQ(Titles(), QStringList({"Job Settings Not Saved", "Job Settings Not Saved"}));
}

}  // namespace
