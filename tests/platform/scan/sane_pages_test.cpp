// Page after page from a backend that reads each page in a thread of its own
// and cancels that thread as it hands over the page's end: no scan ever
// stops returning. The race it guards against is rare per page and needs a
// busy machine, so sixteen programs at once each scan many pages (with the
// race open, one or two of them hung in every run); a program
// still scanning after its bound is the failure, so a regression fails
// rather than hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/system/process.h"

namespace {

TEST(SanePages, ManyPagesInARowFromAThreadedBackendNeverHang) {
  constexpr int kPrograms = 16;
  constexpr int kPages = 12000;
  std::vector<platform::system::RunResult> results(kPrograms);
  std::vector<std::thread> programs;
  for (int i = 0; i < kPrograms; ++i) {
    programs.emplace_back([&results, i] {
      platform::system::RunOptions options;
      options.extraEnvironment = {{"SANE_CONFIG_DIR", SANE_TEST_CONFIG_DIR}};
      options.timeLimit = std::chrono::minutes(10);
      options.captureOutput = true;
      options.captureErrors = true;
      results[i] = platform::system::RunProgram({SANE_PAGES_PROBE, QString::number(kPages)}, options);
    });
  }
  for (std::thread& program : programs) program.join();
  for (const platform::system::RunResult& result : results) {
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.crashed);
    ASSERT_TRUE(result.exitCode.has_value()) << "a scan never returned";
    EXPECT_EQ(*result.exitCode, 0) << result.errors.toStdString();
  }
}

}  // namespace
