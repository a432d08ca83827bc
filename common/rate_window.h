#pragma once
// The one rule by which a network step is too slow: it fails once, over the
// last `window` of time, fewer bytes moved than the minimum rate would move
// in that time. A silent peer fails when the window is up; so does one that
// trickles bytes (each of which would restart a plain silence timer) at any
// rate under the minimum, however close to it; one at the rate or faster
// never does. The clock is the caller's, in milliseconds, so the rule is the
// same wherever the time comes from.

#include <QtGlobal>
#include <algorithm>
#include <deque>

namespace common {

class RateWindow {
 public:
  // The step starts at `nowMs`; `windowMs` at least 1 ms, `bytesPerSecond`
  // the minimum rate (below 1 taken as 1: a silent peer always fails).
  void Start(qint64 nowMs, qint64 windowMs, qint64 bytesPerSecond) {
    startMs_ = nowMs;
    windowMs_ = std::max<qint64>(windowMs, 1);
    const qint64 rate = std::max<qint64>(bytesPerSecond, 1);
    // What the window must hold, rounded up: a rate of 1,024 over 30 s is
    // 30,720 bytes.
    needed_ = std::max<qint64>((rate * windowMs_ + 999) / 1000, 1);
    slots_.clear();
    held_ = 0;
    failsAtMs_ = 0;
  }

  // `bytes` moved at `nowMs` (not before the last call's time).
  void Add(qint64 nowMs, qint64 bytes) {
    if (bytes <= 0) return;
    // Bytes within one slot share its start: they leave the window up to a
    // slot early, never late, and a fast transfer keeps few entries.
    if (!slots_.empty() && nowMs - slots_.back().atMs < kSlotMs) {
      slots_.back().bytes += bytes;
    } else {
      slots_.push_back(Slot{nowMs, bytes});
    }
    held_ += bytes;
    // Bytes that have left the window of every later moment count no more.
    while (!slots_.empty() && slots_.front().atMs <= nowMs - windowMs_) {
      held_ -= slots_.front().bytes;
      slots_.pop_front();
    }
  }

  // The moment the step fails when nothing more moves: the first moment,
  // one window or more after the start, whose last window holds fewer than
  // the needed bytes.
  qint64 FailsAtMs() const {
    qint64 at = startMs_ + windowMs_;
    qint64 left = held_;
    for (const Slot& slot : slots_) {
      if (left < needed_) break;
      // From this moment on the slot's bytes are out of the window.
      at = std::max(at, slot.atMs + windowMs_);
      left -= slot.bytes;
    }
    return at;
  }

  // Bytes only ever put the moment off, so it is looked for again only once
  // the moment found last has come.
  bool Failed(qint64 nowMs) {
    if (nowMs < failsAtMs_) return false;
    failsAtMs_ = FailsAtMs();
    return nowMs >= failsAtMs_;
  }

 private:
  static constexpr qint64 kSlotMs = 10;
  struct Slot {
    qint64 atMs;
    qint64 bytes;
  };
  std::deque<Slot> slots_;
  qint64 held_ = 0;
  qint64 startMs_ = 0;
  qint64 windowMs_ = 1;
  qint64 needed_ = 1;
  qint64 failsAtMs_ = 0;
};

}  // namespace common
