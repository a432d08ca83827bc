// The lock of a shared document: one lock file per name whatever its letter
// case, re-entrant on the thread that holds it, waited for by another
// thread as by another station, and given up with the holder named.

#include "platform/system/document_lock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <thread>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "platform/system/lock_file.h"
#include "tests/support/test_support.h"

using namespace platform::system;
using namespace std::chrono_literals;
using testing_support::TempFolder;

TEST(DocumentLock, OneLockFileForEverySpellingOfTheName) {
  TempFolder dir;
  EXPECT_EQ(DocumentLockPath(dir.file("Smith.TIF")), DocumentLockPath(dir.file("smith.tif")));
  EXPECT_EQ(QFileInfo(DocumentLockPath(dir.file("Smith.TIF"))).fileName(), ".smith.tif.qmlock");
  // A link is guarded where its file is.
  QFile(dir.file("Real.tif")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(QFile::link(dir.file("Real.tif"), dir.file("Link.tif")));
  EXPECT_EQ(DocumentLockPath(dir.file("Link.tif")), DocumentLockPath(dir.file("Real.tif")));
}

TEST(DocumentLock, TheHoldingThreadTakesItAgainOthersWait) {
  TempFolder dir;
  const QString document = dir.file("Smith.TIF");
  std::atomic<bool> otherHasIt{false};
  std::thread other;
  {
    const DocumentLock outer(document);
    EXPECT_TRUE(QFile::exists(DocumentLockPath(document)));
    {
      const DocumentLock inner(dir.file("SMITH.tif"));
      EXPECT_TRUE(inner.StillHeld());
    }
    // The inner hold's end leaves the outer one standing.
    EXPECT_TRUE(outer.StillHeld());
    other = std::thread([&] {
      const DocumentLock mine(document);
      otherHasIt = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(otherHasIt.load());
  }
  other.join();
  EXPECT_TRUE(otherHasIt.load());
  EXPECT_FALSE(QFile::exists(DocumentLockPath(document)));
}

TEST(DocumentLock, AWriterThatCannotGetItNamesTheHolder) {
  TempFolder dir;
  const QString document = dir.file("Smith.TIF");
  LockFile station(DocumentLockPath(document), 600s);  // another station's hold, as its lock file shows it
  ASSERT_TRUE(station.TryAcquire());
  int idles = 0;
  try {
    const DocumentLock lock(document, 200ms, [&] { ++idles; });
    ADD_FAILURE() << "taken while another station holds it";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kFileAlreadyOpen);
    EXPECT_TRUE(e.detail().contains("process")) << e.detail().toStdString();
  }
  EXPECT_GT(idles, 0);
  station.Release();
  const DocumentLock lock(document, 200ms);
  EXPECT_TRUE(lock.StillHeld());
}
