// The rule for a step that is too slow, on a clock the test drives: the
// moment it fails for each pace, and that a pace at the minimum rate or above
// never fails, over the run's window and the editor's.

#include "common/rate_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Feeds `bytesAt(t)` bytes at every 10 ms step t from 0 to `untilMs` and
// gives the first moment the window calls the step failed, if any.
std::optional<qint64> FirstFailure(qint64 windowMs, qint64 rate, qint64 untilMs,
                                   const std::function<qint64(qint64 t)>& bytesAt) {
  common::RateWindow window;
  window.Start(0, windowMs, rate);
  for (qint64 t = 0; t <= untilMs; t += 10) {
    window.Add(t, bytesAt(t));
    if (window.Failed(t)) return t;
  }
  return std::nullopt;
}

// So many bytes a second, spread evenly: what has come by t, less what had
// come by the step before.
std::function<qint64(qint64)> Steady(qint64 rate) {
  return [rate](qint64 t) { return rate * t / 1000 - (t == 0 ? 0 : rate * (t - 10) / 1000); };
}

TEST(RateWindow, AStepFailsWhenItsLastWindowHeldLessThanTheMinimumRate) {
  const auto once = [](qint64 at, qint64 bytes) { return [at, bytes](qint64 t) { return t == at ? bytes : 0; }; };
  const struct {
    const char* name;
    qint64 windowMs;
    std::function<qint64(qint64)> bytes;
    std::optional<qint64> failsAt;
  } cases[] = {
      {"silence", 30000, [](qint64) { return 0; }, 30000},
      {"512 B/s", 30000, Steady(512), 30000},
      {"900 B/s", 30000, Steady(900), 30000},
      {"1,000 B/s", 30000, Steady(1000), 30000},
      {"1,023 B/s", 30000, Steady(1023), 30000},
      {"1,024 B/s", 30000, Steady(1024), std::nullopt},
      {"2,048 B/s", 30000, Steady(2048), std::nullopt},
      {"900 B/s in the editor", 300000, Steady(900), 300000},
      {"2,048 B/s in the editor", 300000, Steady(2048), std::nullopt},
      // A burst counts while it is in the window, and no longer.
      {"a megabyte at once, then silence", 30000, once(0, 1 << 20), 30000},
      {"a megabyte after 20 s, then silence", 30000, once(20000, 1 << 20), 50000},
      {"2,048 B/s for a minute, then silence", 30000, [](qint64 t) { return t <= 60000 ? Steady(2048)(t) : 0; }, 75010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstFailure(c.windowMs, 1024, 20 * 60 * 1000, c.bytes), c.failsAt);
  }
}

TEST(RateWindow, TheMomentOfFailureFollowsWhatMoved) {
  common::RateWindow window;
  window.Start(1000, 4000, 1024);
  EXPECT_EQ(window.FailsAtMs(), 5000);  // silence: one window after the start
  window.Add(1500, 4096);               // the whole window's worth
  EXPECT_EQ(window.FailsAtMs(), 5500);  // until it leaves the window
  window.Add(5000, 100);
  EXPECT_EQ(window.FailsAtMs(), 5500);  // 100 bytes alone are not enough
  EXPECT_FALSE(window.Failed(5499));
  EXPECT_TRUE(window.Failed(5500));
}

}  // namespace
