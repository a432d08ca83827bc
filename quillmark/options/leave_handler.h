#pragma once
// The options dialog's "_Validate" handlers run when the keyboard focus
// leaves their control for another control of the window. A message box or
// a menu taking the focus is no leaving, and the handler never keeps the
// focus where it was.

#include <QWidget>
#include <functional>

namespace quillmark {

void OnLeave(QWidget* control, std::function<void()> handler);

}  // namespace quillmark
