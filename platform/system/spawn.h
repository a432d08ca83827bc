#pragma once

#include <QStringList>
#include <chrono>
#include <optional>

namespace platform {

struct SpawnResult {
  bool started = false;
  // The exit code when the program ended within the wait; empty when it is
  // still running (it is then left to run and reaped in the background).
  std::optional<int> exitCode;
};

// Starts the program of args[0] (looked up on PATH) with the other elements
// as its arguments, without a shell, and waits at most `wait` for it to end.
SpawnResult SpawnAndWaitAtMost(const QStringList& args, std::chrono::milliseconds wait);

}  // namespace platform
