#pragma once
// Where the main window puts the viewer, the index panel, the status bar
// panels and the batch progress display, in twips, as a pure function: the
// window converts to pixels only when it applies the result, so every number
// can be checked without a screen.

namespace quillmark {

inline constexpr int kIndexPanelMinWidth = 2800;

struct TwipBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const TwipBox&) const = default;
};

// What the layout reads: the window's size, the bars' places, the sizes of
// the controls it centres, and the height at the previous layout.
struct WindowLayoutInput {
  int windowWidth = 0;
  int windowHeight = 0;
  int toolbarHeight = 0;
  int statusBarTop = 0;
  int lastLayoutHeight = 0;
  int scrollBarWidth = 0;
  int progressWidth = 0;
  int progressHeight = 0;
  int cancelWidth = 0;
  int cancelHeight = 0;
};

struct WindowLayout {
  int panelWidth = 0;
  int fieldWidth = 0;  // field boxes and their labels inside the panel
  TwipBox viewer;      // imgEdit; the thumbnail, PDF and OLE surfaces take the same place
  TwipBox panel;       // frmIndex
  int statusPanels[3] = {0, 0, 0};
  TwipBox progressBar;  // ProgressBar1 (its size is the input's)
  int cancelLeft = 0, cancelTop = 0;
  int labelLeft = 0, labelTop = 0;
  int lastLayoutHeight = 0;
  int lastLayoutWidth = 0;
};

// Whole twips, rounded to the nearest. The panel takes 30 percent of the
// width and at least kIndexPanelMinWidth, the viewer the rest (never below
// 0); no height comes out negative.
WindowLayout LayOutWindow(const WindowLayoutInput& in);

}  // namespace quillmark
