// The index commands on the main window: the buttons, the menu entries with
// their shortcuts and the toolbar's Delete and Duplicate over a batch run by
// the Job menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/text_file.h"
#include "platform/imaging/page_document.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/toolbar_commands.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using common::MsgResult;

namespace {

class IndexCommands : public mainwindow_testing::MainWindowTest {
 protected:
  IndexCommands() {
    qm.batch.LoginUserId = "ann";
    SetField(0, "Text");
    SetAttribute(0, Field::FieldName, "Name");
    SetAttribute(0, Field::FieldRequired, "1");
    qm.job.FilenameSeparator = "_";
  }
  QComboBox* Box(int field) const { return w->frmIndex()->cboIndex(field); }
  void Type(int field, const QString& text) {
    Box(field)->setCurrentText(QString());
    QTest::keyClicks(Box(field), text);
  }
  QAction* Action(const QString& name) const { return qobject_cast<QAction*>(Control(name)); }
};

TEST_F(IndexCommands, TheScreenEnablesTheCommandsAndTheButtonSaves) {
  OpenWhitePageBatch();
  for (const char* name : {"mIndexSave", "mIndexAll", "mIndexDelete", "mIndexDuplicate", "cmdSetIndex", "cmdSetAll",
                           "Toolbar1_Delete", "Toolbar1_Duplicate"})
    EXPECT_TRUE(Enabled(name)) << name;
  Type(0, "Ann");
  w->frmIndex()->cmdSetIndex()->click();
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  EXPECT_EQ(Values(0).value(0), "Ann");

  // An empty required box refuses the save and keeps the file.
  Type(0, "");
  Action("mIndexSave")->trigger();
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  EXPECT_EQ(Titles(), QStringList{"Index validation failed"});
}

TEST_F(IndexCommands, ReturnInAFieldBoxSavesAndMovesOn) {
  OpenWhitePageBatch();
  Type(0, "Ann");
  QTest::keyClick(Box(0), Qt::Key_Return);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  EXPECT_EQ(Values(0).value(0), "Ann");
}

TEST_F(IndexCommands, ShiftDelMarksAndShiftInsDuplicates) {
  OpenWhitePageBatch();
  prompter.QueueAnswer(MsgResult::Yes);
  QTest::keyClick(w.get(), Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ((*qm.batch.BatchFiles)[0][BatchFile::Mark], "1");
  EXPECT_TRUE(w->StatusPanel(2).endsWith(" MARKED FOR DELETION"));
  EXPECT_EQ(Titles(), QStringList{"Confirm Delete"});

  // The toolbar's Delete unmarks without a question.
  prompter.Clear();
  w->Toolbar1_ButtonClick(Action(ToolbarButtonName("Delete")));
  EXPECT_EQ((*qm.batch.BatchFiles)[0][BatchFile::Mark], "0");
  EXPECT_TRUE(prompter.calls().empty());

  prompter.QueueInput(QString("2"));
  QTest::keyClick(w.get(), Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(qm.batch.LastFileIndex, 2);
  EXPECT_EQ((*qm.batch.BatchFiles)[2][BatchFile::Name], "a_0002.TIF");
  EXPECT_EQ(w->StatusPanel(2), "File 1 of 3");
  EXPECT_TRUE(w->StatusPanel(1).endsWith(Dir("temp/a_0001.TIF"))) << w->StatusPanel(1).toStdString();
}

// Outside a batch the entries are disabled and their toolbar buttons run
// nothing.
TEST_F(IndexCommands, DisabledEntriesDoNothing) {
  w->SetupJobEndScreen();
  for (const char* key : {"Delete", "Duplicate"}) w->Toolbar1_ButtonClick(Action(ToolbarButtonName(key)));
  EXPECT_TRUE(prompter.calls().empty());
}

}  // namespace

namespace {

// The operator's whole round on the window: each file keyed into its box and
// saved with the button, Yes to the release question, and the released
// batch's index log carries what was keyed.
TEST_F(IndexCommands, KeyedBatchIsReleasedWithTheKeyedValues) {
  InstallRelease(qm);
  qm.job.LoggingEnabled = true;
  OpenWhitePageBatch();
  const QStringList keyed{"Ann", "Bob"};
  for (const QString& value : keyed) {
    Type(0, value);
    if (value == keyed.last()) prompter.QueueAnswer(MsgResult::Yes);
    w->frmIndex()->cmdSetIndex()->click();
  }
  EXPECT_TRUE(Titles().contains("Batch Complete!")) << Texts().join('\n').toStdString();
  EXPECT_TRUE(qm.batch.JobIdle);
  EXPECT_EQ(qm.batch.CurrentFileIndex, -1);
  const QStringList log =
      QString::fromUtf8(common::ReadFileBytes(qm.batch.IndexLogPath)).split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(log.size(), 2) << log.join('\n').toStdString();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(log[i].startsWith("\"" + keyed[i] + "\",")) << log[i].toStdString();
}

}  // namespace

namespace {

// A page marked for deletion and given another mark is saved by Save Index
// with that mark burnt in and without the cross.
TEST_F(IndexCommands, SavedPageKeepsItsMarksButNeverTheCross) {
  OpenWhitePageBatch("800x600");
  const QString page = qm.AsNamed(qm.batch.CurrentFile);
  prompter.QueueAnswer(MsgResult::Yes);
  w->mIndexDelete_Click();
  platform::imaging::PageDocument& document = w->imgEdit()->document();
  ASSERT_TRUE(document.hasGroup("DELETE"));
  document.AddGroup("Note");
  document.SetCurrentGroup("Note");
  platform::imaging::StampStyle style;
  style.pointSize = 40;
  document.SetStampStyle(style);
  document.AddTextStamp(QPoint(20, 20), "NOTE");
  const long long crossBefore = testing_support::MagickBlackPixels(page, 0, 200, 150, 400, 300);

  w->frmIndex()->cmdSetIndex()->click();
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1) << Texts().join('\n').toStdString();
  EXPECT_GT(testing_support::MagickBlackPixels(page, 0, 0, 0, 200, 100), 0);
  EXPECT_EQ(testing_support::MagickBlackPixels(page, 0, 200, 150, 400, 300), crossBefore);
  EXPECT_EQ(crossBefore, 0);
}

}  // namespace
