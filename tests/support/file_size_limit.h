#pragma once
// Runs a write under a small file size limit, so it stops part-way as it
// would on a full disk: the way tests show that a failed write leaves the
// old file.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace testing_support {

template <typename Write>
void WithFileSizeLimit(rlim_t bytes, Write&& write) {
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = bytes;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  write();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
}

}  // namespace testing_support
