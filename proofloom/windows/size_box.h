#pragma once
// A number box with its up-down buttons and the one-shot timer that delays
// the reload after a change, as the image and page bands have them.

#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <optional>

class QToolButton;

namespace proofloom {

class SizeBox : public QWidget {
  Q_OBJECT
 public:
  // name is the box's own ("ThumbWidth"): the box is "txt" + name, the
  // up-down "ud" + name, the timer "time" + name.
  SizeBox(const QString& name, const QString& designText, int minimum, int maximum, int step, QWidget* parent);

  QLineEdit* edit() const { return edit_; }
  QTimer* timer() const { return timer_; }
  // The whole number in the box; nothing when it holds none.
  std::optional<int> value() const;
  // The up-down button: one step, within the range, written into the box.
  void Step(bool up);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  // Stops the timer if it runs and starts it again.
  void RestartTimer();

 private:
  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
  QTimer* timer_;
  int minimum_;
  int maximum_;
  int step_;
};

}  // namespace proofloom
