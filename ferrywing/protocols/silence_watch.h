#pragma once
// What the protocol clients share about waiting and sending: a wait on the
// event pump that ends when the step moves too slowly, and the text of a
// refusal to send a line break.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "common/event_pump.h"
#include "common/rate_window.h"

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
    QObject::connect(&sampler_, &QTimer::timeout, [this] { Sample(); });
  }
  // From now on the waits count what `probe` gives instead of what the
  // caller reports: a running total of the bytes the peer has taken and
  // sent (common::BytesMovedWithPeer), -1 when it cannot say. It is looked
  // at every quarter second, so each byte counts within that of when it
  // moved. An empty probe goes back to the reports.
  void SetProbe(std::function<qint64()> probe) {
    probe_ = std::move(probe);
    probed_ = probe_ ? probe_() : -1;
  }
  // Runs the pump until `finished` holds (true), or until the step is too
  // slow (false): over the last `seconds`, fewer bytes moved than
  // `minimumRate` bytes a second would move (common::RateWindow).
  bool Wait(common::EventPump& pump, int seconds, const std::function<bool()>& finished,
            qint32 minimumRate = kMinimumRate) {
    expired_ = false;
    clock_.start();
    window_.Start(0, qint64(std::clamp(seconds, 1, 24 * 3600)) * 1000, minimumRate);
    timer_.start(int(window_.FailsAtMs()));
    if (probe_) {
      // What moved before this wait is no progress of it.
      if (const qint64 total = probe_(); total >= 0) probed_ = total;
      sampler_.start(kSampleMs);
    }
    bool done = true;
    while (!finished()) {
      if (expired_) {
        done = false;
        break;
      }
      pump.WaitForEvents();
    }
    timer_.stop();
    sampler_.stop();
    return done;
  }
  // `bytes` moved. Called for every piece of data, so it only counts them;
  // the timer, when it fires, looks at the window again (restarting a timer
  // is a round through the event dispatcher each time).
  void KeepAlive(qint64 bytes) {
    if (!timer_.isActive() || bytes <= 0 || probe_) return;
    window_.Add(clock_.elapsed(), bytes);
  }

 private:
  static constexpr int kSampleMs = 250;

  void Sample() {
    if (!probe_) return;
    const qint64 total = probe_();
    if (total < 0) return;
    // A total below the last one is another connection's: it starts there.
    if (probed_ >= 0 && total > probed_ && timer_.isActive()) window_.Add(clock_.elapsed(), total - probed_);
    probed_ = total;
  }

  void OnTimeout() {
    Sample();
    const qint64 leftMs = window_.FailsAtMs() - clock_.elapsed();
    if (leftMs > 0) {
      timer_.start(int(std::min<qint64>(leftMs, 24LL * 3600 * 1000)));
    } else {
      expired_ = true;
    }
  }

  QTimer timer_;
  QTimer sampler_;
  std::function<qint64()> probe_;
  qint64 probed_ = -1;
  QElapsedTimer clock_;
  common::RateWindow window_;
  bool expired_ = false;
};

}  // namespace ferrywing
