// Lock files between stations: held by creating the file, seen by others,
// broken only when its holder is gone or silent past its promise, on a real
// folder with a real process as the other holder.

#include "platform/system/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "platform/system/system_names.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using namespace platform::system;
using namespace std::chrono_literals;
using testing_support::TempFolder;

namespace {

// A lock file as another holder wrote it, last refreshed `age` seconds ago.
void WriteLock(const QString& path, const QString& host, qint64 pid, qint64 age) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("host=%1\npid=%2\nsince=2026-01-01T00:00:00Z\ntoken=theirs\n").arg(host).arg(pid).toUtf8());
  file.close();
  const QDateTime when = QDateTime::currentDateTimeUtc().addSecs(-age);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

const QString kChild = QStringLiteral(LOCK_FAULT_CHILD);

// A file's last-modified time set back by an hour: a holder silent past any
// promise, as far as the folder's clock tells.
void Age(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
}

QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A process that runs until the end of the test, and the id of one that has
// ended: the two kinds of holder on this machine.
struct Holders {
  Holders() {
    live.start("sleep", {"infinity"});
    EXPECT_TRUE(live.waitForStarted());
    QProcess ended;
    ended.start("true", {});
    EXPECT_TRUE(ended.waitForStarted());
    endedPid = ended.processId();
    EXPECT_TRUE(ended.waitForFinished());
  }
  ~Holders() {
    live.kill();
    live.waitForFinished();
  }
  QProcess live;
  qint64 endedPid = 0;
};

}  // namespace

TEST(LockFile, OneHolderAtATimeAndOthersSeeWho) {
  TempFolder dir;
  const QString path = dir.file(".smith.tif.qmlock");
  LockFile first(path, 600s);
  LockFile second(path, 600s);
  ASSERT_TRUE(first.TryAcquire());
  EXPECT_FALSE(second.TryAcquire());
  const std::optional<LockOwner> owner = second.Owner();
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->host, ComputerName());
  EXPECT_EQ(owner->pid, QCoreApplication::applicationPid());
  EXPECT_TRUE(owner->Describe().startsWith(ComputerName() + " (process "));
  EXPECT_TRUE(first.StillHeld());
  EXPECT_FALSE(second.StillHeld());
  first.Release();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(second.TryAcquire());
}

// Who may break a lock that is there: a table of holders.
TEST(LockFile, OnlyAGoneOrSilentHolderIsBroken) {
  TempFolder dir;
  Holders holders;
  QProcess& live = holders.live;
  const qint64 endedPid = holders.endedPid;
  struct Case {
    const char* name;
    QString host;
    qint64 pid;
    qint64 age;  // seconds since its last refresh
    bool broken;
  };
  const std::vector<Case> cases = {
      {"a running process here", ComputerName(), live.processId(), 0, false},
      {"a process here that ended", ComputerName(), endedPid, 0, true},
      {"another machine, refreshed lately", "elsewhere.example", 1, 60, false},
      {"another machine, silent past its promise", "elsewhere.example", 1, 3600, true},
      {"a running process here, silent past its promise", ComputerName(), live.processId(), 3600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.file(".lock");
    QFile::remove(path);
    WriteLock(path, c.host, c.pid, c.age);
    LockFile lock(path, 600s);
    EXPECT_EQ(lock.TryAcquire(), c.broken);
    EXPECT_EQ(lock.Owner()->token == "theirs", !c.broken);
    lock.Release();
    // Nothing but the lock itself is ever left in the folder.
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, c.broken ? QStringList{} : QStringList{".lock"});
  }
}

