#pragma once
// Where the window puts its panes, in twips (15 a pixel), as a pure
// function of the window's size and switches, so the arithmetic is tested
// without a window.

#include <QRect>

namespace proofloom {

inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kMinimumWindowHeight = 5000;
inline constexpr int kChooserWidth = 3495;
inline constexpr int kSplitterWidth = 60;

struct LayoutInput {
  int width = 0;  // the window's outer size
  int height = 0;
  int coolBarHeight = 0;
  int scrollWidth = 0;
  int driveHeight = 0;  // the chooser's drive list and folder tree
  int dirHeight = 0;
  bool chooserShown = false;
  bool pagesShown = false;
  int splitterLeft = 0;  // where the splitter bar stands
};

struct WindowLayout {
  int height = 0;  // the window's height after the minimum
  int coolBarWidth = 0;
  QRect grid;
  QRect scroll;
  QRect chooser;
  int fileListHeight = 0;
  QRect strip;     // only meaningful with the strip shown
  QRect splitter;  // the grip between grid and strip
};

WindowLayout LayOutWindow(const LayoutInput& in);

// Where the splitter bar stands when the strip is switched on: the middle of
// the grid area.
int SplitterAtMiddle(const QRect& grid);

}  // namespace proofloom
