#pragma once
// The members of the main window that engine code calls. The window
// implements it; HeadlessMainWindow stands in for it in tests and runs
// without a display.

#include <QString>
#include <array>
#include <vector>

namespace quillmark {

// The window's state and placement; positions and sizes in twips.
struct WindowPlacement {
  int state = 0;  // 0 normal, 1 minimised, 2 maximised
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

class MainWindow {
 public:
  virtual ~MainWindow() = default;

  // Screen modes.
  virtual void SetupJobEndScreen() = 0;
  virtual void SetupJobInProgressScreen() = 0;
  virtual void DisableJobMenus() = 0;
  virtual void EnableJobMenus() = 0;
  virtual void PageButtonDisable() = 0;
  virtual void ClearStatusBar() = 0;
  virtual void RefreshIndex() = 0;

  // The file shown.
  virtual void SetZoom() = 0;
  virtual void SetCurrentFile(const QString& path) = 0;
  virtual int GetPageCount() = 0;
  virtual bool HasPdfViewer() const = 0;

  // Caption, placement, pointer.
  virtual QString Caption() const = 0;
  virtual void SetCaption(const QString& caption) = 0;
  virtual WindowPlacement Placement() const = 0;
  virtual void SetBusyPointer(bool busy) = 0;

  // Status bar panels 1 to 3.
  virtual QString StatusPanel(int panel) const = 0;
  virtual void SetStatusPanel(int panel, const QString& text) = 0;

  // Progress: the bar, its caption and the batch Cancel button.
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetProgressRange(double minimum, double maximum) = 0;
  virtual void SetProgressValue(double value) = 0;
  virtual double ProgressValue() const = 0;
  virtual double ProgressMaximum() const = 0;
  virtual void SetProgressCaption(const QString& caption, bool visible) = 0;
  virtual void SetCancelBatchVisible(bool visible) = 0;
};

// Keeps what a window would show in members and records each screen call by
// name, so engine code runs, and is checked, without a display.
class HeadlessMainWindow : public MainWindow {
 public:
  void SetupJobEndScreen() override { calls.push_back("SetupJobEndScreen"); }
  void SetupJobInProgressScreen() override { calls.push_back("SetupJobInProgressScreen"); }
  void DisableJobMenus() override { calls.push_back("DisableJobMenus"); }
  void EnableJobMenus() override { calls.push_back("EnableJobMenus"); }
  void PageButtonDisable() override { calls.push_back("PageButtonDisable"); }
  void ClearStatusBar() override;
  void RefreshIndex() override { calls.push_back("RefreshIndex"); }

  void SetZoom() override { calls.push_back("SetZoom"); }
  void SetCurrentFile(const QString& path) override;
  int GetPageCount() override { return pageCount; }
  bool HasPdfViewer() const override { return hasPdfViewer; }

  QString Caption() const override { return caption; }
  void SetCaption(const QString& text) override { caption = text; }
  WindowPlacement Placement() const override { return placement; }
  void SetBusyPointer(bool busy) override { this->busy = busy; }

  QString StatusPanel(int panel) const override;
  void SetStatusPanel(int panel, const QString& text) override;

  void SetProgressVisible(bool visible) override { progressVisible = visible; }
  void SetProgressRange(double minimum, double maximum) override;
  void SetProgressValue(double value) override { progressValue = value; }
  double ProgressValue() const override { return progressValue; }
  double ProgressMaximum() const override { return progressMax; }
  void SetProgressCaption(const QString& text, bool visible) override;
  void SetCancelBatchVisible(bool visible) override { cancelVisible = visible; }

  std::vector<QString> calls;
  QString caption;
  QString currentFile;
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
};

}  // namespace quillmark
