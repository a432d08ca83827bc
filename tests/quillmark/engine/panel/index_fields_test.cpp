/*
 * Checks how the index panel is rebuilt from the job's field table and then scrolled. The rebuild
 * tests shape the table with SetFields and Row, call RefreshIndexFields, and read the outcome in
 * two places: the returned geometry, which is empty when the rebuild failed, and the boxes and
 * form values held in qm. ScrollIndexFields works on what a rebuild left behind, so the tests
 * scroll only afterwards. The geometry and width functions are checked on plain numbers.
 */
#include "quillmark/engine/panel/index_fields.h"

#include <gtest/gtest.h>

#include "quillmark/engine/ports/headless_main_window.h"
#include "tests/quillmark/engine/panel/panel_fixture.h"

using namespace quillmark;

namespace {

class IndexFieldsTest : public ::testing::Test, protected panel_testing::PanelState {};

// lastUsed is zero-based, and maximum counts the pages that can be scrolled past the first, which
// is lastUsed / displayFields in whole numbers: 14 / 5 gives 2, while 4 / 5 gives 0 and hides the
// bar.
struct ScrollCase {
  int lastUsed;
  int displayFields;
  int maximum;
  bool visible;
};

class ScrollRangeTest : public ::testing::TestWithParam<ScrollCase>, protected panel_testing::PanelState {};

TEST_P(ScrollRangeTest, OneStepPerPageOfRows) {
  const ScrollCase c = GetParam();
  SetFields(c.lastUsed);
  qm.job.DisplayFields = static_cast<qint16>(c.displayFields);
  const auto g = RefreshIndexFields(qm);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->lastUsedField, c.lastUsed);
  EXPECT_EQ(g->scrollMaximum, c.maximum);
  EXPECT_EQ(g->scrollVisible, c.visible);
  // A row is 735 twips high, so five rows give 3675; the scroll bar is 100 shorter than the rows,
  // here 3575.
  EXPECT_EQ(g->fieldsHeight, c.displayFields * 735);
  EXPECT_EQ(g->scrollHeight, c.displayFields * 735 - 100);
}

INSTANTIATE_TEST_SUITE_P(Maxima, ScrollRangeTest,
                         ::testing::Values(ScrollCase{4, 5, 0, false}, ScrollCase{5, 5, 1, true},
                                           ScrollCase{9, 5, 1, true}, ScrollCase{10, 5, 2, true},
                                           ScrollCase{14, 5, 2, true}, ScrollCase{15, 6, 2, true},
                                           ScrollCase{11, 6, 1, true}, ScrollCase{5, 6, 0, false},
                                           ScrollCase{15, 15, 1, true}, ScrollCase{14, 15, 0, false}));

TEST_F(IndexFieldsTest, ScrollingOnePageShowsTheLastFieldOnTop) {
  SetFields(5);
  ASSERT_TRUE(RefreshIndexFields(qm));
  EXPECT_EQ(qm.form.FirstShownField, 0);
  EXPECT_EQ(ScrollIndexFields(qm, 1), 5);
  EXPECT_EQ(qm.form.FirstShownField, 5);
  // Tops are relative to the first shown field: (5 - 5) * 735 = 0 for the caption, with the box
  // 240 lower, and (4 - 5) * 735 = -735 for the field before it.
  EXPECT_EQ(CaptionTop(5, 5), 0);
  EXPECT_EQ(BoxTop(5, 5), 240);
  EXPECT_EQ(CaptionTop(4, 5), -735);  // above the frame, clipped
  EXPECT_EQ(BoxTop(2, 0), 2 * 735 + 240);
}

TEST_F(IndexFieldsTest, AllUnusedShowsNoRowAndNoScrollBar) {
  SetFields(7, "Unused");
  const auto g = RefreshIndexFields(qm);
  ASSERT_TRUE(g);
  ASSERT_EQ(qm.panel.boxes.size(), 8u);
  for (const FieldBox& box : qm.panel.boxes) {
    EXPECT_FALSE(box.visible);
    EXPECT_FALSE(box.enabled);
  }
  EXPECT_FALSE(g->scrollVisible);
  EXPECT_EQ(g->scrollMaximum, 0);
}

