// Kernel locks between stations: a second station is a process of its own
// (lock_child), stopped, killed or ended as a real one is; lock files of
// other accounts and of the old form are planted by that account's id.

#include "platform/system/lock_file.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/qm_error.h"
#include "platform/system/document_lock.h"
#include "tests/support/test_support.h"
#include "tests/support/throwaway_user.h"

using namespace platform::system;
using namespace std::chrono_literals;
using testing_support::TempFolder;

namespace {

const QString kChild = QStringLiteral(LOCK_CHILD);

// Another station holding a document until it is let go, stopped or killed.
class Holder {
 public:
  explicit Holder(const QString& document) {
    process_.start(kChild, {"hold", document});
    EXPECT_TRUE(process_.waitForReadyRead(-1));
    EXPECT_EQ(process_.readLine().trimmed(), "held");
  }
  ~Holder() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process_.processId()), SIGCONT);
    process_.kill();
    process_.waitForFinished(-1);
  }
  void Signal(int signal) const { ::kill(pid_t(process_.processId()), signal); }
  // Its input ends: it lets go and ends.
  int LetGo() {
    process_.closeWriteChannel();
    EXPECT_TRUE(process_.waitForFinished(-1));
    return process_.exitCode();
  }
  void Kill() {
    process_.kill();
    process_.waitForFinished(-1);
  }

 private:
  QProcess process_;
};

// One try by a station of its own: 0 taken, 3 held elsewhere.
int TryInAnotherProcess(const QString& document) {
  QProcess process;
  process.start(kChild, {"try", document});
  EXPECT_TRUE(process.waitForFinished(-1));
  return process.exitCode();
}

bool TakenHere(const QString& document) {
  try {
    const DocumentLock lock(document, 0ms);
    return true;
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kFileAlreadyOpen) << e.detail().toStdString();
    return false;
  }
}

// A file's times set back by an hour: a holder silent past any promise.
void Age(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
}

QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

// A station stopped while it holds a document (SIGSTOP: a debugger, a
// machine suspended, a box nobody answers) keeps it however long it is
// silent: no station takes it from it, and it never has to take it back.
// The kernel ends it with the process, at once.
TEST(KernelLock, AStoppedHolderKeepsItsLockAndAKilledOneLosesIt) {
  TempFolder dir;
  const QString document = dir.file("smith.tif");
  {
    Holder holder(document);
    holder.Signal(SIGSTOP);
    Age(DocumentLockPath(document));
    EXPECT_EQ(TryInAnotherProcess(document), 3);
    EXPECT_FALSE(TakenHere(document));
    holder.Signal(SIGCONT);
    EXPECT_EQ(TryInAnotherProcess(document), 3);
    EXPECT_EQ(holder.LetGo(), 0);
  }
  EXPECT_EQ(TryInAnotherProcess(document), 0);
  Holder killed(document);
  EXPECT_FALSE(TakenHere(document));
  killed.Kill();
  EXPECT_TRUE(TakenHere(document));
}

// A name as long as a file name may be (250 bytes, some of them in
// characters of two bytes) is held like any other.
TEST(KernelLock, ADocumentNameOf250BytesIsLockedLikeAnyOther) {
  TempFolder dir;
  const QString name = QString(120, QChar(0x00E9)) + QString(6, u'a') + QStringLiteral(".TIF");
  ASSERT_EQ(name.toUtf8().size(), 250);
  const QString document = dir.file(name);
  Holder holder(document);
  EXPECT_FALSE(TakenHere(document));
  EXPECT_FALSE(TakenHere(dir.file(name.toUpper())));
  EXPECT_TRUE(TakenHere(dir.file(QStringLiteral("b") + name.mid(1))));
  EXPECT_EQ(holder.LetGo(), 0);
  EXPECT_TRUE(TakenHere(document));
  EXPECT_EQ(FilesIn(dir.path()), QStringList{".qmlocks"});
}

