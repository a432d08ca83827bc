#pragma once
// What the protocol clients share about waiting and sending: a wait on the
// event pump with a deadline that only progress moves, and the text of a
// refusal to send a line break.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "common/event_pump.h"

namespace ferrywing {

inline const QString kUnsafeText = QStringLiteral("Not sent: the text holds a line break or a NUL character.");

// The slowest transfer a wait accepts, in bytes a second, unless a caller
// sets another.
inline constexpr qint32 kMinimumRate = 1024;

class SilenceWatch {
 public:
  SilenceWatch() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { OnTimeout(); });
  }
  // Runs the pump until `finished` holds (true), or until the deadline
  // passes (false). The deadline starts `seconds` ahead; each byte that
  // moves puts it off by the time that byte takes at `minimumRate`, never
  // past `seconds` from now. So a silent peer and one that trickles bytes
  // (each of which would restart a plain silence timer) both end the wait
  // within about `seconds`, while a transfer at the rate or faster never
  // does.
  bool Wait(common::EventPump& pump, int seconds, const std::function<bool()>& finished,
            qint32 minimumRate = kMinimumRate) {
    expired_ = false;
    windowMs_ = qint64(std::clamp(seconds, 1, 24 * 3600)) * 1000;
    usPerByte_ = 1000000.0 / double(std::max(minimumRate, 1));
    clock_.start();
    deadlineUs_ = windowMs_ * 1000;
    timer_.start(int(windowMs_));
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
  // `bytes` moved. Called for every piece of data, so it only moves the
  // deadline; the timer, when it fires, waits again for what is left of it
  // (restarting a timer is a round through the event dispatcher each time).
  void KeepAlive(qint64 bytes) {
    if (!timer_.isActive() || bytes <= 0) return;
    const qint64 nowUs = clock_.nsecsElapsed() / 1000;
    deadlineUs_ = std::min(nowUs + windowMs_ * 1000, deadlineUs_ + qint64(double(bytes) * usPerByte_));
  }

 private:
  void OnTimeout() {
    const qint64 leftMs = (deadlineUs_ - clock_.nsecsElapsed() / 1000 + 999) / 1000;
    if (leftMs > 0) {
      timer_.start(int(leftMs));
    } else {
      expired_ = true;
    }
  }

  QTimer timer_;
  QElapsedTimer clock_;
  qint64 windowMs_ = 0;
  qint64 deadlineUs_ = 0;
  double usPerByte_ = 0;
  bool expired_ = false;
};

}  // namespace ferrywing
