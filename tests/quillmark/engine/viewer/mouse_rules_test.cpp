/*
 * Checks the arithmetic behind mouse work in the viewer: turning a rectangle drawn on screen into
 * page pixels, turning a drag into scroll steps, and finding the next field that can be filled.
 * Screen positions depend on zoom and scroll, and page pixels must not, since the same zone has to
 * come out equal however the page is shown. Each rule is a function of its arguments, so the
 * tables below need no widget.
 */
#include "quillmark/engine/viewer/mouse_rules.h"

#include <gtest/gtest.h>

#include "quillmark/engine/state/field_defs.h"

using namespace quillmark;

namespace {

struct RectCase {
  double zoom;
  QPoint scroll;
  QRect selection;
  QRect page;
};

class RectToPage : public ::testing::TestWithParam<RectCase> {};

// The scroll offset is added before scaling. In the first case y is (30 + 100) / 2 = 65 and x is
// 50 / 2 = 25. Width and height are scaled without the scroll.
TEST_P(RectToPage, ScalesAndRoundsHalvesToEven) {
  const RectCase& c = GetParam();
  EXPECT_EQ(RectToPagePixels(c.selection, c.zoom, c.scroll.x(), c.scroll.y()), c.page);
}

INSTANTIATE_TEST_SUITE_P(Cases, RectToPage,
                         ::testing::Values(
                             // 50.5 rounds to the even 50.
                             RectCase{200, {0, 100}, {50, 30, 101, 40}, {25, 65, 50, 20}},
                             RectCase{50, {0, 0}, {100, 200, 300, 40}, {200, 400, 600, 80}},
                             // 2.5 -> 2 and 3.5 -> 4 at zoom 200; 1.5 -> 2 likewise.
                             RectCase{200, {0, 0}, {5, 7, 3, 1}, {2, 4, 2, 0}},
                             // At zoom 300 the scale is the float nearest 1/3, a little above it.
                             RectCase{300, {0, 0}, {3, 6, 9, 300}, {1, 2, 3, 100}},
                             RectCase{100, {17, 23}, {0, 0, 10, 10}, {17, 23, 10, 10}}));

struct OnPageCase {
  double zoom;
  QRect selection;
  bool onPage;
};

class SelectionOnPageTable : public ::testing::TestWithParam<OnPageCase> {};

// Only the presence of a result is checked here; the values are covered by the other tests. A
// width that rounds to 0 is enough to drop the selection, even if the height does not: at zoom 800
// a height of 30 gives 3.75, rounded to 4.
TEST_P(SelectionOnPageTable, IgnoresOnlyWhatCoversNoPagePixel) {
  const OnPageCase& c = GetParam();
  EXPECT_EQ(SelectionOnPage(c.selection, c.zoom, 0, 0).has_value(), c.onPage);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionOnPageTable,
                         ::testing::Values(OnPageCase{100, {0, 0, 0, 0}, false},     // the clearing rectangle
                                           OnPageCase{100, {10, 10, 0, 5}, false},   // a click
                                           OnPageCase{100, {0, 0, 30, 20}, true},    // from the very corner
                                           OnPageCase{800, {40, 40, 1, 30}, false},  // an eighth of a pixel wide
                                           OnPageCase{800, {40, 40, 4, 30}, false},  // half a pixel: even 0
                                           OnPageCase{800, {40, 40, 12, 30}, true},  // a pixel and a half: 2
                                           OnPageCase{200, {40, 40, 2, 2}, true}));  // one page pixel

// Projects a page rectangle onto the screen and expects it back unchanged. At zoom 50 with scroll
// (40, 60), x is 120 * 0.5 - 40 = 20, and the way back is (20 + 40) * 2 = 120.
TEST(RectToPage, OneZoneDrawnAtAnyZoomAndScrollIsOnePageRectangle) {
  // All four numbers are even, so halving them at zoom 50 stays exact and the int casts below drop
  // nothing. An odd value would not survive the round trip.
  const QRect zone(120, 340, 260, 80);
  for (const double zoom : {50.0, 100.0, 200.0}) {
    for (const QPoint scroll : {QPoint(0, 0), QPoint(40, 60)}) {
      const double k = zoom / 100.0;
      const QRect shown(int(zone.x() * k) - scroll.x(), int(zone.y() * k) - scroll.y(), int(zone.width() * k),
                        int(zone.height() * k));
      EXPECT_EQ(SelectionOnPage(shown, zoom, scroll.x(), scroll.y()), zone) << zoom << " " << scroll.x();
    }
  }
}

struct PanCase {
  double zoom;
  QPoint anchor, mouse;
  ScrollDirection horizontal;
  int dx;
  ScrollDirection vertical;
  int dy;
};

class Pan : public ::testing::TestWithParam<PanCase> {};

// Element 0 is the horizontal step and element 1 the vertical one. The view scrolls against the
// mouse: a drag to the right scrolls left, a drag downwards scrolls up.
TEST_P(Pan, ThePageFollowsTheHand) {
  const PanCase& c = GetParam();
  const auto steps = PanSteps(c.zoom, c.anchor, c.mouse);
  EXPECT_EQ(steps[0].direction, c.horizontal);
  EXPECT_EQ(steps[0].amount, c.dx);
  EXPECT_EQ(steps[1].direction, c.vertical);
  EXPECT_EQ(steps[1].amount, c.dy);
}

// The distance is divided by zoom / 7 and rounded, so 70 at zoom 100 gives 4.9, which is 5.
// Without movement the direction is Right or Down with amount 0, so a caller must look at the
// amount too.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pan,
    ::testing::Values(PanCase{100, {0, 0}, {70, 0}, ScrollDirection::Left, 5, ScrollDirection::Down, 0},
                      PanCase{100, {70, 70}, {0, 0}, ScrollDirection::Right, 5, ScrollDirection::Down, 5},
                      PanCase{100, {0, 0}, {0, 140}, ScrollDirection::Right, 0, ScrollDirection::Up, 10},
                      // Higher zoom, smaller steps: 70 / (400 / 7) = 1.225.
                      PanCase{400, {0, 0}, {70, -70}, ScrollDirection::Left, 1, ScrollDirection::Down, 1},
                      // 1 / (700 / 7) = 0.01 rounds to nothing.
                      PanCase{700, {5, 5}, {6, 5}, ScrollDirection::Left, 0, ScrollDirection::Down, 0}));