// A station killed while taking a lock leaves the file it was writing, maybe
// empty. Whoever next takes any lock in that folder removes it when its
// writer is gone; a live writer's file and other files stay.
TEST(LockFile, FilesOfHoldersKilledWhileTakingALockAreRemoved) {
  TempFolder dir;
  Holders holders;
  QProcess& live = holders.live;
  const qint64 endedPid = holders.endedPid;
  const QString uuid = "0123abcd-4567-89ab-cdef-0123456789ab";
  const auto own = [&](const QString& lock, qint64 pid) {
    return QStringLiteral("%1.%2.%3.%4.new").arg(lock, ComputerName()).arg(pid).arg(uuid);
  };
  const QString deadEmpty = own(".a.tif.qmlock", endedPid);
  const QString liveOne = own(".b.tif.qmlock", live.processId());
  const QString notALock = own(".c.tif", endedPid);
  for (const QString& name : {deadEmpty, liveOne, notALock}) {
    QFile file(dir.file(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  LockFile lock(dir.file(".d.tif.qmlock"), 600s);
  ASSERT_TRUE(lock.TryAcquire());
  QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, (QStringList{liveOne, notALock, ".d.tif.qmlock"}));
  lock.Release();
}

// A holder that refreshes its lock keeps it however long it holds it; one
// silent past its promise loses it, even on this machine.
TEST(LockFile, ARefreshKeepsTheLock) {
  TempFolder dir;
  const QString path = dir.file(".lock");
  LockFile holder(path, 600s);
  ASSERT_TRUE(holder.TryAcquire());
  holder.Note({"source=/in/a.tif"});
  auto age = [&path] {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
  };
  age();
  holder.Touch();
  LockFile other(path, 600s);
  EXPECT_FALSE(other.TryAcquire());
  EXPECT_TRUE(holder.StillHeld());
  EXPECT_TRUE(testing_support::ReadAll(path).contains("source=/in/a.tif\n"));  // the note stays
  age();
  EXPECT_TRUE(other.TryAcquire());
  ASSERT_TRUE(other.broken());
  EXPECT_TRUE(other.broken()->contains("source=/in/a.tif\n"));  // what the silent holder was doing
  EXPECT_FALSE(holder.StillHeld());
}

// A holder whose lock another station took over (wrongly judged stale) sees
// it is no longer its own, and does not remove the other's.
TEST(LockFile, AHolderNoticesItsLockWasTaken) {
  TempFolder dir;
  const QString path = dir.file(".lock");
  LockFile mine(path, 600s);
  ASSERT_TRUE(mine.TryAcquire());
  QFile::remove(path);
  WriteLock(path, "elsewhere.example", 1, 0);
  EXPECT_FALSE(mine.StillHeld());
  mine.Release();
  EXPECT_EQ(LockFile(path, 600s).Owner()->token, "theirs");
}

TEST(LockFile, AFolderThatRefusesTheFileIsAnError) {
  EXPECT_THROW(LockFile("/proc/.lock", 600s).TryAcquire(), std::exception);
}

TEST(LockFile, SameFileSeesAnotherNameOfOneFile) {
  TempFolder dir;
  const QString a = dir.Write("a.tif", "x");
  const QString b = dir.Write("b.tif", "x");
  ASSERT_TRUE(HardLink(a, dir.file("A.TIF")));
  EXPECT_TRUE(SameFile(a, dir.file("A.TIF")));
  EXPECT_FALSE(SameFile(a, b));
  EXPECT_FALSE(SameFile(a, dir.file("missing")));
  const QByteArray before = FileIdentity(a);
  EXPECT_EQ(FileIdentity(a), before);
  QFile file(a);
  ASSERT_TRUE(file.open(QIODevice::Append));
  file.write("more");
  file.close();
  EXPECT_NE(FileIdentity(a), before);
  EXPECT_TRUE(FileIdentity(dir.file("missing")).isEmpty());
}

// Another station (a process of its own) judges a silent holder's lock stale
// and is stopped before it breaks it; the holder then refreshes it, with the
// very same text. The breaker takes the file the holder wrote after its
// judgement for a lock in use and puts it back: one holder, who still holds
// it. Without the refresh the breaker takes the lock and the holder sees it
// has lost it.
TEST(LockFile, ALockRefreshedWhileAnotherStationBreaksItStaysItsHolders) {
  struct Case {
    const char* name;
    bool refreshed;
  };
  for (const Case& c : {Case{"refreshed between judgement and break", true}, Case{"silent", false}}) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const QString path = dir.file(".smith.tif.qmlock");
    QStringList points;
    {
      LockFile before(path, 600s);
      ASSERT_TRUE(before.TryAcquire());
      Age(path);
      points = testing_support::FaultPoints(kChild, {"take", path});
    }
    const int rename = int(points.indexOf(QRegularExpression(R"(^rename \.smith\.tif\.qmlock\..*\.broken$)"))) + 1;
    ASSERT_GT(rename, 0) << points.join('\n').toStdString();

    LockFile holder(path, 600s);
    ASSERT_TRUE(holder.TryAcquire());
    holder.Note({"source=/in/a.tif"});
    Age(path);
    const QByteArray text = testing_support::ReadAll(path);
    const testing_support::FaultRun breaker = testing_support::RunStoppedAt(kChild, {"take", path}, rename, [&] {
      if (c.refreshed) holder.Touch();
    });
    EXPECT_EQ(breaker.exitCode, c.refreshed ? 3 : 0) << breaker.err.toStdString();
    EXPECT_EQ(holder.StillHeld(), c.refreshed);
    if (c.refreshed) {
      EXPECT_EQ(testing_support::ReadAll(path), text);  // the same text, yet another file
      EXPECT_EQ(FilesIn(dir.path()), QStringList{".smith.tif.qmlock"});
    } else {
      EXPECT_EQ(FilesIn(dir.path()), QStringList{});  // the breaker took it, then released it
    }
  }
}

// What a broken lock's holder noted (a stopped save's journal) stays until
// the breaker has dealt with it: carried in the breaker's own lock, and put
// back as it was when the breaker cannot deal with it.
TEST(LockFile, ABrokenLocksJournalIsKeptUntilForgottenAndPutBackWhenRestored) {
  TempFolder dir;
  Holders holders;
  const QString path = dir.file(".smith.tif.qmlock");
  const QByteArray stopped = QStringLiteral(
                                 "host=%1\npid=%2\nsince=2026-01-01T00:00:00Z\ntoken=theirs\n"
                                 "source=/in/a.tif\nimage=/a.tif\n")
                                 .arg(ComputerName())
                                 .arg(holders.endedPid)
                                 .toUtf8();
  dir.Write(".smith.tif.qmlock", stopped);
  {
    LockFile breaker(path, 600s);
    ASSERT_TRUE(breaker.TryAcquire());
    ASSERT_TRUE(breaker.broken());
    EXPECT_EQ(*breaker.broken(), stopped);
    EXPECT_TRUE(testing_support::ReadAll(path).endsWith("source=/in/a.tif\nimage=/a.tif\n"));
    EXPECT_EQ(FilesIn(dir.path()).size(), 2);  // the lock, and the broken one beside it
    breaker.RestoreBroken();
    EXPECT_FALSE(breaker.held());
    EXPECT_EQ(testing_support::ReadAll(path), stopped);
    EXPECT_EQ(FilesIn(dir.path()), QStringList{".smith.tif.qmlock"});
  }
  EXPECT_EQ(testing_support::ReadAll(path), stopped);  // its end leaves the lock put back
  {
    LockFile breaker(path, 600s);
    ASSERT_TRUE(breaker.TryAcquire());
    ASSERT_TRUE(breaker.broken());
    breaker.ForgetBroken();
    EXPECT_FALSE(breaker.broken());
    EXPECT_TRUE(breaker.StillHeld());
    EXPECT_FALSE(testing_support::ReadAll(path).contains("source="));
    EXPECT_EQ(FilesIn(dir.path()), QStringList{".smith.tif.qmlock"});
  }
  EXPECT_EQ(FilesIn(dir.path()), QStringList{});
}

// A station that broke a stopped save's lock and was killed before it dealt
// with the journal leaves it in its own lock: the next station finds it.
TEST(LockFile, ABreakerKilledBeforeItsRepairLeavesTheJournalToTheNext) {
  TempFolder dir;
  Holders holders;
  const QString path = dir.file(".smith.tif.qmlock");
  const QByteArray journal = "source=/in/a.tif\nplacement=/out/Smith.TIF|\nimage=/a.tif\n";
  dir.Write(".smith.tif.qmlock", QStringLiteral("host=%1\npid=%2\nsince=2026-01-01T00:00:00Z\ntoken=theirs\n")
                                         .arg(ComputerName())
                                         .arg(holders.endedPid)
                                         .toUtf8() +
                                     journal);
  const testing_support::FaultRun killed =
      testing_support::RunWithFault(kChild, {"take-and-die", path}, 0, testing_support::Fault::Fail);
  ASSERT_EQ(killed.exitCode, 0) << killed.err.toStdString();
  LockFile next(path, 600s);
  ASSERT_TRUE(next.TryAcquire());
  ASSERT_TRUE(next.broken());
  EXPECT_TRUE(next.broken()->endsWith(journal)) << next.broken()->toStdString();
}
