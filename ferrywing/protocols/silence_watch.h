#pragma once
// What the protocol clients share about waiting and sending: a wait on the
// event pump that ends after a given silence, and the text of a refusal to
// send a line break.

#include <QElapsedTimer>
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
    QObject::connect(&timer_, &QTimer::timeout, [this] { OnTimeout(); });
  }
  // Runs the pump until `finished` holds (true), or until `seconds` pass
  // without a KeepAlive (false).
  bool Wait(common::EventPump& pump, int seconds, const std::function<bool()>& finished) {
    expired_ = false;
    silenceMs_ = qint64(std::clamp(seconds, 1, 24 * 3600)) * 1000;
    lastActivity_.start();
    timer_.start(int(silenceMs_));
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
  // Data moved: the silence starts again. Called for every piece of data, so
  // it only notes the time; the timer, when it fires, waits again for what
  // is left of the silence since then (restarting a timer is a round through
  // the event dispatcher each time).
  void KeepAlive() {
    if (timer_.isActive()) lastActivity_.start();
  }

 private:
  void OnTimeout() {
    const qint64 left = silenceMs_ - lastActivity_.elapsed();
    if (left > 0) {
      timer_.start(int(left));
    } else {
      expired_ = true;
    }
  }

  QTimer timer_;
  QElapsedTimer lastActivity_;
  qint64 silenceMs_ = 0;
  bool expired_ = false;
};

}  // namespace ferrywing
