#include "common/shared_locks.h"

#include <atomic>

namespace common {
namespace {

std::atomic<int>& Count() {
  static std::atomic<int> count{0};
  return count;
}

}  // namespace

int SharedLocksHeld() {
  return Count().load();
}

void CountSharedLockTaken() {
  ++Count();
}

void CountSharedLockReleased() {
  --Count();
}

}  // namespace common
