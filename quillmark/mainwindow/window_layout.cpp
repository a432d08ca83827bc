#include "quillmark/mainwindow/window_layout.h"

#include <algorithm>
#include <cmath>

namespace quillmark {

namespace {

int Nearest(double twips) {
  return static_cast<int>(std::lround(twips));
}

}  // namespace

WindowLayout LayOutWindow(const WindowLayoutInput& in) {
  WindowLayout out;
  out.panelWidth = std::max(Nearest(in.windowWidth * 0.3), kIndexPanelMinWidth);
  out.fieldWidth = out.panelWidth - 425 - in.scrollBarWidth;

  // The status bar's top is the one before this size change, so a grown or
  // shrunk window adds its change; after a minimised window (1000 twips or
  // less) the bar is already where the restored size puts it.
  int height = in.statusBarTop - in.toolbarHeight;
  if (in.lastLayoutHeight > 1000) height += in.windowHeight - in.lastLayoutHeight;
  height = std::max(height, 0);

  out.viewer = {0, in.toolbarHeight, std::max(in.windowWidth - out.panelWidth, 0), height};
  out.panel = {out.viewer.width + 1, in.toolbarHeight, out.panelWidth, height};

  out.statusPanels[0] = Nearest(in.windowWidth * 0.45);
  out.statusPanels[1] = Nearest(in.windowWidth * 0.2);
  out.statusPanels[2] = Nearest(in.windowWidth * 0.35);

  out.progressBar = {Nearest(in.windowWidth / 2.2 - in.progressWidth),
                     Nearest(in.windowHeight / 2.2 - in.progressHeight), in.progressWidth, in.progressHeight};
  out.cancelLeft = Nearest((in.progressWidth - in.cancelWidth) / 2.0 + out.progressBar.left);
  out.cancelTop = out.progressBar.top - 2 * in.cancelHeight;
  out.labelLeft = out.progressBar.left;
  out.labelTop = out.progressBar.top - 240;

  out.lastLayoutHeight = in.windowHeight;
  out.lastLayoutWidth = in.windowWidth;
  return out;
}

}  // namespace quillmark
