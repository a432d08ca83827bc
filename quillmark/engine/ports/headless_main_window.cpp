#include "quillmark/engine/ports/headless_main_window.h"

namespace quillmark {

void HeadlessMainWindow::ClearStatusBar() {
  calls.push_back("ClearStatusBar");
  panels = {};
}

void HeadlessMainWindow::RefreshIndex() {
  calls.push_back("RefreshIndex");
  if (refreshIndex) refreshIndex();
}

void HeadlessMainWindow::ZoomOntoZone(const QRect& zone) {
  calls.push_back("ZoomOntoZone");
  zoneZooms.push_back(zone);
}

void HeadlessMainWindow::SetCurrentFile(const QString& path) {
  calls.push_back("SetCurrentFile");
  currentFile = path;
}

QString HeadlessMainWindow::StatusPanel(int panel) const {
  return panel >= 1 && panel <= 3 ? panels[static_cast<size_t>(panel - 1)] : QString();
}

void HeadlessMainWindow::SetStatusPanel(int panel, const QString& text) {
  if (panel >= 1 && panel <= 3) panels[static_cast<size_t>(panel - 1)] = text;
}

void HeadlessMainWindow::SetProgressRange(double minimum, double maximum) {
  progressMin = minimum;
  progressMax = maximum;
}

void HeadlessMainWindow::SetProgressCaption(const QString& text, bool visible) {
  progressCaption = text;
  progressCaptionVisible = visible;
}

}  // namespace quillmark
