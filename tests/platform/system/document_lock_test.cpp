// The lock of a shared document: one lock per name whatever its letter
// case, re-entrant on the thread that holds it, waited for by another
// thread as by another station, and given up saying what it waited for.

#include "platform/system/document_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <thread>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "tests/support/test_support.h"

using namespace platform::system;
using namespace std::chrono_literals;
using testing_support::TempFolder;

TEST(DocumentLock, OneLockFileForTheFolderAndOneLockForEverySpellingOfTheName) {
  TempFolder dir;
  EXPECT_EQ(DocumentLockPath(dir.file("Smith.TIF")), DocumentLockPath(dir.file("smith.tif")));
  EXPECT_EQ(DocumentLockPath(dir.file("Smith.TIF")), DocumentLockPath(dir.file("Jones.TIF")));
  EXPECT_EQ(QFileInfo(DocumentLockPath(dir.file("Smith.TIF"))).fileName(), ".qmlocks");
  // A link is guarded where its file is.
  QDir().mkpath(dir.file("real"));
  QFile(dir.file("real/Real.tif")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(QFile::link(dir.file("real/Real.tif"), dir.file("Link.tif")));
  EXPECT_EQ(DocumentLockPath(dir.file("Link.tif")), DocumentLockPath(dir.file("real/Real.tif")));
}

TEST(DocumentLock, TheHoldingThreadTakesItAgainOthersWait) {
  TempFolder dir;
  const QString document = dir.file("Smith.TIF");
  std::atomic<bool> otherHasIt{false};
  std::thread other;
  {
    const DocumentLock outer(document);
    { const DocumentLock inner(dir.file("SMITH.tif")); }
    // The inner hold's end leaves the outer one standing: another process
    // cannot have it.
    QProcess child;
    child.start(QStringLiteral(LOCK_CHILD), {"try", document});
    ASSERT_TRUE(child.waitForFinished(-1));
    EXPECT_EQ(child.exitCode(), 3);
    other = std::thread([&] {
      const DocumentLock mine(document);
      otherHasIt = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(otherHasIt.load());
  }
  other.join();
  EXPECT_TRUE(otherHasIt.load());
  // The lock file stays: nothing is ever removed to end a lock.
  EXPECT_TRUE(QFile::exists(DocumentLockPath(document)));
}

TEST(DocumentLock, AWriterThatCannotGetItSaysWhatItWaitedFor) {
  TempFolder dir;
  const QString document = dir.file("Smith.TIF");
  QProcess station;  // another station's hold
  station.start(QStringLiteral(LOCK_CHILD), {"hold", document});
  ASSERT_TRUE(station.waitForReadyRead(-1));
  int idles = 0;
  try {
    const DocumentLock lock(document, 200ms, [&] { ++idles; });
    ADD_FAILURE() << "taken while another station holds it";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kFileAlreadyOpen);
    EXPECT_TRUE(e.detail().contains(DocumentLockPath(document))) << e.detail().toStdString();
    EXPECT_TRUE(e.detail().contains("account root") || ::geteuid() != 0) << e.detail().toStdString();
  }
  EXPECT_GT(idles, 0);
  station.closeWriteChannel();
  ASSERT_TRUE(station.waitForFinished(-1));
  const DocumentLock lock(document, 0ms);
}
