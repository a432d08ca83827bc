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

void SetControlEnabled(QObject* control, bool enabled) {
  if (!control) return;
  control->setProperty("screenEnabled", enabled);
  if (auto* action = qobject_cast<QAction*>(control)) action->setEnabled(enabled);
  if (auto* widget = qobject_cast<QWidget*>(control)) widget->setEnabled(enabled);
}

}  // namespace quillmark