TEST_F(IndexFieldsTest, AnUnusedFieldKeepsItsRowHidden) {
  SetFields(6);
  Row(2)[Field::FieldType] = "Unused";
  Row(6)[Field::FieldType] = "Unused";
  qm.panel.Resize(6);
  // The boxes start enabled so that the test sees the rebuild switch fields 2 and 6 off, instead
  // of finding them off already.
  for (FieldBox& box : qm.panel.boxes) box.enabled = true;
  const auto g = RefreshIndexFields(qm);
  ASSERT_TRUE(g);
  // Field 6 is unused, so the last used one is 5, and the gap at 2 does not lower it: 5 / 5 still
  // gives one scroll step.
  EXPECT_EQ(g->lastUsedField, 5);
  EXPECT_TRUE(g->scrollVisible);
  const std::vector<bool> shown{true, true, false, true, true, true, false};
  for (int field = 0; field <= 6; ++field) {
    EXPECT_EQ(qm.panel.box(field).visible, shown[size_t(field)]) << field;
    EXPECT_EQ(qm.panel.box(field).enabled, shown[size_t(field)]) << field;
  }
  EXPECT_EQ(qm.panel.box(3).caption, "Field 4");
}

TEST_F(IndexFieldsTest, FewerFieldsDropBoxesAndMoreMakeThemAfresh) {
  SetFields(11);
  ASSERT_TRUE(RefreshIndexFields(qm));
  ASSERT_EQ(qm.panel.boxes.size(), 12u);
  qm.panel.box(8).text = "left over";
  qm.panel.box(8).items = {"x"};

  // Shrinking to five boxes destroys box 8, so the text and items set above must not return when
  // the count grows again.
  SetFields(4);
  ASSERT_TRUE(RefreshIndexFields(qm));
  EXPECT_EQ(qm.panel.boxes.size(), 5u);

  SetFields(11);
  Row(8)[Field::FieldName] = "Invoice";
  ASSERT_TRUE(RefreshIndexFields(qm));
  ASSERT_EQ(qm.panel.boxes.size(), 12u);
  EXPECT_TRUE(qm.panel.box(8).text.isEmpty());
  EXPECT_TRUE(qm.panel.box(8).items.isEmpty());
  EXPECT_EQ(qm.panel.box(8).caption, "Invoice");
  EXPECT_TRUE(qm.panel.box(8).visible);
}

TEST_F(IndexFieldsTest, ARebuildEmptiesEveryBoxAndStartsTheTypeAheadAfresh) {
  SetFields(4);
  qm.panel.Resize(4);
  qm.panel.box(1).text = "typed";
  qm.form.TypeAheadCaret = 3;
  qm.form.FirstShownField = 5;
  ASSERT_TRUE(RefreshIndexFields(qm));
  EXPECT_TRUE(qm.panel.box(1).text.isEmpty());
  EXPECT_EQ(qm.form.TypeAheadCaret, 0);
  EXPECT_EQ(qm.form.FirstShownField, 0);
}

struct ListCase {
  const char* type;
  const char* fieldTemplate;
  const char* dbColumn;
  const char* dictionary;
  QStringList items;
};

class ListSourceTest : public ::testing::TestWithParam<ListCase>, protected panel_testing::PanelState {};

TEST_P(ListSourceTest, TheFieldsSourceFillsTheDropDown) {
  const ListCase c = GetParam();
  program.Write("vendors.txt", "ACME\r\nBeta\r\n");
  program.Write("columns.txt", "from column\r\n");
  program.Write("words.txt", "alpha\r\nomega\r\n");
  SetFields(0, c.type);
  Row(0)[Field::FieldTemplate] = c.fieldTemplate;
  Row(0)[Field::FieldDbColumn] = c.dbColumn;
  Row(0)[Field::ZoneDictionary] = c.dictionary;
  ASSERT_TRUE(RefreshIndexFields(qm));
  EXPECT_EQ(qm.panel.box(0).items, c.items);
  EXPECT_TRUE(prompter.calls().empty());
}

// A List field reads the file named by its template and falls back to the one named by its
// database column; an OCR field reads its dictionary alone, and a Text field gets no entries even
// with files named.
INSTANTIATE_TEST_SUITE_P(Sources, ListSourceTest,
                         ::testing::Values(ListCase{"List", "vendors.txt", "columns.txt", "", {"ACME", "Beta"}},
                                           ListCase{"List", "", "columns.txt", "", {"from column"}},
                                           ListCase{"List", "", "", "words.txt", {}},
                                           ListCase{"OCR", "vendors.txt", "", "words.txt", {"alpha", "omega"}},
                                           ListCase{"OCR", "vendors.txt", "columns.txt", "", {}},
                                           ListCase{"Text", "vendors.txt", "", "words.txt", {}}));

