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
};

// For tests: counts the yields and runs `onYield` with the count at each,
// as a Cancel pressed during a long loop would.
class ScriptedEventPump : public EventPump {
 public:
  void Yield() override;
  int yields = 0;
  std::function<void(int)> onYield;
};

}  // namespace common
