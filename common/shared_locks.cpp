#include "common/shared_locks.h"


namespace common {
namespace {

// Per thread: the window's thread is where boxes come up and where the
// engine takes its locks; a worker thread (or a test's second station)
// holding a lock of its own does not make that thread's boxes wait on it.
int& Count() {
  thread_local int count = 0;
  return count;
}

}  // namespace

int SharedLocksHeld() {
  return Count();
}

void CountSharedLockTaken() {
  ++Count();
}

void CountSharedLockReleased() {
  --Count();
}

}  // namespace common
