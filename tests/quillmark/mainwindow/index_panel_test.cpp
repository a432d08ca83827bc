// The index panel on the offscreen platform: its rows, lists, scrolling,
// colours and widths follow the engine's model of the field boxes.

#include "quillmark/mainwindow/index_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include "common/prompter.h"
#include "quillmark/engine/panel/index_fields.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/windows/twips.h"
#include "tests/quillmark/mainwindow/combo_items.h"
#include "tests/support/test_support.h"

using mainwindow_testing::Items;
using namespace quillmark;

namespace {

// Runs a real IndexPanel over a QuillmarkState and checks that each follows the other. A test
// fills the field definitions, calls RefreshIndex to build the rows from them, then changes the
// model or the widgets and reads the other side. ShowModel carries the model's box texts, lists,
// colours and enabled states into the widgets, while typing and scrolling write back into the
// state. Changes to the definitions have to come before RefreshIndex, because that is the call the
// tests rely on to apply them. Expected positions are worked out in twips and turned into pixels
// with the panel's own conversion.
class IndexPanelTest : public ::testing::Test {
 protected:
  IndexPanelTest() : panel(qm) {
    qm.services.Use(prompter);
    qm.ProgramFolder = program.path();
    panel.resize(400, 900);
  }
  // `last` is the highest field index, not a count: SetFields(4) gives five fields, "Field 1" to
  // "Field 5". Each call starts again from default rows, so a test's own edits to FieldDefs must
  // come after it.
  void SetFields(int last, const QString& type = QStringLiteral("Text")) {
    qm.MaxFieldIndex = static_cast<qint16>(last);
    qm.FieldDefs.assign(size_t(last + 1), DefaultFieldRow());
    for (int field = 0; field <= last; ++field) {
      qm.FieldDefs[size_t(field)][Field::FieldType] = type;
      qm.FieldDefs[size_t(field)][Field::FieldName] = QStringLiteral("Field %1").arg(field + 1);
    }
  }
  int Tw(int twips) const { return TwipsToPixels(twips, panel); }

