#pragma once
// frmTransferStatus: the window a run shows in place of the editor. The run
// writes its progress into the engine's status model; this window shows that
// model and is refreshed each time the run lets the window handle events.

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>
#include <array>
#include <optional>

#include "common/event_pump.h"
#include "ferrywing/engine/transfer_status.h"

namespace ferrywing::windows {

// Sizes of the window's controls in twips for a window of the given size,
// as Form_Resize sets them.
struct StatusLayout {
  int width = 0;        // the window's own width after its floor of 3000
  int titleWidth = 0;   // the three title bars and frames
  int statusWidth = 0;  // the two status lines, the three bars and the list
  int shape3Height = 0;
  int listHeight = 0;
  int fileNameColumn = 0;
  int progressColumn = 0;
  bool operator==(const StatusLayout&) const = default;
};
StatusLayout StatusWindowLayout(int width, int height);

// Where ResizeForm puts the window in the main window's client area, in
// twips; empty when a size would come out negative.
struct StatusPlace {
  int left = 60;
  int top = 60;
  long long width = 0;
  long long height = 0;
};
std::optional<StatusPlace> StatusWindowPlace(long long mainWidth, long long mainHeight, int picture1Height,
                                             int childFormMargin);

class frmTransferStatus : public QWidget {
  Q_OBJECT
 public:
  // The window empties the model's range of changed rows as it shows them.
  frmTransferStatus(ferrywing::frmTransferStatus& model, QWidget* parent);

  void ResizeForm(long long iWidth, long long iHeight, int picture1Height, int childFormMargin);
  // Shows what the run has written into the model so far, touching only
  // what changed since the last refresh.
  void Refresh();

  QLabel* lblTitle(int index) const { return lblTitle_[static_cast<size_t>(index)]; }
  QLabel* lblOverallStatus() const { return lblOverallStatus_; }
  QLabel* lblComStatus() const { return lblComStatus_; }
  QProgressBar* ProgressBar(int number) const { return bars_[static_cast<size_t>(number - 1)]; }
  QTreeWidget* ListView1() const { return ListView1_; }
  QFrame* Shape(int number) const { return shapes_[static_cast<size_t>(number - 1)]; }
  QTextEdit* RichTextBox1() const { return RichTextBox1_; }

  int ToTwips(int pixels) const;
  int ToPixels(long long twips) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Place(QWidget* control, int left, int top, int width, int height);
  void SetWidth(QWidget* control, int twips);
  void SetHeight(QWidget* control, int twips);
  void FillList();

  ferrywing::frmTransferStatus& model_;
  std::array<QLabel*, 3> lblTitle_{};
  std::array<QFrame*, 3> shapes_{};
  std::array<QProgressBar*, 3> bars_{};
  QLabel* lblOverallStatus_ = nullptr;
  QLabel* lblComStatus_ = nullptr;
  QTreeWidget* ListView1_ = nullptr;
  QTextEdit* RichTextBox1_ = nullptr;
  qint64 shownLog_ = 0;
  // The model's list as last shown: its version and selected row.
  quint64 shownVersion_ = 0;
  int shownSelected_ = -1;
};

// The pump a run yields to while the status window is up: the window shows
// the model's latest state, then the events run as they would without it.
class StatusWindowPump : public common::EventPump {
 public:
  StatusWindowPump(common::EventPump& inner, frmTransferStatus& window) : inner_(inner), window_(window) {}
  void Yield() override {
    window_.Refresh();
    inner_.Yield();
  }
  void WaitForEvents() override {
    window_.Refresh();
    inner_.WaitForEvents();
  }

 private:
  common::EventPump& inner_;
  frmTransferStatus& window_;
};

}  // namespace ferrywing::windows
