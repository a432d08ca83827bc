#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "quillmark/engine/ports/main_window_port.h"

namespace quillmark {

// Keeps what a window would show in members and records each screen call by
// name, so engine code runs, and is checked, without a display.
class HeadlessMainWindow : public MainWindowPort {
 public:
  void SetupJobEndScreen() override { calls.push_back("SetupJobEndScreen"); }
  void SetupJobInProgressScreen() override { calls.push_back("SetupJobInProgressScreen"); }
  void DisableJobMenus() override { calls.push_back("DisableJobMenus"); }
  void EnableJobMenus() override { calls.push_back("EnableJobMenus"); }
  void PageButtonDisable() override { calls.push_back("PageButtonDisable"); }
  void ClearStatusBar() override;
  void RefreshIndex() override;

  void SetZoom() override { calls.push_back("SetZoom"); }
  void SetCurrentFile(const common::HeldFile& file) override;
  int GetPageCount() override { return pageCount; }
  bool HasPdfViewer() const override { return hasPdfViewer; }
  void SaveShownPage() override { calls.push_back("SaveShownPage"); }

  QString Caption() const override { return caption; }
  void SetCaption(const QString& text) override { caption = text; }
  WindowPlacement Placement() const override { return placement; }
  void SetBusyPointer(bool busy) override { this->busy = busy; }

  QString StatusPanel(int panel) const override;
  void SetStatusPanel(int panel, const QString& text) override;

  void SetProgressVisible(bool visible) override { progressVisible = visible; }
  void SetProgressRange(double minimum, double maximum) override;
  void SetProgressValue(double value) override;
  double ProgressValue() const override { return progressValue; }
  double ProgressMaximum() const override { return progressMax; }
  void SetProgressCaption(const QString& text, bool visible) override;
  void SetCancelBatchVisible(bool visible) override { cancelVisible = visible; }
  void SetViewerVisible(bool visible) override { viewerVisible = visible; }
  void ClearSurfaces() override { ++surfaceClears; }
  void ShowFieldBoxes() override { ++fieldBoxShows; }
  void FocusFieldBox(int field) override { focusedField = field; }
  void SetDeletionMark(bool marked) override { deletionMark = marked; }
  std::optional<QSize> ShownImageSize() const override { return shownImageSize; }
  void ZoomOntoZone(const QRect& zone) override;

  // The progress the window's status bar would show, as one line of text
  // (the progress caption with its percentage, then the second panel);
  // empty when there is none.
  QString ProgressText() const;
  // Hears ProgressText whenever it changes: an unattended run on a terminal
  // keeps it as one updating line, so a long batch shows it is moving.
  std::function<void(const QString&)> progressLine;

  std::vector<QString> calls;
  // What RefreshIndex does besides being recorded: bound by
  // BindHeadlessPanel, the engine's rebuild of the field boxes' model, so a
  // run without the window keeps the boxes a window would show.
  std::function<void()> refreshIndex;
  QString caption;
  common::HeldFile currentFile;
  WindowPlacement placement;
  bool busy = false;
  bool hasPdfViewer = false;
  int pageCount = 1;
  std::array<QString, 3> panels;
  bool progressVisible = false;
  double progressMin = 0, progressMax = 100, progressValue = 0;
  QString progressCaption;
  bool progressCaptionVisible = false;
  bool cancelVisible = false;
  bool viewerVisible = true;
  bool deletionMark = false;

  int surfaceClears = 0;                // ClearSurfaces calls
  int fieldBoxShows = 0;                // ShowFieldBoxes calls
  std::optional<int> focusedField;      // the last FocusFieldBox
  std::optional<QSize> shownImageSize;  // nothing: no image shown
  std::vector<QRect> zoneZooms;         // each ZoomOntoZone, in order

 private:
  void ReportProgress();
  QString reportedProgress_;
};

}  // namespace quillmark
