/*
 * Checks that UserName returns the name the system's own id -un command prints, without its
 * newline.
 */
#include "platform/system/system_names.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace platform::system;

TEST(SystemNames, UserNameIsTheSystemsOwn) {
  QProcess whoami;
  whoami.start("id", {"-un"});
  ASSERT_TRUE(whoami.waitForFinished(-1));
  EXPECT_EQ(UserName(), QString::fromLocal8Bit(whoami.readAllStandardOutput()).trimmed());
}
