/*
 * Pins the arithmetic that places an editor and its controls, in plain numbers and without making
 * a window. Some functions take sizes and splitter positions and return a clamped position or a
 * rectangle. The Layout functions write rectangles into a TwipLayout under control names, and the
 * tests read them back from there. Rectangles run left, top, width, height. A side that neither
 * the test nor the layout has set reads as 0, so a 0 in an expected rectangle can mean that the
 * side was not placed.
 */
#include "ferrywing/windows/editor_layout.h"

#include <gtest/gtest.h>

namespace ferrywing::windows {
namespace {

// The width loses 300, and the height loses the third argument and 990 more: 8000 - 300 = 7700 and
// 6000 - 780 - 990 = 4230.
TEST(ResizeFormTest, FitsTheEditorIntoTheMainWindow) {
  EXPECT_EQ(ResizeForm(8000, 6000, 780), (FormPlace{60, 60, 7700, 4230}));
}

// Both results, 39700 and 34230, lie above 32767, so a signed 16-bit value anywhere in the sum
// would spoil them.
TEST(ResizeFormTest, TakesSizesBeyondSixteenBits) {
  EXPECT_EQ(ResizeForm(40000, 36000, 780), (FormPlace{60, 60, 39700, 34230}));
}

// The sums give 200 - 300 = -100 and 1000 - 1770 = -770. One negative side is enough for an empty
// result, so callers must check it before using the place.
TEST(ResizeFormTest, PlacesNothingWhenASizeWouldBeNegative) {
  EXPECT_FALSE(ResizeForm(200, 6000, 780).has_value());
  EXPECT_FALSE(ResizeForm(8000, 1000, 780).has_value());
}

TEST(EditorFrameTest, NarrowEditorIsWidenedTo3000) {
  EXPECT_EQ(WidthFloor(2999), 3000);
  EXPECT_EQ(WidthFloor(1), 3000);
  EXPECT_EQ(WidthFloor(3000), 3000);
  EXPECT_EQ(WidthFloor(7700), 7700);
}

struct ClampCase {
  int x;
  int width;
  int expected;
};

class SingleSplitterClamp : public testing::TestWithParam<ClampCase> {};

TEST_P(SingleSplitterClamp, KeepsTheGripAwayFromBothEdges) {
  EXPECT_EQ(ClampSplitter(GetParam().x, GetParam().width), GetParam().expected);
}

// At width 7700 the grip stays between 1500 and 7700 - 1500 = 6200. At 2800 the right bound is
// 1300, left of the left bound, so the right bound has to be applied last.
INSTANTIATE_TEST_SUITE_P(Cases, SingleSplitterClamp,
                         testing::Values(ClampCase{0, 7700, 1500}, ClampCase{-400, 7700, 1500},
                                         ClampCase{1500, 7700, 1500}, ClampCase{3850, 7700, 3850},
                                         ClampCase{6200, 7700, 6200}, ClampCase{9000, 7700, 6200},
                                         // Narrower than 3000: the right bound wins.
                                         ClampCase{1500, 2800, 1300}, ClampCase{100, 2800, 1300}));

// One splitter starts at half the width, two start at a third and two thirds.
TEST(EditorFrameTest, StartPositionsFollowTheMainWindowsInnerWidth) {
  EXPECT_EQ(SingleSplitterStart(7900), 3950);
  EXPECT_EQ(TwoSplitterStart(9000), (SplitterPair{3000, 6000}));
}

// Half the grip is a whole-number division, 135 / 2 = 67. The second argument is true for the file
// set editor, which keeps the full height of 5000.
TEST(EditorFrameTest, DragBarIsHalfTheGripAndShorterBy20ExceptInTheFileSetEditor) {
  const TwipRect grip{3000, 240, 135, 5000};
  EXPECT_EQ(DragBarOver(grip, false), (TwipRect{3000, 240, 67, 4980}));
  EXPECT_EQ(DragBarOver(grip, true), (TwipRect{3000, 240, 67, 5000}));
}

// bars holds both positions at the moment of release, and only the bar picked by firstBar may
// differ in expected. width is passed on for the second bar alone.
struct ReleaseCase {
  const char* what;
  bool firstBar;
  SplitterPair bars;
  int width;
  SplitterPair expected;
};

class TwoSplitterRelease : public testing::TestWithParam<ReleaseCase> {};

TEST_P(TwoSplitterRelease, AppliesTheLimits) {
  const ReleaseCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const SplitterPair got =
      c.firstBar ? ReleaseFirstBar(c.bars.x, c.bars.y) : ReleaseSecondBar(c.bars.x, c.bars.y, c.width);
  EXPECT_EQ(got, c.expected);
}

// The first bar is held 3000 left of the second and then raised to at least 2000: with 4500, 4500
// - 3000 = 1500 becomes 2000. The second is held 3000 right of the first and then cut to width -
// 2000: 8000 + 3000 = 11000 becomes 10000. In both, the edge limit comes last and may leave the
// bars closer than 3000.
INSTANTIATE_TEST_SUITE_P(
    Cases, TwoSplitterRelease,
    testing::Values(ReleaseCase{"first to 500", true, {500, 8000}, 12000, {2000, 8000}},
                    ReleaseCase{"first within 3000 of second", true, {6500, 8000}, 12000, {5000, 8000}},
                    ReleaseCase{"first free", true, {4000, 8000}, 12000, {4000, 8000}},
                    ReleaseCase{"first: at least 2000 wins", true, {4000, 4500}, 12000, {2000, 4500}},
                    ReleaseCase{"second too near first", false, {4000, 5000}, 12000, {4000, 7000}},
                    ReleaseCase{"second beyond right", false, {4000, 11500}, 12000, {4000, 10000}},
                    ReleaseCase{"second free", false, {4000, 8000}, 12000, {4000, 8000}},
                    ReleaseCase{"second: at most W-2000 wins", false, {8000, 9000}, 12000, {8000, 10000}}));

// The comparison is strict: a gap of exactly 40 already stops the bar.
TEST(EditorFrameTest, FirstBarMovesOnlyWhileLeftOfTheSecondBy40) {
  EXPECT_TRUE(FirstBarMoves(3000, 3041));
  EXPECT_FALSE(FirstBarMoves(3000, 3040));
}

// The right column starts 120 after the splitter, 3850 + 120 = 3970, and ends 120 before the edge,
// 7700 - 3970 - 120 = 3610. The list height depends on the top set beforehand: 4230 - 2400 - 600 =
// 1230.
TEST(WebDavLayoutTest, PlacesTheColumnsFromTheSplitter) {
  TwipLayout layout;
  layout.SetTop("lstDestDirs", 2400);
  const int x = LayoutWebDav(layout, 3850, 7700, 7700, 4230);
  EXPECT_EQ(x, 3850);
  EXPECT_EQ(layout["lstSrcFS"], (TwipRect{3970, 2400, 3610, 1230}));
  EXPECT_EQ(layout["cmbAvailableFS"], (TwipRect{3970, 0, 3610, 0}));
  EXPECT_EQ(layout["cmdRemoveFileSet"], (TwipRect{3970, 0, 3610, 0}));
  EXPECT_EQ(layout.Width("lstDestDirs"), 3670);
  EXPECT_EQ(layout.Width("txtDir"), 3670);
  EXPECT_EQ(layout.Width("lblWDSettings"), 7580);
  EXPECT_EQ(layout["lblTitle_1"].width, 3790);
  EXPECT_EQ(layout["Shape4"], (TwipRect{3910, 0, 3730, 2490}));
  EXPECT_EQ(layout["Shape3"].height, 2490);
  EXPECT_EQ(layout["imgSplitter"], (TwipRect{3850, 0, 0, 2700}));
}

// The return value is the clamped position, and the grip must be placed at that value, not at the
// one passed in.
TEST(WebDavLayoutTest, DragsToTheEdgesLandAtTheClamp) {
  TwipLayout layout;
  EXPECT_EQ(LayoutWebDav(layout, 10, 7700, 7700, 4230), 1500);
  EXPECT_EQ(layout.Left("imgSplitter"), 1500);
  EXPECT_EQ(LayoutWebDav(layout, 9000, 7700, 7700, 4230), 6200);
  EXPECT_EQ(layout.Left("imgSplitter"), 6200);
}

// Taking off 1740, as the height of 4230 does to reach 2490, would leave the shapes only 760 here;
// they get 2160 instead. The grip stays 210 taller than the shapes in both cases.
TEST(WebDavLayoutTest, LowEditorKeepsListHeightsButStillSetsShapesAndGrip) {
  TwipLayout layout;
  layout.SetHeight("lstDestDirs", 900);
  layout.SetHeight("lstSrcFS", 900);
  LayoutWebDav(layout, 3850, 7700, 7700, 2500);
  EXPECT_EQ(layout.Height("lstDestDirs"), 900);
  EXPECT_EQ(layout.Height("lstSrcFS"), 900);
  EXPECT_EQ(layout.Height("Shape3"), 2160);
  EXPECT_EQ(layout.Height("Shape4"), 2160);
  EXPECT_EQ(layout.Height("imgSplitter"), 2370);
}

// The two buttons share the list's width less a gap: (3670 - 120) / 2 = 1775. Only txtTo has its
// top set first, and the layout must keep that 375.
TEST(EmailLayoutTest, PlacesTheColumnsFromTheSplitter) {
  TwipLayout layout;
  layout.SetTop("txtTo", 375);
  EXPECT_EQ(LayoutEmail(layout, 3850, 7700, 4230), 3850);
  EXPECT_EQ(layout["lstCurFS"], (TwipRect{120, 0, 3670, 3030}));
  EXPECT_EQ(layout["cmdAddFileSet"].width, 1775);
  EXPECT_EQ(layout["cmdRemoveFileSet"], (TwipRect{1985, 0, 1775, 0}));
  EXPECT_EQ(layout["Shape3"], (TwipRect{60, 0, 3790, 3930}));
  EXPECT_EQ(layout["txtBody"], (TwipRect{3970, 0, 3610, 2075}));
  EXPECT_EQ(layout["Shape5"], (TwipRect{3910, 0, 3730, 3930}));
  EXPECT_EQ(layout.Width("Label4"), 3730);
  EXPECT_EQ(layout.Left("lblSubject"), 4000);
  EXPECT_EQ(layout.Left("opLimitNumber"), 4120);
  EXPECT_EQ(layout["txtTo"], (TwipRect{4720, 375, 2860, 0}));
  EXPECT_EQ(layout["txtLimitSize"], (TwipRect{5560, 0, 2030, 0}));
  EXPECT_EQ(layout["imgSplitter"], (TwipRect{3850, 0, 0, 4125}));
  EXPECT_EQ(layout.Height("picSplitter"), 4125);
}

// The middle buttons split the list's 2825 with a gap of 40, (2825 - 40) / 2 = 1392 after rounding
// down. selFiles and lvListView start at different tops but share a bottom edge: 720 + 5190 = 1080
// + 4830 = 5910.
TEST(FileSetLayoutTest, PlacesTheThreeColumns) {
  TwipLayout layout;
  LayoutFileSet(layout, 3000, 6000, 12000, 6000);
  EXPECT_EQ(layout["tvTreeView"], (TwipRect{120, 0, 2820, 5190}));
  EXPECT_EQ(layout["dlbDrives"].width, 2820);
  EXPECT_EQ(layout["selFiles"], (TwipRect{6120, 720, 5745, 5190}));
  EXPECT_EQ(layout["lvListView"], (TwipRect{3120, 1080, 2825, 4830}));
  EXPECT_EQ(layout["cmdAddDirectory"], (TwipRect{3120, 0, 1392, 0}));
  EXPECT_EQ(layout["ckRecursion"].left, 3150);
  EXPECT_EQ(layout["cmdAddFiles"], (TwipRect{4552, 0, 1392, 0}));
  EXPECT_EQ(layout["txtFilter"], (TwipRect{5032, 0, 912, 0}));
  EXPECT_EQ(layout["Shape1"], (TwipRect{0, 0, 2940, 5685}));
  EXPECT_EQ(layout["Shape2"], (TwipRect{3060, 0, 2945, 5685}));
  EXPECT_EQ(layout["Shape3"], (TwipRect{6060, 0, 5865, 5685}));
  EXPECT_EQ(layout["imgSplitter2"], (TwipRect{6000, 0, 0, 5895}));
}

// 5500 is still 500 short of the second grip and is refused all the same. On refusal neither the
// layout nor the caller's grip is touched, so the check must come before anything is written.
TEST(FtpLayoutTest, LaysNothingOutWhenTheFirstGripReachesTheSecond) {
  for (int x : {5500, 5600, 7000}) {
    TwipLayout layout;
    int grip = x;
    EXPECT_FALSE(LayoutFtp(layout, grip, 6000, 12000, 12000, 6000)) << x;
    EXPECT_TRUE(layout.controls.isEmpty());
    EXPECT_EQ(grip, x);
  }
}

// The grip is an in-out argument: 1000 comes back as 1500, and the columns follow the new value,
// as in 1500 + 120 = 1620 for lstDestDirs. The two widths differ so that a mix-up shows: lstSrcFS
// ends at 12000 - 120, while lblFTPSettings is 11900 - 120 = 11780.
TEST(FtpLayoutTest, ClampsTheFirstGripAndPlacesTheColumns) {
  TwipLayout layout;
  int x = 1000;
  ASSERT_TRUE(LayoutFtp(layout, x, 6000, 12000, 11900, 6000));
  EXPECT_EQ(x, 1500);
  EXPECT_EQ(layout["ListView1"], (TwipRect{120, 2160, 1320, 2970}));
  EXPECT_EQ(layout["lstSrcFS"], (TwipRect{6120, 2520, 5760, 3420}));
  EXPECT_EQ(layout["lstDestDirs"], (TwipRect{1620, 2520, 4305, 3420}));
  EXPECT_EQ(layout["cmdRemoveFileSet"], (TwipRect{9030, 0, 2850, 0}));
  EXPECT_EQ(layout["RichTextBox1"], (TwipRect{0, 5190, 1320, 0}));
  EXPECT_EQ(layout.Width("lblFTPSettings"), 11780);
  EXPECT_EQ(layout["Shape2"].height, 4305);
  EXPECT_EQ(layout["imgSplitter2"], (TwipRect{6000, 0, 0, 4515}));
  EXPECT_EQ(layout["Shape4"], (TwipRect{6060, 0, 5880, 4305}));
}

}  // namespace
}  // namespace ferrywing::windows
