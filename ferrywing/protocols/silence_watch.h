#pragma once
// What the protocol clients share about waiting and sending: a wait on the
// event pump that ends after a given silence, and the text of a refusal to
// send a line break.

#include <QString>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "common/event_pump.h"

namespace ferrywing {

inline const QString kUnsafeText = QStringLiteral("Not sent: the text holds a line break or a NUL character.");

class SilenceWatch {
 public:
  SilenceWatch() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { expired_ = true; });
  }
  // Runs the pump until `finished` holds (true), or until `seconds` pass
  // without a KeepAlive (false).
  bool Wait(common::EventPump& pump, int seconds, const std::function<bool()>& finished) {
    expired_ = false;
    timer_.start(std::clamp(seconds, 1, 24 * 3600) * 1000);
    bool done = true;
    while (!finished()) {
      if (expired_) {
        done = false;
        break;
      }
      pump.WaitForEvents();
    }
    timer_.stop();
    return done;
  }
  // Data moved: the silence starts again.
  void KeepAlive() {
    if (timer_.isActive()) timer_.start();
  }

 private:
  QTimer timer_;
  bool expired_ = false;
};

}  // namespace ferrywing
