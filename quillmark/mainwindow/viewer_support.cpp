/*
 * Brackets a routine with the busy pointer and enables controls through dynamic properties that
 * keep the last wish apart from the hold.
 */
#include "quillmark/mainwindow/viewer_support.h"

#include <QAction>
#include <QWidget>

namespace quillmark {

BusyWhile::BusyWhile(QuillmarkState& qm) : qm_(qm) {
  Quietly([this] { qm_.services.pump().Yield(); });
  qm_.services.window().SetBusyPointer(true);
}

BusyWhile::~BusyWhile() {
  Quietly([this] { qm_.services.pump().Yield(); });
  qm_.services.window().SetBusyPointer(false);
}

bool HeldByWait(const QObject* control) {
  return control && control->property(kHeldByWait).toBool();
}

void SetControlEnabled(QObject* control, bool enabled) {
  if (!control) return;
  control->setProperty(kScreenEnabled, enabled);
  // The wish is stored before this test, so a held control still remembers a request to enable it.
  const bool shown = enabled && !HeldByWait(control);
  if (auto* action = qobject_cast<QAction*>(control)) action->setEnabled(shown);
  if (auto* widget = qobject_cast<QWidget*>(control)) widget->setEnabled(shown);
}

}  // namespace quillmark
