#include "common/event_pump.h"

#include <QCoreApplication>

namespace common {

void EventPump::Yield() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void ScriptedEventPump::Yield() {
  ++yields;
  if (onYield) onYield(yields);
}

}  // namespace common