  // The panel is built from `qm` and writes into it, so it is declared last: members are
  // constructed in this order and destroyed in reverse.
  QuillmarkState qm;
  common::ScriptedPrompter prompter;
  testing_support::TempFolder program;
  IndexPanel panel;
};

TEST_F(IndexPanelTest, DesignedControlsCarryTheirNames) {
  EXPECT_EQ(panel.objectName(), "frmIndex");
  EXPECT_EQ(panel.FieldRowCount(), 5);
  // findChild returns the first match, so a name shared with another widget found earlier in the
  // panel would fail here.
  for (QWidget* w : std::initializer_list<QWidget*>{panel.fraIndexFields(), panel.vscIndex(), panel.cmdSetAll(),
                                                    panel.cmdSetIndex(), panel.frmMouse(), panel.lblImageFile(),
                                                    panel.txtImageFile(), panel.cmdImageFile(), panel.cmdImageOpen()})
    EXPECT_EQ(panel.findChild<QWidget*>(w->objectName()), w);
  EXPECT_EQ(panel.cmdSetIndex()->text(), "Save Index");
  EXPECT_TRUE(panel.cmdSetIndex()->isDefault());
  EXPECT_EQ(panel.cboIndex(4)->toolTip(), "Index value for Field #5");
  EXPECT_EQ(panel.findChildren<QComboBox*>("cboIndex").size(), 5);
  EXPECT_EQ(panel.cboIndex(5), nullptr);
}

TEST_F(IndexPanelTest, RowsAreMadeAndRemovedAsTheFieldsChange) {
  SetFields(11);
  panel.RefreshIndex();
  ASSERT_EQ(panel.FieldRowCount(), 12);
  EXPECT_EQ(panel.findChildren<QComboBox*>("cboIndex").size(), 12);
  EXPECT_EQ(panel.findChildren<QLabel*>("lblIndex").size(), 12);
  EXPECT_EQ(panel.cboIndex(11)->toolTip(), "Index value for Field #12");
  EXPECT_EQ(panel.lblIndex(11)->text(), "Field 12");
  EXPECT_TRUE(panel.cboIndex(11)->isEditable());
  EXPECT_EQ(panel.cboIndex(11)->width(), panel.cboIndex(0)->width());
  EXPECT_EQ(panel.cboIndex(11)->x(), panel.cboIndex(0)->x());
  // A QPointer turns null when its object is destroyed, so these tell a deleted row from a hidden
  // one. The test runs no event loop before checking them.
  QPointer<QComboBox> gone = panel.cboIndex(7);
  QPointer<QLabel> goneLabel = panel.lblIndex(7);

  SetFields(4);
  panel.RefreshIndex();
  EXPECT_EQ(panel.FieldRowCount(), 5);
  EXPECT_TRUE(gone.isNull());
  EXPECT_TRUE(goneLabel.isNull());

  SetFields(11);
  panel.RefreshIndex();
  ASSERT_EQ(panel.FieldRowCount(), 12);
  EXPECT_TRUE(panel.cboIndex(7)->currentText().isEmpty());
  EXPECT_EQ(panel.findChildren<QComboBox*>("cboIndex").size(), 12);
}

// The next widget Tab reaches from `w`, its own parts (a box's text field) skipped.
QWidget* NextTabStop(QWidget* w) {
  // The focus chain is a ring, so the walk ends at `w` itself when there is no other stop.
  // Visibility and enabled state are not looked at, which lets it work on a panel that was not
  // shown.
  QWidget* next = w->nextInFocusChain();
  while (next != w && (!(next->focusPolicy() & Qt::TabFocus) || w->isAncestorOf(next))) next = next->nextInFocusChain();
  return next;
}

TEST_F(IndexPanelTest, NewBoxesFollowThePreviousBoxInTheTabOrder) {
  SetFields(7);
  panel.RefreshIndex();
  // Boxes 0 to 4 exist from the design and 5 to 7 are added by the refresh, so the step from 4 to
  // 5 checks the join between the two kinds.
  for (int field = 0; field < 7; ++field)
    EXPECT_EQ(NextTabStop(panel.cboIndex(field)), panel.cboIndex(field + 1)) << field;
}

TEST_F(IndexPanelTest, UnusedRowsStayInPlaceHidden) {
  SetFields(3);
  qm.FieldDefs[1][Field::FieldType] = "Unused";
  panel.RefreshIndex();
  EXPECT_TRUE(panel.cboIndex(1)->isHidden());
  EXPECT_TRUE(panel.lblIndex(1)->isHidden());
  EXPECT_FALSE(panel.cboIndex(1)->isEnabled());
  EXPECT_FALSE(panel.cboIndex(2)->isHidden());
  // Rows are 735 twips apart with the box 240 below the row's top. Row 2 stays at 2 * 735 + 240 =
  // 1710, so the hidden row 1 still takes up its space.
  EXPECT_EQ(panel.cboIndex(2)->y(), Tw(2 * 735 + 240));
  // Field 4 has no row in this job: the designed row is hidden.
  EXPECT_TRUE(panel.cboIndex(4)->isHidden());
  EXPECT_TRUE(panel.vscIndex()->isHidden());
}

TEST_F(IndexPanelTest, ListsComeFromTheFieldsSource) {
  // The template below is a bare file name, found in the program folder. The line end after "Beta"
  // must not add an empty third item.
  program.Write("vendors.txt", "ACME\r\nBeta\r\n");
  SetFields(1);
  qm.FieldDefs[0][Field::FieldType] = "List";
  qm.FieldDefs[0][Field::FieldTemplate] = "vendors.txt";
  panel.RefreshIndex();
  EXPECT_EQ(Items(panel.cboIndex(0)), (QStringList{"ACME", "Beta"}));
  // Qt makes the first item added to an empty combo box current, so filling the list must not
  // leave "ACME" looking like a keyed value.
  EXPECT_TRUE(panel.cboIndex(0)->currentText().isEmpty());
  EXPECT_EQ(Items(panel.cboIndex(1)), QStringList());
}

TEST_F(IndexPanelTest, ScrollingByPagesMovesTheRows) {
  SetFields(5);
  qm.job.DisplayFields = 5;
  panel.RefreshIndex();
  QScrollBar* bar = panel.vscIndex();
  EXPECT_FALSE(bar->isHidden());
  // Six fields at five to a page make two pages, numbered 0 and 1.
  EXPECT_EQ(bar->maximum(), 1);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(panel.fraIndexFields()->height(), Tw(5 * 735));
  EXPECT_EQ(bar->height(), Tw(5 * 735 - 100));
  // The bar counts pages, not rows: page 1 times 5 shown fields makes field 5 the first. The rows
  // shift up by 5 * 735 = 3675 twips, which puts row 5 at 0 and row 0 at -3675.
  bar->setValue(1);
  EXPECT_EQ(qm.form.FirstShownField, 5);
  EXPECT_EQ(panel.lblIndex(5)->y(), 0);
  EXPECT_EQ(panel.cboIndex(5)->y(), Tw(240));
  EXPECT_EQ(panel.lblIndex(0)->y(), Tw(-5 * 735));
  panel.RefreshIndex();  // a rebuild returns to the top
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(qm.form.FirstShownField, 0);
  EXPECT_EQ(panel.lblIndex(5)->y(), Tw(5 * 735));
}

TEST_F(IndexPanelTest, ControlsBelowMoveWithThePanelHeight) {
  SetFields(4);
  qm.job.DisplayFields = 8;
  panel.RefreshIndex();
  // The arguments are the highest field index and the number of rows displayed. The frame is eight
  // rows high although there are five fields, and the controls below must follow that height.
  const PanelGeometry g = PanelGeometryFor(4, 8);
  EXPECT_EQ(panel.fraIndexFields()->height(), Tw(8 * 735));
  EXPECT_EQ(panel.cmdSetAll()->y(), Tw(g.setButtonsTop));
  EXPECT_EQ(panel.cmdSetIndex()->y(), Tw(g.setButtonsTop));
  EXPECT_EQ(panel.frmMouse()->y(), Tw(g.mouseTop));
  EXPECT_EQ(panel.lblImageFile()->y(), Tw(g.imageLabelTop));
  EXPECT_EQ(panel.txtImageFile()->y(), Tw(g.imageBoxTop));
  EXPECT_EQ(panel.cmdImageFile()->y(), Tw(g.imageButtonsTop));
  EXPECT_EQ(panel.cmdImageOpen()->y(), Tw(g.imageButtonsTop));
}

// The box starts 200 twips under the label, less than a line of the usual
// fonts: the label's text is drawn whole from its top, over the box's edge.
TEST_F(IndexPanelTest, ImageFileNameLabelIsDrawnWholeOverItsBox) {
  SetFields(4);
  panel.RefreshIndex();
  panel.show();
  QApplication::processEvents();
  QLabel* label = panel.lblImageFile();
  const QRect text =
      QStyle::alignedRect(label->layoutDirection(), label->alignment(), label->sizeHint(), label->contentsRect());
  EXPECT_EQ(text.top(), 0);
  EXPECT_TRUE(label->rect().contains(text));
  // Among sibling widgets a later child is drawn above an earlier one, so the label must come
  // after the box it overlaps.
  const QObjectList order = panel.children();
  EXPECT_GT(order.indexOf(label), order.indexOf(panel.txtImageFile()));
}

TEST_F(IndexPanelTest, ColoursFollowTheStoredValues) {
  SetFields(2);
  panel.RefreshIndex();
  qm.batch.CurrentFileIndex = 0;
  qm.batch.LastFileIndex = 0;
  // One list per file, one value per field. Field 0 has a stored value and turns black; field 1's
  // is empty and turns blue.
  qm.batch.IndexValues = IndexValueList{QStringList{"saved", "", "x"}};
  panel.SetColor(0);
  panel.SetColor(1);
  EXPECT_EQ(panel.cboIndex(0)->palette().color(QPalette::Text), QColor(0, 0, 0));
  EXPECT_EQ(panel.cboIndex(1)->palette().color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_EQ(qm.panel.box(1).colour, BoxColour::Blue);
  qm.panel.box(2).colour = BoxColour::Red;
  panel.ShowModel();
  EXPECT_EQ(panel.cboIndex(2)->palette().color(QPalette::Text), QColor(255, 0, 0));
}

TEST_F(IndexPanelTest, ShowModelPutsTextsListsAndStatesIntoTheBoxes) {
  SetFields(1);
  panel.RefreshIndex();
  // This text is not among the items, so filling the list must not replace it.
  qm.panel.box(0).text = "Invoice 7";
  qm.panel.box(0).items = {"a", "b"};
  qm.panel.box(0).enabled = true;
  qm.panel.box(1).enabled = false;
  panel.ShowModel();
  EXPECT_EQ(panel.cboIndex(0)->currentText(), "Invoice 7");
  EXPECT_EQ(Items(panel.cboIndex(0)), (QStringList{"a", "b"}));
  EXPECT_TRUE(panel.cboIndex(0)->isEnabled());
  EXPECT_FALSE(panel.cboIndex(1)->isEnabled());
}

TEST_F(IndexPanelTest, TypingReachesTheModelAndItsChangeHandler) {
  SetFields(1);
  panel.RefreshIndex();
  // A disabled box takes no key events, so it is enabled before the typing.
  qm.panel.box(0).enabled = true;
  panel.ShowModel();
  std::vector<int> changed;
  qm.seams.FieldBoxChanged = [&changed](QuillmarkState& state, int field) {
    changed.push_back(field);
    state.panel.box(field).colour = BoxColour::Red;
  };
  QTest::keyClicks(panel.cboIndex(0)->lineEdit(), "ab");
  EXPECT_EQ(qm.panel.box(0).text, "ab");
  // The handler runs once for each key, and the red it sets in the model reaches the box without a
  // call to ShowModel.
  EXPECT_EQ(changed, (std::vector<int>{0, 0}));
  EXPECT_EQ(panel.cboIndex(0)->palette().color(QPalette::Text), QColor(255, 0, 0));
  panel.ShowModel();  // showing the model is not typing
  EXPECT_EQ(changed.size(), 2u);
}

TEST_F(IndexPanelTest, GetListIndexReadsTheBoxAsTyped) {
  SetFields(0, "List");
  panel.RefreshIndex();
  qm.panel.box(0).items = {"Alpha", "ABC", "abd"};
  panel.ShowModel();
  panel.cboIndex(0)->setEditText("ab");
  // The typed text matches the start of an item, ignoring case, and the first match wins: "Alpha"
  // does not begin with "ab", "ABC" at 1 does, and "abd" at 2 comes too late.
  EXPECT_EQ(panel.GetListIndex(0), 1);
  panel.cboIndex(0)->setEditText("zz");
  EXPECT_EQ(panel.GetListIndex(0), -1);
  // A field without a row gives -1, the same as no match.
  EXPECT_EQ(panel.GetListIndex(9), -1);
}

TEST_F(IndexPanelTest, ApplyWidthSizesTheFieldsFromThePanelWidth) {
  SetFields(6);
  panel.RefreshIndex();
  panel.ApplyWidth(3600);
  // This gives 2920, so the frame is 2655 + 2920 - 2155 = 3420, the scroll bar starts at 3420 -
  // 255 - 150 = 3015 and the image box is 3175 wide.
  const int field = 3600 - 425 - 255;
  EXPECT_EQ(panel.FieldWidthTwips(), field);
  EXPECT_EQ(panel.FrameWidthTwips(), 2655 + field - 2155);
  for (int i = 0; i <= 6; ++i) {
    EXPECT_EQ(panel.cboIndex(i)->width(), Tw(field)) << i;
    EXPECT_EQ(panel.lblIndex(i)->width(), Tw(field)) << i;
  }
  EXPECT_EQ(panel.fraIndexFields()->width(), Tw(panel.FrameWidthTwips()));
  EXPECT_EQ(panel.vscIndex()->x(), Tw(panel.FrameWidthTwips() - 255 - 150));
  EXPECT_EQ(panel.txtImageFile()->width(), Tw(255 + field));
  // Rows made later take the same width.
  SetFields(9);
  panel.RefreshIndex();
  EXPECT_EQ(panel.cboIndex(9)->width(), Tw(field));
  // The same width again changes nothing.
  panel.ApplyWidth(3600);
  EXPECT_EQ(panel.FrameWidthTwips(), 2655 + field - 2155);
}

TEST_F(IndexPanelTest, AFailedRebuildIsShownAndKeepsTheRowsBuilt) {
  SetFields(6);
  // MaxFieldIndex is still 6 while the definitions end at 5, so the rebuild fails on its last row,
  // after rows 0 to 5 are built. The error arrives as a message through the prompter, not as an
  // exception.
  qm.FieldDefs.resize(6);  // field 6 has no row
  panel.RefreshIndex();
  ASSERT_EQ(prompter.MessageTexts(),
            (std::vector<QString>{"9 - Subscript out of range in module Refresh Index Fields"}));
  EXPECT_EQ(panel.FieldRowCount(), 6);
  EXPECT_EQ(panel.lblIndex(5)->text(), "Field 6");
}

}  // namespace
