#pragma once
// Long loops run on the window thread and yield here after each step, so the
// window stays responsive and a Cancel press is seen.

#include <functional>

namespace common {

class EventPump {
 public:
  virtual ~EventPump() = default;
  // Runs the events that are waiting (none when there is no application).
  virtual void Yield();
  // Runs the events that are waiting, first sleeping until there is one: a
  // wait for another thread's result that keeps the window alive without
  // spinning.
  virtual void WaitForEvents();
};

// For tests: counts the yields and runs `onYield` with the count at each,
// as a Cancel pressed during a long loop would.
class ScriptedEventPump : public EventPump {
 public:
  void Yield() override;
  void WaitForEvents() override { Yield(); }
  int yields = 0;
  std::function<void(int)> onYield;
};

}  // namespace common