// Builds a table whose rows differ from the default in their type alone, with row i holding
// types[i].
FieldTable Fields(const QStringList& types) {
  FieldTable table;
  for (const QString& type : types) {
    FieldRow row = DefaultFieldRow();
    row[Field::FieldType] = type;
    table.push_back(row);
  }
  return table;
}

struct NextCase {
  QStringList types;
  int from;
  int next;
};

class NextField : public ::testing::TestWithParam<NextCase> {};

// The second argument is the last valid index, not the count. The search starts behind c.from.
TEST_P(NextField, SkipsWhatCannotBeTypedAndWraps) {
  const NextCase& c = GetParam();
  EXPECT_EQ(NextFillableField(Fields(c.types), int(c.types.size()) - 1, c.from), c.next);
}

// List, Unused, Fixed and Autonumber are passed over. In the third case the search leaves index 4,
// wraps to 0, finds a List there and stops at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextField,
    ::testing::Values(NextCase{{"Text", "List", "OCR", "Unused", "Numbers"}, 0, 2},
                      NextCase{{"Text", "List", "Fixed", "Autonumber", "OCR"}, 4, 0},  // the last wraps to 0
                      NextCase{{"List", "Text", "Fixed", "Autonumber", "OCR"}, 4, 1},
                      NextCase{{"Unused", "Text", "Fixed", "Autonumber", "List"}, 1, 1},  // none other: itself
                      NextCase{{"Date", "Barcode", "OMR", "Template", "Autofill"}, 2, 3}));

}  // namespace
