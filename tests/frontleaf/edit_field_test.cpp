/*
 * Tests the dialog that edits one field, mostly by building editFrm directly on a fieldInfo and
 * working its controls without showing it. Scripted prompters and file dialogs stand in for the
 * user, so nothing blocks. The dialog reads the node when it is built and writes back only on OK,
 * so each test compares the node or the boxes before and after. The last test goes through the
 * main window instead, from the list entry to the bar code read back from the printed PDF.
 */
#include "frontleaf/windows/edit_field_dialog.h"

#include <QApplication>
#include <QTimer>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "tests/frontleaf/dialog_driving.h"
#include "tests/frontleaf/window_fixture.h"

namespace {

using frontleaf::editFrm;
using frontleaf::fieldInfo;

// What a field kind must show: the index of its one visible frame, and whether the two check boxes
// appear.
struct FrameCase {
  int type;
  int frame;
  bool cycle;
  bool displayName;
};

TEST(EditField, EachKindShowsItsFrameBoxesAndHeight) {
  // Kind 7 is none of the known kinds and falls back to frame 0 with no check boxes.
  const FrameCase cases[] = {{0, 0, false, false}, {11, 0, false, false}, {1, 1, false, false}, {10, 1, false, true},
                             {2, 2, true, false},  {3, 2, false, false},  {12, 2, false, true}, {13, 2, true, true},
                             {4, 3, false, false}, {5, 3, true, false},   {14, 3, false, true}, {15, 3, true, true},
                             {7, 0, false, false}};
  const int heights[] = {15, 420, 420, 1095};
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.type);
    fieldInfo node(prompter);
    node.FieldType = c.type;
    node.Name = "F";
    node.ExtraInfo = "DSN=a|t|c";
    // Both flags are on for every kind, so a check box that is visible must also come up checked.
    node.Cycle = true;
    node.DisplayName = true;
    editFrm dialog(node, dialogs);
    EXPECT_EQ(dialog.shownFrame(), c.frame);
    // The dialog is never shown, so visibility is asked relative to it; isVisible() would be false
    // for all four frames.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(dialog.frameType(k)->isVisibleTo(&dialog), k == c.frame) << k;
    EXPECT_EQ(dialog.ckCycle()->isVisibleTo(&dialog), c.cycle);
    EXPECT_EQ(dialog.ckDispName()->isVisibleTo(&dialog), c.displayName);
    if (c.cycle) {
      EXPECT_TRUE(dialog.ckCycle()->isChecked());
    }
    if (c.displayName) {
      EXPECT_TRUE(dialog.ckDispName()->isChecked());
    }
    EXPECT_EQ(dialog.txtName()->text(), "F");
    // Integer division: frame 0 gives 1 + 94 = 95 pixels, frames 1 and 2 give 28 + 94 = 122, and
    // frame 3 gives 73 + 94 = 167.
    EXPECT_EQ(dialog.height(), heights[c.frame] / 15 + 1420 / 15);
    // QRect::bottom() is the last row inside the frame, so adding 1 gives the first row below it;
    // the other 2 is the gap above the buttons.
    const int below = dialog.frameType(c.frame)->geometry().bottom() + 1 + 2;
    EXPECT_EQ(dialog.cmdOK()->y(), below);
    EXPECT_EQ(dialog.cmdCancel()->y(), below);
    if (c.frame == 1) {
      EXPECT_EQ(dialog.txtTemplate()->text(), node.ExtraInfo);
    }
    if (c.frame == 2) {
      EXPECT_EQ(dialog.txtTextFile()->text(), node.ExtraInfo);
    }
    if (c.frame == 3) {
      // The reference is split at its bars: "DSN=a|t|c" fills the connection, table and column
      // boxes in that order.
      EXPECT_EQ(dialog.txtCnStr()->text(), "DSN=a");
      EXPECT_EQ(dialog.txtDB()->text(), "t");
      EXPECT_EQ(dialog.txtTable()->text(), "c");
    }
  }
}

// Every value here differs from what the node starts with, so anything written back by mistake
// would be seen.
void FillSourceBoxes(editFrm& dialog) {
  dialog.txtName()->setText("G");
  dialog.txtCnStr()->setText("DSN=x");
  dialog.txtDB()->setText("tab");
  dialog.txtTable()->setText("col");
  dialog.ckCycle()->setChecked(true);
  dialog.ckDispName()->setChecked(true);
}

