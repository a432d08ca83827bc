// The page and document commands of the window over batch folders of
// generated pages, and the database branch on a real SQLite record set.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>

#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/mainwindow/index_panel.h"
#include "tests/quillmark/mainwindow/viewer_fixture.h"
#include "tests/support/data_backends.h"

using namespace quillmark;
using mainwindow_testing::ViewerTest;

namespace {

// Drives the window the way a user does, through its buttons and menu items, and then reads the
// file index, page and record that result.
class ViewerNavigation : public ViewerTest {
 protected:
  // Looks the button up in the index panel and requires it to be enabled, since click() on a
  // disabled button does nothing and the test would go on as if the command had run. A failed
  // ASSERT leaves only this helper; the calling test continues.
  void Click(const char* name) {
    auto* button = w->frmIndex()->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
  }
  void Menu(const char* name) {
    auto* item = qobject_cast<QAction*>(Control(QString::fromLatin1(name)));
    ASSERT_NE(item, nullptr) << name;
    ASSERT_TRUE(item->isEnabled()) << name;
    item->trigger();
  }
  // LoadIndex brings up the file at CurrentFileIndex, so a test sets the batch and the index
  // before calling this. PageButtonDisable comes last, to set the buttons for the file just
  // loaded.
  void Start() {
    w->show();
    w->SetupJobInProgressScreen();
    LoadIndex(qm);
    w->PageButtonDisable();
  }
};

TEST_F(ViewerNavigation, CommandsCarryTheirCaptionsTipsAndKeys) {
  struct Case {
    const char* menu;
    const char* caption;
    const char* key;
    const char* button;
    const char* tip;
  };
  // Texts are compared exactly, with & marking the mnemonic letter. A null button means that the
  // command is checked as a menu item only, without a tip.
  const Case cases[] = {
      {"mMoveFirst", "F&irst Page", "F2", "cmdMoveFirst", "First page"},
      {"mPrevious", "&Previous Page", "F4", "cmdMoveBack", "Previous page"},
      {"mNext", "&Next Page", "F5", "cmdMoveNext", "Next page"},
      {"mMoveLast", "&Last Page", "F3", "cmdMoveLast", "Last page"},
      {"mDocFirst", "First &Document", "F6", "cmdDocFirst", "Fist document"},
      {"mDocPrevious", "Pre&vious Document", "F7", "cmdDocPrevious", "Previous document"},
      {"mDocNext", "Ne&xt Document", "F8", "cmdDocNext", "Next document"},
      {"mDocLast", "Last Documen&t", "F9", "cmdDocLast", "Last document"},
      {"mJump", "&Jump to Document", "F11", nullptr, nullptr},
      {"mNextBlank", "Next &Blank Page", "F12", nullptr, nullptr},
      {"mLeft", "Rotate &Left", "Ctrl+L", "cmdRotateLeft", "Rotate the page 90 degrees counterclockwise."},
      {"mRight", "Rotate &Right", "Ctrl+R", "cmdRotateRight", "Rotate the page 90 degrees clockwise"},
      {"mDeskew", "Des&kew Page", "Ctrl+K", nullptr, nullptr},
      {"mDespeckle", "&Despekle Page", "Ctrl+D", nullptr, nullptr},
      {"mPrint", "Pr&int File", "Ctrl+I", nullptr, nullptr},
      {"mProcessPage", "&Process Page", "Ctrl+P", nullptr, nullptr},
      {"mActual", "Actual Si&ze", "Ctrl+A", nullptr, nullptr},
      {"mFull", "&Full Page", "Ctrl+F", nullptr, nullptr},
      {"mWidth", "Page &Width", "Ctrl+W", nullptr, nullptr},
      {"mEnableFieldZoom", "&Enable Field Zooming", "Ctrl+Z", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto* item = qobject_cast<QAction*>(Control(c.menu));
    ASSERT_NE(item, nullptr) << c.menu;
    EXPECT_EQ(item->text(), c.caption);
    EXPECT_EQ(item->shortcut(), QKeySequence(c.key)) << c.menu;
    // An item that has no such property passes too: Qt then returns an invalid QVariant, which
    // converts to false.
    EXPECT_FALSE(item->property("awaitsCommand").toBool()) << c.menu;
    if (c.button) {
      EXPECT_EQ(qobject_cast<QWidget*>(Control(c.button))->toolTip(), c.tip);
    }
  }
  EXPECT_EQ(CaptionOf("cmdImageFile"), "Browse");
  EXPECT_EQ(CaptionOf("cmdImageOpen"), "Open");
}

TEST_F(ViewerNavigation, PageCommandsWalkAThreePageTiffInABatchThatIsNotSplit) {
  MakePage("batch/first.tif");
  MakeMultiPage("batch/three.tif", 3);
  MakePage("batch/last.tif");
  UseBatch({"first.tif", "three.tif", "last.tif"}, {"A", "B", "C"});
  qm.job.SplitMultiPageInput = false;
  // Starting on the middle file leaves a neighbour on each side, so a page command that left the
  // file too early would show in the index.
  qm.batch.CurrentFileIndex = 1;
  Start();
  EXPECT_EQ(w->StatusPanel(3), "Page 1 of 3");
  Click("cmdMoveNext");
  Menu("mNext");
  EXPECT_EQ(view().page(), 3);
  EXPECT_EQ(w->StatusPanel(3), "Page 3 of 3");
  // Page 3 of 3 is the end of the file, so the forward commands are off although last.tif still
  // follows in the batch.
  EXPECT_FALSE(Enabled("cmdMoveNext"));
  EXPECT_FALSE(Enabled("mMoveLast"));
  EXPECT_TRUE(Enabled("cmdMoveFirst"));
  // First Document on page 3 of the file goes to its page 1, not to file 0.
  Click("cmdDocFirst");
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  EXPECT_EQ(view().page(), 1);
  Click("cmdMoveLast");
  EXPECT_EQ(view().page(), 3);
  Click("cmdMoveBack");
  EXPECT_EQ(view().page(), 2);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("batch/three.tif"));
  // A single-page file passes on to the next file, and Next on the last
  // file loads it again.
  qm.batch.CurrentFileIndex = 2;
  // The index was changed by hand, so the file has to be loaded and the buttons set again before
  // Click, which insists on an enabled button.
  LoadIndex(qm);
  w->PageButtonDisable();
  Click("cmdMoveNext");
  EXPECT_EQ(qm.batch.CurrentFileIndex, 2);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir("batch/last.tif"));
  // On a single-page file First Page goes to the first file of the batch, from index 2 straight to
  // 0 and not to its neighbour 1.
  Menu("mMoveFirst");
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
}

