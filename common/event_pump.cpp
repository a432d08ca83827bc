/*
 * Passes control to Qt's event loop from inside long work; without an application even the waiting
 * call returns at once, unslept.
 */
#include "common/event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace common {

void EventPump::Yield() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void EventPump::WaitForEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ScriptedEventPump::Yield() {
  ++yields;
  if (onYield) onYield(yields);
}

}  // namespace common