TEST_F(IndexFieldsTest, GeometryOfTheControlsBelowFollowsThePanelHeight) {
  const PanelGeometry g = PanelGeometryFor(4, 5);
  EXPECT_EQ(g.fieldsHeight, 3675);
  // Each control hangs on the one above, so a taller panel moves them all: five rows put
  // setButtonsTop at 4915 and mouseTop at 5635, fifteen rows put setButtonsTop at 12265.
  EXPECT_EQ(g.setButtonsTop, 1115 + 3675 + 125);
  EXPECT_EQ(g.mouseTop, g.setButtonsTop + 495 + 225);
  EXPECT_EQ(g.imageLabelTop, g.mouseTop + 1815 + 225);
  EXPECT_EQ(g.imageBoxTop, g.imageLabelTop + 200);
  EXPECT_EQ(g.imageButtonsTop, g.imageBoxTop + 315 + 125);
  EXPECT_EQ(PanelGeometryFor(4, 15).setButtonsTop, 1115 + 15 * 735 + 125);
}

TEST(PanelWidthsTest, FieldWidthFollowsThePanel) {
  // A window 12000 twips wide gives the panel 3600.
  const PanelWidths w = PanelWidthsFor(3600, 255, 2655, 2155);
  // The field gets 3600 - 425 - 255 = 2920, and the frame grows by the same 765 as the field, from
  // 2655 to 3420. Because only the difference is added, a second pass adds 0.
  EXPECT_EQ(w.fieldWidth, 3600 - 425 - 255);
  EXPECT_EQ(w.frameWidth, 2655 + w.fieldWidth - 2155);
  EXPECT_EQ(w.scrollLeft, w.frameWidth - 255 - 150);
  EXPECT_EQ(w.imageBoxWidth, 255 + w.fieldWidth);
  // Applied again at the same width, nothing moves.
  const PanelWidths again = PanelWidthsFor(3600, 255, w.frameWidth, w.fieldWidth);
  EXPECT_EQ(again.frameWidth, w.frameWidth);
  EXPECT_EQ(again.scrollLeft, w.scrollLeft);
}

TEST_F(IndexFieldsTest, AJobFileWithoutRowsPerPageUsesFive) {
  SetFields(7);
  qm.job.DisplayFields = 0;
  const auto g = RefreshIndexFields(qm);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->displayFields, 5);
  EXPECT_EQ(g->scrollMaximum, 1);
  EXPECT_EQ(ScrollIndexFields(qm, 1), 5);
}

TEST_F(IndexFieldsTest, AnErrorStopsTheRebuildAndIsShownOnce) {
  SetFields(6);
  // MaxFieldIndex stays at 6, so the rebuild reads past the shortened table; the rows before that
  // point were already applied, as the caption of box 2 shows.
  qm.FieldDefs.resize(3);  // fields 3 to 6 have no row
  qm.form.FirstShownField = 5;
  EXPECT_FALSE(RefreshIndexFields(qm));
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.text, "9 - Subscript out of range in module Refresh Index Fields");
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark Error");
  ASSERT_GE(qm.panel.boxes.size(), 3u);
  EXPECT_EQ(qm.panel.box(2).caption, "Field 3");
  EXPECT_EQ(qm.form.FirstShownField, 5);  // the scroll step was not reached
}

TEST_F(IndexFieldsTest, TheHeadlessWindowRebuildsTheModelWhenBound) {
  HeadlessMainWindow window;
  qm.services.Use(window);
  SetFields(6);
  qm.panel.Resize(2);
  qm.panel.box(0).text = "old";
  window.RefreshIndex();
  EXPECT_EQ(qm.panel.boxes.size(), 3u);  // unbound: only recorded
  EXPECT_EQ(qm.panel.box(0).text, "old");
  BindHeadlessPanel(qm, window);
  // Once bound, the same RefreshIndex call rebuilds the model through the service; the window
  // records the call either way.
  qm.services.window().RefreshIndex();
  EXPECT_EQ(qm.panel.boxes.size(), 7u);
  EXPECT_TRUE(qm.panel.box(0).text.isEmpty());
  EXPECT_EQ(window.calls, (std::vector<QString>{"RefreshIndex", "RefreshIndex"}));
}

}  // namespace
