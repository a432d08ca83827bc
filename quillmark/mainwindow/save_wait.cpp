// The window's side of a record save that waits for its document while
// another station holds it: the events run, but the record stays the one the
// save took, with the values its file is being named from and the page that
// is going into the document. Whatever would change them is disabled for the
// wait and refused should it come anyway; it comes back as the screens want
// it, whether the save went on, failed or the job ended meanwhile.

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

#include "quillmark/engine/database/data_control.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/main_window.h"
#include "quillmark/mainwindow/toolbar_commands.h"
#include "quillmark/mainwindow/viewer_support.h"
#include "ui_main_window.h"

namespace quillmark {

namespace {

bool IsEnabled(const QObject* control) {
  if (const auto* action = qobject_cast<const QAction*>(control)) return action->isEnabled();
  if (const auto* widget = qobject_cast<const QWidget*>(control)) return widget->isEnabled();
  return false;
}

void Enable(QObject* control, bool on) {
  if (auto* action = qobject_cast<QAction*>(control)) action->setEnabled(on);
  if (auto* widget = qobject_cast<QWidget*>(control)) widget->setEnabled(on);
}

}  // namespace

bool frmQuillmark::RecordPinned() const {
  return OcrWaiting() || qm_.Data1().SaveWaiting > 0;
}

// Every menu entry, toolbar button and panel button whose command a wait
// refuses (the page edits, the record and page moves, the index, scan and
// job commands), and the image file box. The commands that only look, End
// Job and Exit stay.
std::vector<QObject*> frmQuillmark::ControlsThatChangeTheRecord() const {
  std::vector<QObject*> controls;
  const auto add = [&](QObject* control, const QString& command) {
    if (control->property(kAwaitsCommand).toBool()) return;  // never enabled anyway
    if (!RunsDuringWait(command + QStringLiteral("_Click"))) controls.push_back(control);
  };
  const QList<QAction*> toolbar = ui_->Toolbar1->actions();
  // The window's own entries and buttons, not the actions of its widgets.
  for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (action->objectName().isEmpty() || action->isSeparator()) continue;
    const bool onToolbar = toolbar.contains(action);
    add(action, onToolbar ? ToolbarCommand(action->property("description").toString()) : action->objectName());
  }
  for (QPushButton* button : frmIndex_->findChildren<QPushButton*>()) add(button, button->objectName());
  controls.push_back(frmIndex_->txtImageFile());
  return controls;
}

void frmQuillmark::HoldWhileSaveWaits(bool waiting) {
  if (waiting == saveHold_) return;
  saveHold_ = waiting;
  if (waiting) {
    // The boxes first: the focus leaves them before anything else goes off.
    frmIndex_->HoldBoxes(true);
    for (QObject* control : ControlsThatChangeTheRecord()) {
      heldBySave_.emplace_back(control, IsEnabled(control));
      control->setProperty(kHeldByWait, true);
      Enable(control, false);
    }
    return;
  }
  for (const auto& [control, was] : heldBySave_) {
    if (!control) continue;
    control->setProperty(kHeldByWait, QVariant());
    // What the screens asked for meanwhile (the job may have ended), else
    // the state before the wait.
    const QVariant screens = control->property(kScreenEnabled);
    Enable(control, screens.isValid() ? screens.toBool() : was);
  }
  heldBySave_.clear();
  frmIndex_->HoldBoxes(false);
}

}  // namespace quillmark
