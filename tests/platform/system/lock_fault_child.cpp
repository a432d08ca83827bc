// A station taking a lock file, as a program of its own, for the lock tests
// that need a second process (lock_file_test.cpp):
//   lock_fault_child take PATH
//     one TryAcquire with the fault shim armed around it, then Release;
//   lock_fault_child take-and-die PATH
//     one TryAcquire, then ends at once without releasing, as a station
//     killed right after it took the lock.
// Exits 0 when the lock was taken, 3 when another holder has it, 1 on an
// error (its text on stderr).
#include <unistd.h>

#include <QString>
#include <chrono>
#include <cstdio>

#include "platform/system/lock_file.h"
#include "tests/support/fault_arm.h"

int main(int argc, char** argv) {
  using namespace std::chrono_literals;
  const QString mode = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode != QStringLiteral("take") && mode != QStringLiteral("take-and-die")) {
    std::fprintf(stderr, "usage: lock_fault_child take|take-and-die PATH\n");
    return 64;
  }
  platform::system::LockFile lock(QString::fromLocal8Bit(argv[2]), 600s);
  bool taken = false;
  if (testing_support::RunArmed([&] { taken = lock.TryAcquire(); }) != 0) return 1;
  if (mode == QStringLiteral("take-and-die")) _exit(taken ? 0 : 3);
  lock.Release();
  return taken ? 0 : 3;
}
