// A program that used SANE ends cleanly, also after loading a backend whose
// own static objects are gone by the time the process's destructors run.
#include <gtest/gtest.h>

#include "platform/system/process.h"

namespace {

TEST(SaneExit, ProgramThatListedTheScannersEndsCleanly) {
  platform::system::RunOptions options;
  options.extraEnvironment = {{"SANE_CONFIG_DIR", SANE_USB_CONFIG_DIR}};
  const platform::system::RunResult result = platform::system::RunProgram({SANE_EXIT_PROBE}, options);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.crashed);
  EXPECT_EQ(result.exitCode, 0);
}

}  // namespace