// Lock files of the old form, even one naming this host and a process that
// ended, with a journal, are no lock: a document is held all the same, and
// the file is left as it was.
TEST(KernelLock, LockFilesOfTheOldFormAreNeitherObeyedNorTouched) {
  TempFolder dir;
  const QString document = dir.file("smith.tif");
  const QByteArray old = "host=here\npid=999999\nsince=2026-01-01T00:00:00Z\ntoken=theirs\nsource=/in/a.tif\n";
  const QString planted = dir.Write(".smith.tif.qmlock", old);
  Age(planted);
  const QDateTime when = QFileInfo(planted).lastModified();
  EXPECT_TRUE(TakenHere(document));
  EXPECT_EQ(testing_support::ReadAll(planted), old);
  EXPECT_EQ(QFileInfo(planted).lastModified(), when);
  EXPECT_EQ(FilesIn(dir.path()), (QStringList{".qmlocks", ".smith.tif.qmlock"}));
}

// Another account can only make a station wait: a link it put under the
// lock file's name in a folder both may write leads the station nowhere,
// and the station says what it waited for and whose it is.
TEST(KernelLock, ALockFileAnotherAccountPlantedOnlyMakesAStationWait) {
  if (const QString why = testing_support::ThrowawayUser::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  testing_support::ThrowawayUser other(QStringLiteral("qmlock"));
  ASSERT_TRUE(other.created());
  const uid_t uid = ::getpwnam(qPrintable(other.name()))->pw_uid;
  TempFolder dir;
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
  const QString mine = dir.Write("private.txt", "mine");
  const QString planted = FolderLockFile(dir.path());
  ASSERT_TRUE(QFile::link(mine, planted));
  ASSERT_EQ(::lchown(QFile::encodeName(planted).constData(), uid, uid_t(-1)), 0);
  try {
    const DocumentLock lock(dir.file("Smith.TIF"), 100ms);
    ADD_FAILURE() << "taken through another account's link";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kFileAlreadyOpen);
    EXPECT_EQ(e.path(), dir.file("Smith.TIF"));
  }
  EXPECT_EQ(testing_support::ReadAll(mine), "mine");
  EXPECT_TRUE(QFileInfo(planted).isSymLink());
}

TEST(KernelLock, AFolderThatRefusesTheFileIsAnError) {
  EXPECT_THROW(KernelLock("/proc/.qmlocks", "x").TryTake(), common::QmError);
  EXPECT_THROW(KernelLock("/nonexistent-folder/.qmlocks", "x").TryTake(), common::QmError);
}

// A lock that is not re-entrant is refused to its own process too: a
// second run in one program.
TEST(KernelLock, ALockThatIsNotReentrantIsTakenOnceInAProcess) {
  TempFolder dir;
  KernelLock first(FolderLockFile(dir.path()), "run", KernelLock::Reentrant::No);
  KernelLock second(FolderLockFile(dir.path()), "run", KernelLock::Reentrant::No);
  ASSERT_TRUE(first.TryTake());
  EXPECT_FALSE(second.TryTake());
  first.Release();
  EXPECT_TRUE(second.TryTake());
}

// A hold that is not re-entrant is not entered by a lock that is, nor the
// other way round.
TEST(KernelLock, AHoldThatIsNotReentrantIsNotEnteredByOneThatIs) {
  TempFolder dir;
  KernelLock run(FolderLockFile(dir.path()), "run", KernelLock::Reentrant::No);
  KernelLock again(FolderLockFile(dir.path()), "run", KernelLock::Reentrant::Yes);
  ASSERT_TRUE(run.TryTake());
  EXPECT_FALSE(again.TryTake());
  run.Release();
  ASSERT_TRUE(again.TryTake());
  EXPECT_FALSE(run.TryTake());
}

TEST(KernelLock, SameFileSeesAnotherNameOfOneFile) {
  TempFolder dir;
  const QString a = dir.Write("a.tif", "x");
  const QString b = dir.Write("b.tif", "x");
  ASSERT_TRUE(HardLink(a, dir.file("A.TIF")));
  EXPECT_TRUE(common::SameFile(a, dir.file("A.TIF")));
  EXPECT_FALSE(common::SameFile(a, b));
  EXPECT_FALSE(common::SameFile(a, dir.file("missing")));
}
