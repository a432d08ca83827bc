// The main window's layout arithmetic in twips, case by case.
#include "quillmark/mainwindow/window_layout.h"

#include <gtest/gtest.h>

using namespace quillmark;

namespace {

// A window at rest: the status bar sits 300 twips above the bottom, and the last layout height
// equals the present one, so no size change enters the result. Tests override single fields from
// here.
WindowLayoutInput Window(int width, int height) {
  WindowLayoutInput in;
  in.windowWidth = width;
  in.windowHeight = height;
  in.toolbarHeight = 600;
  in.statusBarTop = height - 300;
  in.lastLayoutHeight = height;
  in.scrollBarWidth = 255;
  in.progressWidth = 4800;
  in.progressHeight = 345;
  in.cancelWidth = 1215;
  in.cancelHeight = 375;
  return in;
}

struct WidthCase {
  const char* name;
  int windowWidth;
  int panel;
  int viewer;
};

class PanelAndViewer : public ::testing::TestWithParam<WidthCase> {};

// The viewer gets what the panel leaves, but never less than 0. For 10002 twips, 30 percent is
// 3000.6, so the panel takes 3001 and the viewer 7001; at 2000 the panel keeps its 2800 and the
// viewer gets 0 instead of -800.
TEST_P(PanelAndViewer, PanelTakesThirtyPercentButAtLeast2800) {
  const WidthCase& c = GetParam();
  const WindowLayout out = LayOutWindow(Window(c.windowWidth, 9000));
  EXPECT_EQ(out.panelWidth, c.panel);
  EXPECT_EQ(out.panel.width, c.panel);
  EXPECT_EQ(out.viewer.width, c.viewer);
  EXPECT_EQ(out.viewer.left, 0);
  EXPECT_EQ(out.panel.left, c.viewer + 1);
  // The scroll bar's 255 and a fixed 425 come off the panel: 3600 leaves 2920.
  EXPECT_EQ(out.fieldWidth, c.panel - 425 - 255);
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(WindowLayout, PanelAndViewer,
                         ::testing::Values(WidthCase{"wide", 12000, 3600, 8400},
                                           WidthCase{"floorApplies", 8000, 2800, 5200},
                                           WidthCase{"roundsToNearest", 10002, 3001, 7001},
                                           WidthCase{"exactlyAtFloor", 2800, 2800, 0},
                                           WidthCase{"narrowerThanPanel", 2000, 2800, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeightCase {
  const char* name;
  int windowHeight;
  int statusBarTop;
  int lastLayoutHeight;
  int viewerHeight;
};

class ViewerHeight : public ::testing::TestWithParam<HeightCase> {};

// Height is the status bar's top less the toolbar's 600, plus the change since the last layout.
// "grown" gives 8700 - 600 + 1000 = 9100. With a last height of 1001 the change still counts, 8100
// + 7999 = 16099, while at 1000 it is left out. Negative results become 0.
TEST_P(ViewerHeight, SpaceBetweenToolbarAndStatusBar) {
  const HeightCase& c = GetParam();
  WindowLayoutInput in = Window(12000, c.windowHeight);
  in.statusBarTop = c.statusBarTop;
  in.lastLayoutHeight = c.lastLayoutHeight;
  const WindowLayout out = LayOutWindow(in);
  EXPECT_EQ(out.viewer.height, c.viewerHeight);
  EXPECT_EQ(out.panel.height, c.viewerHeight);
  EXPECT_EQ(out.viewer.top, 600);
  EXPECT_EQ(out.panel.top, 600);
  EXPECT_EQ(out.lastLayoutHeight, c.windowHeight);
  EXPECT_EQ(out.lastLayoutWidth, 12000);
}

INSTANTIATE_TEST_SUITE_P(WindowLayout, ViewerHeight,
                         ::testing::Values(HeightCase{"unchangedSize", 9000, 8700, 9000, 8100},
                                           // the bar is still where the previous size had it: the change is added
                                           HeightCase{"grown", 10000, 8700, 9000, 9100},
                                           HeightCase{"shrunk", 8000, 8700, 9000, 7100},
                                           // after a minimised window (1000 twips or less) nothing is added
                                           HeightCase{"restoredFromMinimised", 9000, 8700, 1000, 8100},
                                           HeightCase{"justAboveMinimised", 9000, 8700, 1001, 16099},
                                           HeightCase{"statusBarAtToolbar", 900, 600, 900, 0},
                                           HeightCase{"statusBarAboveToolbar", 700, 400, 700, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowLayout, StatusPanelsShareTheWidth) {
  // Each panel is rounded on its own, so the three add up to 12000 here, one twip less than the
  // window.
  const WindowLayout out = LayOutWindow(Window(12001, 9000));
  EXPECT_EQ(out.statusPanels[0], 5400);  // 5400.45
  EXPECT_EQ(out.statusPanels[1], 2400);  // 2400.2
  EXPECT_EQ(out.statusPanels[2], 4200);  // 4200.35
}

TEST(WindowLayout, ProgressDisplayLeftOfAndAboveTheMiddle) {
  const WindowLayout out = LayOutWindow(Window(12000, 9000));
  EXPECT_EQ(out.progressBar, (TwipBox{655, 3746, 4800, 345}));  // 5454.5 - 4800, 4090.9 - 345
  // The bar's left edge goes in already rounded: with 654.5 in place of 655 the sum would be about
  // 2447.0 and the result 2447.
  EXPECT_EQ(out.cancelLeft, 2448);                              // (4800 - 1215) / 2 + 655 = 2447.5
  // At 2996 and 375 high, the button ends at 3371, clear of the label that starts at 3506.
  EXPECT_EQ(out.cancelTop, 3746 - 750);
  EXPECT_EQ(out.labelLeft, 655);
  EXPECT_EQ(out.labelTop, 3746 - 240);
}

}  // namespace
