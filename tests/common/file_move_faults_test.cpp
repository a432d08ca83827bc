// The move helper under a kill or a failing system call at each call it
// makes (a child program under the fault shim), and one file reached through
// two names: whatever happens, the page is whole in the source or the
// target, and a move that returned has moved it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <vector>

#include "common/file_move.h"
#include "common/text_file.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using testing_support::Fault;
using testing_support::FaultPoints;
using testing_support::FaultRun;
using testing_support::RunWithFault;
using testing_support::TempFolder;

namespace {

const QString kChild = QStringLiteral(MOVE_FAULT_CHILD);

QByteArray Content(int size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char(i * seed + seed);
  return bytes;
}

// What a file holds; a null array when there is none.
QByteArray Held(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QStringList Temporaries(const QString& folder) {
  QStringList found;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (common::IsMoveTemporary(name)) found << name;
  return found;
}

// A page in a folder on /dev/shm moved over an older page of its name in the
// test's folder on the disk: the move copies, in blocks of 1 MiB.
struct MoveAcross {
  QTemporaryDir shm{QStringLiteral("/dev/shm/qm-fault-XXXXXX")};
  TempFolder disk;
  QByteArray newer = Content((2 << 20) + 1000, 7);
  QByteArray older = Content(5000, 3);
  QString source = shm.filePath(QStringLiteral("page.tif"));
  QString target = disk.file(QStringLiteral("page.tif"));
  MoveAcross() {
    common::WriteFileBytesAtomic(source, newer);
    common::WriteFileBytesAtomic(target, older);
  }
  QStringList args() const { return {QStringLiteral("move"), source, target}; }
};

void EveryCallOfAMove(Fault fault) {
  QStringList points;
  {
    MoveAcross whole;
    points = FaultPoints(kChild, whole.args());
    ASSERT_FALSE(points.isEmpty());
    EXPECT_TRUE(Held(whole.source).isNull());
    EXPECT_EQ(Held(whole.target), whole.newer);
  }
  for (const QString needed : {"mkstemp", "write", "fsync", "rename", "unlink"})
    EXPECT_FALSE(points.filter(QRegularExpression("^" + needed + " ")).isEmpty()) << points.join('\n').toStdString();
  {
    for (int at = 1; at <= points.size(); ++at) {
      SCOPED_TRACE(testing_support::FaultPlace(fault, at, points));
      MoveAcross move;
      const FaultRun run = RunWithFault(kChild, move.args(), at, fault);
      EXPECT_EQ(run.killed, fault == Fault::Kill) << run.err.toStdString();
      const QByteArray source = Held(move.source);
      const QByteArray target = Held(move.target);
      // Whole old or whole new, never a part, and the page is somewhere.
      EXPECT_TRUE(source.isNull() || source == move.newer);
      EXPECT_TRUE(target == move.older || target == move.newer);
      EXPECT_TRUE(source == move.newer || target == move.newer);
      if (!run.killed && (run.exitCode == 0 || run.exitCode == 4)) {
        // Returned, or moved with only a folder flush failing after.
        EXPECT_TRUE(source.isNull());
        EXPECT_EQ(target, move.newer);
      }
      if (!run.killed) {
        // A failed copy is removed; only a kill can leave one, which a
        // folder listing knows to pass by.
        EXPECT_TRUE(Temporaries(move.disk.path()).isEmpty()) << Temporaries(move.disk.path()).join(' ').toStdString();
        if (run.exitCode != 0) {
          EXPECT_TRUE(run.err.contains(move.source)) << run.err.toStdString();
        }
      }
    }
  }
}

TEST(FileMoveFaults, MoveAcrossFileSystemsKilledAtEveryCall) {
  EveryCallOfAMove(Fault::Kill);
}

TEST(FileMoveFaults, MoveAcrossFileSystemsFailingAtEveryCall) {
  EveryCallOfAMove(Fault::Fail);
}

// A folder flush that fails once the file has its new name: the file has
// moved, and the move says so distinctly ("moved, not flushed") rather than
// as a move that did not happen, within one file system (after the rename)
// and across two (after the copy is renamed into place: the source is
// removed, so a retry does not find the page twice); a flush that fails
// before is a plain failure with the file where it was.
TEST(FileMoveFaults, AFolderFlushFailingAfterTheRenameSaysTheFileMoved) {
  TempFolder dir;
  QTemporaryDir shm(QStringLiteral("/dev/shm/qm-flush-XXXXXX"));
  ASSERT_TRUE(shm.isValid());
  QDir().mkpath(dir.file("a"));
  QDir().mkpath(dir.file("b"));
  struct Case {
    const char* name;
    QString source;
  };
  const std::vector<Case> cases = {
      {"one file system", dir.file("a/page.tif")},
      {"across file systems", shm.filePath("page.tif")},
  };
  const QByteArray page = Content(5000, 9);
  const QString target = dir.file("b/page.tif");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList args{"move", c.source, target};
    QFile::remove(target);
    common::WriteFileBytesAtomic(c.source, page);
    const QStringList points = FaultPoints(kChild, args);
    // The rename that gives the file its new name is the last one to it
    // (the removal of the source across file systems renames it first to a
    // private name of its own).
    const qsizetype rename = points.lastIndexOf(QRegularExpression("^rename page\\.tif$"));
    ASSERT_GE(rename, 0) << points.join('\n').toStdString();
    // Both folders are flushed after it: the target's and the source's.
    int flushes = 0;
    for (int at = int(rename) + 2; at <= points.size(); ++at) {
      if (!points[at - 1].startsWith("fsync")) continue;
      SCOPED_TRACE(testing_support::FaultPlace(Fault::Fail, at, points));
      ++flushes;
      QFile::remove(target);
      common::WriteFileBytesAtomic(c.source, page);
      const FaultRun run = RunWithFault(kChild, args, at, Fault::Fail);
      EXPECT_EQ(run.exitCode, 4) << run.err.toStdString();
      EXPECT_TRUE(run.err.contains("moved")) << run.err.toStdString();
      EXPECT_TRUE(Held(c.source).isNull());
      EXPECT_EQ(Held(target), page);
      EXPECT_TRUE(Temporaries(dir.file("b")).isEmpty());
    }
    EXPECT_EQ(flushes, 2) << points.join('\n').toStdString();
  }
}

// One file reached through two mounts of its file system: rename refuses
// with EXDEV, and a copy renamed over the target replaced the source's own
// entry before the source was removed. A bind mount in a mount name space of
// the child's own.
TEST(FileMoveFaults, OneFileThroughTwoMountsIsLeftWhole) {
  TempFolder dir;
  QDir().mkpath(dir.file("folder"));
  QDir().mkpath(dir.file("mount"));
  const QByteArray page = Content(100000, 5);
  common::WriteFileBytesAtomic(dir.file("folder/page.tif"), page);
  const FaultRun run =
      RunWithFault(kChild, {"bind-move", dir.file("folder"), dir.file("mount"), "page.tif"}, 0, Fault::Fail);
  if (run.exitCode == 2) GTEST_SKIP() << run.err.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(Held(dir.file("folder/page.tif")), page);
  EXPECT_EQ(QDir(dir.file("folder")).entryList(QDir::Files | QDir::Hidden), QStringList{"page.tif"});
}

// The same without mounting anything: a folder reached through a symbolic
// link, with the rename made to fail as across two mounts.
TEST(FileMoveFaults, OneFileThroughTwoNamesIsLeftWhole) {
  TempFolder dir;
  QDir().mkpath(dir.file("folder"));
  ASSERT_TRUE(QFile::link(dir.file("folder"), dir.file("link")));
  const QByteArray page = Content(100000, 5);
  const QStringList args{"move", dir.file("folder/page.tif"), dir.file("link/page.tif")};
  common::WriteFileBytesAtomic(dir.file("folder/page.tif"), page);
  const QStringList points = FaultPoints(kChild, args);
  const int rename = int(points.indexOf(QRegularExpression("^rename .*"))) + 1;
  ASSERT_GT(rename, 0) << points.join('\n').toStdString();
  const FaultRun run = RunWithFault(kChild, args, rename, Fault::Fail, EXDEV);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(Held(dir.file("folder/page.tif")), page);
  EXPECT_EQ(QDir(dir.file("folder")).entryList(QDir::Files | QDir::Hidden), QStringList{"page.tif"});
}

// The mode a file arrives with is set on the file the move checked: stopped
// before each call of the move, the source is swapped for a link to a
// private file of the user's. Whatever the moment, that file keeps its mode
// and nothing of it arrives.
TEST(FileMoveFaults, TheArrivingModeNeverLandsOnALinkSwappedIn) {
  TempFolder dir;
  const mode_t old = ::umask(022);
  const QString victim = dir.Write("private.tif", "private page");
  ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0600), 0);
  const QString source = dir.file("in/page.tif");
  const QString target = dir.file("out/page.tif");
  QDir().mkpath(dir.file("in"));
  QDir().mkpath(dir.file("out"));
  const QStringList args{"move-new", source, target};
  const auto fresh = [&] {
    QFile::remove(source);
    QFile::remove(target);
    dir.Write("in/page.tif", "the page");
    ::chmod(QFile::encodeName(source).constData(), 0600);
  };
  fresh();
  const QStringList points = FaultPoints(kChild, args);
  ASSERT_FALSE(points.isEmpty());
  for (int at = 1; at <= points.size(); ++at) {
    SCOPED_TRACE(testing_support::FaultPlace(Fault::Kill, at, points));
    fresh();
    const FaultRun run = testing_support::RunStoppedAt(kChild, args, at, [&] {
      if (!QFile::exists(source)) return;
      QFile::remove(source);
      QFile::link(victim, source);
    });
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << run.err.toStdString();
    EXPECT_EQ(Held(victim), "private page");
    struct stat arrived {};
    if (::lstat(QFile::encodeName(target).constData(), &arrived) == 0 && S_ISREG(arrived.st_mode)) {
      EXPECT_EQ(Held(target), "the page");
      EXPECT_EQ(arrived.st_mode & 07777, 0644u);
    }
  }
  ::umask(old);
}

}  // namespace