TEST_F(ViewerNavigation, DocumentsOfTheSplitBatch) {
  // Neighbouring files with the same value form one document: A is files 0 to 2, B is 3 and 4,
  // file 5 has no value, and C is file 6.
  MakeBatch({"A", "A", "A", "B", "B", "", "C"});
  qm.job.SplitMultiPageInput = true;
  Start();
  // From file 0 the steps go to 3, where B starts, then to 6, passing over the empty file 5. The
  // third step finds no further document and stays on 6.
  for (int expected : {3, 6, 6}) {
    Click("cmdDocNext");
    EXPECT_EQ(qm.batch.CurrentFileIndex, expected);
    EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), Dir(QString("batch/page%1.tif").arg(expected)));
  }
  qm.batch.CurrentFileIndex = 4;
  LoadIndex(qm);
  Menu("mDocPrevious");
  // Going back from file 4, inside B, lands on the last file of A and not on its first. The next
  // step back, from file 2, reaches file 0.
  EXPECT_EQ(qm.batch.CurrentFileIndex, 2);
  Click("cmdDocPrevious");
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  // Not split: one file a step.
  qm.job.SplitMultiPageInput = false;
  Click("cmdDocNext");
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
}

TEST_F(ViewerNavigation, LastDocumentBeforeATrailingFileWithoutValues) {
  // A fills files 0 to 3, B files 4 and 5, and file 6 is empty. The expected landing place is 3,
  // the last file of A.
  MakeBatch({"A", "A", "A", "A", "B", "B", ""});
  Start();
  Click("cmdDocLast");
  EXPECT_EQ(qm.batch.CurrentFileIndex, 3);
}