TEST(EditField, OkWritesByKindAndCancelWritesNothing) {
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  fieldInfo node(prompter);
  node.FieldType = 15;
  node.Name = "F";
  node.value = "v";
  node.ExtraInfo = "only";
  // Neither the value nor the cursor has a box in the dialog, so both must come through OK
  // unchanged.
  node.Cursor = 3;
  {
    // The block ends the first dialog before a second one is built on the same node.
    editFrm dialog(node, dialogs);
    // A reference of fewer parts leaves the missing boxes empty.
    EXPECT_EQ(dialog.txtCnStr()->text(), "only");
    EXPECT_EQ(dialog.txtDB()->text(), "");
    EXPECT_EQ(dialog.txtTable()->text(), "");
    FillSourceBoxes(dialog);
    dialog.cmdCancel()->click();
  }
  EXPECT_EQ(node.Name, "F");
  EXPECT_EQ(node.ExtraInfo, "only");
  {
    editFrm dialog(node, dialogs);
    FillSourceBoxes(dialog);
    dialog.cmdOK()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(node.Name, "G");
  EXPECT_EQ(node.ExtraInfo, "DSN=x|tab|col");
  EXPECT_TRUE(node.Cycle);
  EXPECT_TRUE(node.DisplayName);
  EXPECT_EQ(node.value, "v");
  EXPECT_EQ(node.Cursor, 3);

  // A kind outside the known ones: only the name changes.
  fieldInfo odd(prompter);
  odd.FieldType = 7;
  odd.ExtraInfo = "keep";
  editFrm dialog(odd, dialogs);
  dialog.txtName()->setText("H");
  dialog.cmdOK()->click();
  EXPECT_EQ(odd.Name, "H");
  EXPECT_EQ(odd.ExtraInfo, "keep");
}

TEST(EditField, BrowseFillsTheTextFileBox) {
  common::ScriptedPrompter prompter;
  common::ScriptedFileDialogs dialogs;
  fieldInfo node(prompter);
  node.FieldType = 13;
  node.ExtraInfo = "/old.txt";
  editFrm dialog(node, dialogs);
  dialogs.nextOpen = "/new.txt";
  dialog.cmdBrowse_Click();
  EXPECT_EQ(dialogs.lastOpen->filter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
  EXPECT_EQ(dialog.txtTextFile()->text(), "/new.txt");
  // No new answer is scripted for this second browse, and the path already in the box must survive
  // it.
  dialog.cmdBrowse_Click();
  EXPECT_EQ(dialog.txtTextFile()->text(), "/new.txt");
}

class EditFromWindow : public frontleaf_test::WindowTest {};

TEST_F(EditFromWindow, RenamedStaticBarCodePrintsItsNewValue) {
  ASSERT_TRUE(window->ReadCmd({"", "/11,OLD1"}, "T"));
  window->menuDesignMode_Click();
  // Nothing is selected yet, so this click only brings up the message and opens no dialog.
  window->cmdEditBarCode_Click();
  EXPECT_EQ(prompter.MessageTexts(), std::vector<QString>{"Please select an item from the list to edit."});
  window->lstBarCodes()->item(0)->setSelected(true);
  // Queued before the click because the modal dialog runs its own event loop: the click returns
  // only once the dialog closes, and the timer fires inside that loop.
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<editFrm*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->txtName()->setText("NEW42");
    dialog->cmdOK()->click();
  });
  window->cmdEditBarCode_Click();
  EXPECT_EQ(window->lstBarCodes()->item(0)->text(), "NEW42");
  window->menuUserMode_Click();
  window->menuPrint1_Click();
  const auto pages = frontleaf_test::ReadBackPages(Pdf(), dir.path());
  ASSERT_EQ(pages.size(), 1u);
  // Kind 11 prints its name, so the rename alone must change the code, and both ways of reading
  // the page have to agree on it.
  EXPECT_EQ(pages[0].zbar, QStringList{"NEW42"});
  EXPECT_EQ(pages[0].reader, QStringList{"NEW42"});
}

}  // namespace
