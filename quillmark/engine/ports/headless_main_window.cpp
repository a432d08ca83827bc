/*
 * Stands in for the window by storing what it is told and logging some calls by name. Progress
 * value, caption and second-panel changes all run through one report step, which builds the line
 * from the stored state and passes it on only when it differs from the last one sent.
 */
#include "quillmark/engine/ports/headless_main_window.h"

#include <QStringList>
#include <algorithm>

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

void HeadlessMainWindow::SetCurrentFile(const common::HeldFile& file) {
  calls.push_back("SetCurrentFile");
  currentFile = file;
}

QString HeadlessMainWindow::StatusPanel(int panel) const {
  return panel >= 1 && panel <= 3 ? panels[static_cast<size_t>(panel - 1)] : QString();
}

void HeadlessMainWindow::SetStatusPanel(int panel, const QString& text) {
  if (panel >= 1 && panel <= 3) panels[static_cast<size_t>(panel - 1)] = text;
  if (panel == 2) ReportProgress();
}

void HeadlessMainWindow::SetProgressValue(double value) {
  progressValue = value;
  ReportProgress();
}

void HeadlessMainWindow::SetProgressRange(double minimum, double maximum) {
  progressMin = minimum;
  // Sends no report itself; the new range shows with the next one.
  progressMax = maximum;
}

void HeadlessMainWindow::SetProgressCaption(const QString& text, bool visible) {
  progressCaption = text;
  progressCaptionVisible = visible;
  ReportProgress();
}

QString HeadlessMainWindow::ProgressText() const {
  QStringList parts;
  if (progressCaptionVisible && !progressCaption.isEmpty()) {
    const double span = progressMax - progressMin;
    // An empty or reversed range counts as 0, which also avoids dividing by zero; a value of 30 in
    // 20 to 60 gives 25%.
    const double share = span > 0 ? std::clamp((progressValue - progressMin) / span, 0.0, 1.0) : 0.0;
    parts << QStringLiteral("%1 %2%").arg(progressCaption).arg(qRound(share * 100));
  }
  if (!panels[1].isEmpty()) parts << panels[1];
  return parts.join(QStringLiteral("  "));
}

void HeadlessMainWindow::ReportProgress() {
  if (!progressLine) return;
  const QString text = ProgressText();
  if (text == reportedProgress_) return;
  // Stored before the call, so a setter used inside progressLine that leaves the text unchanged
  // stops at the check above.
  reportedProgress_ = text;
  progressLine(text);
}

}  // namespace quillmark