TEST_F(ViewerNavigation, JumpToFile) {
  MakeBatch({"A", "B", "C"});
  Start();
  struct Case {
    std::optional<QString> answer;
    int expected;
  };
  // Answers count from 1 while the index counts from 0, so "3" leads to index 2. Zero, negative,
  // fractional, non-numeric and too large answers, and a cancel, leave the index at 1.
  for (const Case& c : {Case{"0", 1}, Case{"-1", 1}, Case{"2.5", 1}, Case{"abc", 1}, Case{"4", 1}, Case{"3", 2},
                        Case{std::nullopt, 1}}) {
    // Each case starts from file 1 again, so a jump made by one answer cannot carry over into the
    // next.
    qm.batch.CurrentFileIndex = 1;
    LoadIndex(qm);
    prompter.QueueInput(c.answer);
    Menu("mJump");
    EXPECT_EQ(qm.batch.CurrentFileIndex, c.expected) << c.answer.value_or("(cancel)").toStdString();
  }
}

TEST_F(ViewerNavigation, NextBlankPage) {
  MakeBatch({"A", "", "B", "C"});
  // Field 0 is made required here, and file 1 is the one file that leaves it empty.
  qm.FieldDefs[0][Field::FieldRequired] = "True";
  Start();
  Menu("mNextBlank");
  EXPECT_EQ(qm.batch.CurrentFileIndex, 1);
  Menu("mNextBlank");  // no blank after it: the last file
  EXPECT_EQ(qm.batch.CurrentFileIndex, 3);
}

TEST_F(ViewerNavigation, DatabaseBranchMovesTheRecordSet) {
  auto backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
  ASSERT_TRUE(backend);
  platform::data::Connection connection;
  connection.Open(backend->ConnectionString());
  connection.Execute("CREATE TABLE images (id INTEGER PRIMARY KEY, path VARCHAR(200))");
  for (int i = 1; i <= 8; ++i) connection.Execute("INSERT INTO images (id, path) VALUES (?, ?)", {i, "p"});
  // Data1 holds the rows, so every move raises MoveComplete.
  DataControl& data = qm.Data1();
  std::vector<MoveReason> moves;
  data.MoveComplete = [&moves](MoveReason reason) { moves.push_back(reason); };
  // Rows are ordered by id and ids run from 1 to 8, so an id is also the record's position and can
  // be compared with the number given to Jump.
  data.Open(backend->ConnectionString(), "SELECT id, path FROM images ORDER BY id", {}, DataControlOptions{0, true});
  data.Visible = data.Enabled = true;
  qm.job.DbMode = "Update";
  w->show();
  w->SetupJobEndScreen();
  const auto id = [&data] { return data.CurrentValue("id").toInt(); };
  // Drops the moves raised while opening the record set and setting up the screen, so the count at
  // the end covers the commands alone.
  moves.clear();

  // The handlers are called directly, not through Click or Menu, so a command at either end of the
  // record set runs whether or not its control is enabled.
  w->cmdDocLast_Click();
  EXPECT_EQ(id(), 8);
  w->cmdDocNext_Click();  // the button on the last record
  EXPECT_EQ(id(), 8);
  w->mDocNext_Click();  // and F8's menu item
  EXPECT_EQ(id(), 8);
  w->mDocFirst_Click();
  w->mDocPrevious_Click();
  EXPECT_EQ(id(), 1);
  // Six steps take the record from 1 to 7, short of the end, so each one changes the row and
  // counts as a move.
  for (int i = 1; i < 7; ++i) w->cmdDocNext_Click();
  ASSERT_EQ(id(), 7);
  prompter.QueueInput("3");
  w->mJump_Click();
  EXPECT_EQ(id(), 3);
  // One for each command that changed the row: Last, First, six Nexts, Jump.
  EXPECT_EQ(moves.size(), 9u);
  EXPECT_EQ(moves.back(), MoveReason::Move);
}

}  // namespace
