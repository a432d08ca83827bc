#pragma once
// Data1's bar in the main window's status bar: first, previous, next and last
// buttons around the control's caption, over the engine's DataControl. Its
// look follows the control (caption, shown, enabled); its buttons are the
// control's record bar.

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace quillmark {

class DataControl;
enum class RecordButton;

class RecordBar : public QWidget {
  Q_OBJECT

 public:
  RecordBar(DataControl& data, QWidget* parent = nullptr);

  // Shows the control's caption and enabled state (its shown state is the
  // screen modes' and the control's together).
  void ShowControl();

  QToolButton* button(RecordButton which) const;

  // Answers whether a click may move the records now; the window says no
  // while a recognition is waited for. Unset: always.
  std::function<bool()> mayMove;
  QLabel* caption() const { return caption_; }

 private:
  DataControl& data_;
  QToolButton* buttons_[4] = {};
  QLabel* caption_ = nullptr;
};

}  // namespace quillmark
