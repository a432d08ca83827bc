/*
 * Runs a callback when a control loses the keyboard focus, through an event filter made as the
 * control's child, so Qt deletes the filter together with the control.
 */
#include "quillmark/options/leave_handler.h"

#include <QEvent>
#include <QFocusEvent>

namespace quillmark {

namespace {

class LeaveFilter : public QObject {
 public:
  LeaveFilter(QObject* parent, std::function<void()> handler) : QObject(parent), handler_(std::move(handler)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
        handler_();
    }
    // The event is passed on, so the control still does its own focus-out work after the handler
    // ran.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> handler_;
};

}  // namespace

void OnLeave(QWidget* control, std::function<void()> handler) {
  control->installEventFilter(new LeaveFilter(control, std::move(handler)));
}

}  // namespace quillmark
