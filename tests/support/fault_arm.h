#pragma once
// For a child program run by RunWithFault (fault_injection.h): counts the
// file system calls between ArmFaults(true) and ArmFaults(false). Without
// the shim loaded it does nothing.

#include <dlfcn.h>

namespace testing_support {

inline void ArmFaults(bool on) {
  using Arm = void (*)(int);
  if (const auto arm = reinterpret_cast<Arm>(dlsym(RTLD_DEFAULT, "qm_fault_arm"))) arm(on ? 1 : 0);
}

}  // namespace testing_support
