/*
 * Puts messages and questions to the operator in modal Qt boxes, unless this process holds a lock
 * on a shared document. Message then writes the text to standard error, queues the box for later
 * and returns the unattended answer at once, while Input reports a cancel and queues nothing.
 * ShowBox translates the request's buttons to Qt's and the pressed one back.
 */
#include "common/widgets/qt_prompter.h"

#include <QInputDialog>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "common/shared_locks.h"

namespace common {
namespace {

QMessageBox::StandardButton ToQt(MsgResult r) {
  switch (r) {
    case MsgResult::OK: return QMessageBox::Ok;
    case MsgResult::Cancel: return QMessageBox::Cancel;
    case MsgResult::Abort: return QMessageBox::Abort;
    case MsgResult::Retry: return QMessageBox::Retry;
    case MsgResult::Ignore: return QMessageBox::Ignore;
    case MsgResult::Yes: return QMessageBox::Yes;
    case MsgResult::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon ToQt(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::None: return QMessageBox::NoIcon;
    case MsgIcon::Critical: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::Exclamation: return QMessageBox::Warning;
    case MsgIcon::Information: return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

// Texts break their lines with carriage returns alone, which a label does
// not break on.
QString WithLineBreaks(QString text) {
  // The pair goes first: replacing lone returns before it would turn one "\r\n" into two line
  // breaks.
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');
}

MsgResult ShowBox(QWidget* parent, const MessageRequest& request) {
  QMessageBox box(ToQt(request.icon), request.title, WithLineBreaks(request.text), QMessageBox::NoButton, parent);
  const auto buttons = ButtonsOf(request.buttons);
  for (MsgResult b : buttons) box.addButton(ToQt(b));
  // Qt accepts only a button already in the box as the default, so this follows the loop.
  box.setDefaultButton(ToQt(DefaultAnswer(request)));
  const int pressed = box.exec();
  for (MsgResult b : buttons) {
    if (pressed == ToQt(b)) return b;
  }
  // Closed with Escape or the title bar: Cancel where there is one.
  return buttons.size() == 1 ? buttons.front() : MsgResult::Cancel;
}

// Tried again every tenth of a second on the window's event loop until the
// process holds no lock on a shared document.
void ShowWhenUnlocked(QPointer<QWidget> parent, const MessageRequest& request) {
  // The request is captured by value because the caller's may be gone when the timer fires. If the
  // window is destroyed meanwhile, the QPointer is null and the box opens without a parent.
  QTimer::singleShot(100, qApp, [parent, request] {
    if (SharedLocksHeld() > 0)
      ShowWhenUnlocked(parent, request);
    else
      ShowBox(parent, request);
  });
}

}  // namespace

MsgResult QtPrompter::Message(const MessageRequest& request) {
  if (SharedLocksHeld() == 0) return ShowBox(parent_, request);
  WriteToStandardError(request.title, request.text);
  // Only OK is offered, since the caller gets its answer below and nothing pressed later can
  // change it.
  ShowWhenUnlocked(parent_, MessageRequest{request.text, request.title, MsgButtons::OK, request.icon, 0});
  return UnattendedAnswer(request);
}

std::optional<QString> QtPrompter::Input(const InputRequest& request) {
  if (SharedLocksHeld() > 0) {
    WriteToStandardError(request.title, request.prompt);
    return std::nullopt;
  }
  bool ok = false;
  const QString text = QInputDialog::getText(parent_, request.title, WithLineBreaks(request.prompt), QLineEdit::Normal,
                                             request.defaultText, &ok);
  // `ok` tells a cancel from an empty text that was accepted.
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace common
