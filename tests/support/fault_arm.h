#pragma once
// For a child program run by RunWithFault (fault_injection.h): the shim
// counts the file system calls between ArmFaults(true) and ArmFaults(false).
// Without the shim loaded it does nothing.

#include <dlfcn.h>

#include <cstdio>
#include <functional>

#include "common/qm_error.h"

namespace testing_support {

inline void ArmFaults(bool on) {
  using Arm = void (*)(int);
  if (const auto arm = reinterpret_cast<Arm>(dlsym(RTLD_DEFAULT, "qm_fault_arm"))) arm(on ? 1 : 0);
}

// The child's operation with the faults armed around it: 0 when it returned,
// 1 when it threw (its text on standard error).
inline int RunArmed(const std::function<void()>& operation) {
  try {
    ArmFaults(true);
    operation();
    ArmFaults(false);
  } catch (const common::QmError& e) {
    ArmFaults(false);
    std::fprintf(stderr, "%s: %s\n", qPrintable(e.description()), qPrintable(e.detail()));
    return 1;
  }
  return 0;
}

}  // namespace testing_support
