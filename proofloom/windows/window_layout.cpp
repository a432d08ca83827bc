/*
 * Raises the height to the minimum first, because the panes share what the cool bar, frame and
 * status bar leave of it. The grid then gets the width left beside the other panes, and the scroll
 * bar is set against its right edge.
 */
#include "proofloom/windows/window_layout.h"

#include <algorithm>

namespace proofloom {

namespace {

// Room the window keeps below the grid for its frame, menu and status bar.
constexpr int kFrameAndBars = 1170;
constexpr int kPaneGap = 60;

}  // namespace

WindowLayout LayOutWindow(const LayoutInput& in) {
  WindowLayout out;
  out.height = std::max(in.height, kMinimumWindowHeight);
  const int top = in.coolBarHeight + kPaneGap;
  const int left = in.chooserShown ? 3480 : 30;
  const int height = out.height - kFrameAndBars - in.coolBarHeight;
  out.coolBarWidth = in.width - 120;

  int gridWidth = 0;
  if (in.pagesShown) {
    // With the splitter at 6000 and a scroll width of 255, the grid runs from 30 to 5715 and the
    // scroll bar to 5970, where the splitter's rectangle begins. With the chooser shown the grid
    // starts at 3480 and ends at the same place.
    gridWidth = in.splitterLeft - in.scrollWidth - (in.chooserShown ? 3510 : 60);
    const int stripLeft = in.splitterLeft + kSplitterWidth;
    out.strip = QRect(stripLeft, top, in.width - in.splitterLeft - 210, height);
    out.splitter = QRect(in.splitterLeft - 30, top, kSplitterWidth, height);
  } else {
    gridWidth = in.width - in.scrollWidth - (in.chooserShown ? 3885 : 180);
  }
  out.grid = QRect(left, top, gridWidth, height);
  out.scroll = QRect(left + gridWidth, top, in.scrollWidth, height);
  out.chooser = QRect(0, top, kChooserWidth, height);
  out.fileListHeight = height - in.dirHeight - in.driveHeight - kPaneGap;
  return out;
}

int SplitterAtMiddle(const QRect& grid) {
  return grid.left() + grid.width() / 2;
}

}  // namespace proofloom
