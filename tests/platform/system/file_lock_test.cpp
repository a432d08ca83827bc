/*
 * Checks that IsFileInUse notices a handle open for reading and writing even in its own process,
 * stops once that handle closes, and reports a missing file as free.
 */
#include "platform/system/file_lock.h"

#include <gtest/gtest.h>

#include <QFile>

#include "tests/support/test_support.h"

using namespace platform::system;
using testing_support::TempFolder;

TEST(FileLock, IsFileInUseSeesAnotherOpenFile) {
  TempFolder dir;
  const QString path = dir.Write("page.tif", "data");
  EXPECT_FALSE(IsFileInUse(path));
  EXPECT_FALSE(IsFileInUse(dir.file("missing.tif")));
  {
    QFile holder(path);
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    EXPECT_TRUE(IsFileInUse(path));
  }
  EXPECT_FALSE(IsFileInUse(path));
}
