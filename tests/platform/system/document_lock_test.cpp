// The lock of a shared document: one lock per name whatever its letter
// case, re-entrant on the thread that holds it, waited for by another
// thread as by another station, and given up saying what it waited for.
// A name that is a link is refused.

#include "platform/system/document_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <memory>
#include <thread>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

using namespace platform::system;
using namespace std::chrono_literals;
using testing_support::TempFolder;

TEST(DocumentLock, OneLockFileForTheFolderAndOneLockForEverySpellingOfTheName) {
  TempFolder dir;
  EXPECT_EQ(DocumentLockPath(dir.file("Smith.TIF")), DocumentLockPath(dir.file("smith.tif")));
  EXPECT_EQ(DocumentLockPath(dir.file("Smith.TIF")), DocumentLockPath(dir.file("Jones.TIF")));
  EXPECT_EQ(QFileInfo(DocumentLockPath(dir.file("Smith.TIF"))).fileName(), ".qmlocks");
  // A folder reached through a link locks where the folder is; a name that
  // is itself a link is never written through, so its lock is refused.
  QDir().mkpath(dir.file("real"));
  QFile(dir.file("real/Real.tif")).open(QIODevice::WriteOnly);
  ASSERT_TRUE(QFile::link(dir.file("real"), dir.file("linked")));
  EXPECT_EQ(DocumentLockPath(dir.file("linked/Real.tif")), DocumentLockPath(dir.file("real/Real.tif")));
  ASSERT_TRUE(QFile::link(dir.file("real/Real.tif"), dir.file("Link.tif")));
  try {
    const DocumentLock lock(dir.file("Link.tif"));
    ADD_FAILURE() << "a link's lock was taken";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kPermissionDenied);
    EXPECT_EQ(e.path(), dir.file("Link.tif"));
    EXPECT_TRUE(e.detail().contains("is a link")) << e.detail().toStdString();
  }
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

TEST(DocumentLock, AWriterThatCannotGetItSaysWhatItWaitsForAndGivesUp) {
  TempFolder dir;
  const QString document = dir.file("Smith.TIF");
  QProcess station;  // another station's hold
  station.start(QStringLiteral(LOCK_CHILD), {"hold", document});
  ASSERT_TRUE(station.waitForReadyRead(-1));
  QStringList told;
  {
    const LockWaitNoticeScope notice([&](const QString& text) { told << text; });
    try {
      const DocumentLock lock(document, 200ms);
      ADD_FAILURE() << "taken while another station holds it";
    } catch (const DocumentBusy& e) {
      EXPECT_EQ(e.number(), common::kFileAlreadyOpen);
      EXPECT_EQ(e.path(), document);
      EXPECT_EQ(e.detail(), "another station or program is writing " + document);
    }
  }
  // Told when the wait began, naming the document, and when it ended.
  ASSERT_EQ(told.size(), 2) << told.join('|').toStdString();
  EXPECT_TRUE(told[0].startsWith("Waiting for " + document + ": another station or program is writing it"))
      << told[0].toStdString();
  EXPECT_TRUE(told[1].isEmpty());
  station.closeWriteChannel();
  ASSERT_TRUE(station.waitForFinished(-1));
  const DocumentLock lock(document, 0ms);
}

// Two takers of the same two documents in opposite orders (an edit of two
// files and a release that holds one while it takes the other) never each
// hold one and wait for the other: LockDocuments holds none while it waits.
TEST(DocumentLock, SeveralDocumentsAreTakenWithoutHoldingOneWhileWaitingForAnother) {
  TempFolder dir;
  const QString a = dir.file("X.TIF");
  const QString b = dir.file("X - 0001.TIF");
  QProcess station;  // holds a, as a release would before it takes b
  station.start(QStringLiteral(LOCK_CHILD), {"hold", a});
  ASSERT_TRUE(station.waitForReadyRead(-1));
  std::atomic<bool> taken{false};
  std::thread editor([&] {
    const auto locks = LockDocuments({b, a});
    taken = true;
  });
  // While the editor waits for a, b stays free for the other station.
  QProcess other;
  bool bWasFree = false;
  for (int tries = 0; tries < 200 && !bWasFree && !taken; ++tries) {
    other.start(QStringLiteral(LOCK_CHILD), {"try", b});
    ASSERT_TRUE(other.waitForFinished(-1));
    bWasFree = other.exitCode() == 0;
  }
  EXPECT_TRUE(bWasFree);
  station.closeWriteChannel();
  ASSERT_TRUE(station.waitForFinished(-1));
  editor.join();
  EXPECT_TRUE(taken.load());
}

// A document's lock taken with its text file's: both are held while it is,
// another station waits for either, and both are let go with it.
TEST(DocumentLock, ADocumentsCompanionsAreHeldAndLetGoWithIt) {
  TempFolder dir;
  const QString pdf = dir.file("Smith.pdf");
  const QString text = dir.file("Smith.TXT");
  const auto tryOther = [](const QString& document) {
    QProcess other;
    other.start(QStringLiteral(LOCK_CHILD), {"try", document});
    EXPECT_TRUE(other.waitForFinished(-1));
    return other.exitCode() == 0;
  };
  {
    const std::unique_ptr<DocumentLock> lock = LockDocumentWith(pdf, {text}, 0ms);
    EXPECT_FALSE(tryOther(pdf));
    EXPECT_FALSE(tryOther(dir.file("smith.txt")));
    EXPECT_TRUE(tryOther(dir.file("Smith.TIF")));
  }
  EXPECT_TRUE(tryOther(pdf));
  EXPECT_TRUE(tryOther(text));
  // Held elsewhere, the text keeps the document from being taken too.
  QProcess station;
  station.start(QStringLiteral(LOCK_CHILD), {"hold", text});
  ASSERT_TRUE(station.waitForReadyRead(-1));
  EXPECT_THROW(LockDocumentWith(pdf, {text}, 0ms), DocumentBusy);
  EXPECT_TRUE(tryOther(pdf));
  station.closeWriteChannel();
  ASSERT_TRUE(station.waitForFinished(-1));
}

// Emptying or removing a folder never takes away a lock file in which a
// lock is held: the next taker would make a new file and be let in beside
// the holder. Once nobody holds a lock in it, it goes with the folder.
TEST(DocumentLock, EmptyingAFolderKeepsALockFileInWhichALockIsHeld) {
  TempFolder dir;
  const QString document = dir.file("page-0001.tif");
  dir.Write("page-0001.tif", "page");
  QProcess holder;  // a Proofloom open on the temporary folder
  holder.start(QStringLiteral(LOCK_CHILD), {"hold", document});
  ASSERT_TRUE(holder.waitForReadyRead(-1));
  common::RemoveFilesIn(dir.path());
  EXPECT_TRUE(QFile::exists(DocumentLockPath(document)));
  EXPECT_FALSE(QFile::exists(document));
  QProcess second;
  second.start(QStringLiteral(LOCK_CHILD), {"try", document});
  ASSERT_TRUE(second.waitForFinished(-1));
  EXPECT_EQ(second.exitCode(), 3) << "let in beside the holder";
  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(-1));
  common::RemoveFilesIn(dir.path());
  EXPECT_FALSE(QFile::exists(DocumentLockPath(document)));
}

// A document whose folder an ordinary operator reaches through a link:
// locked in the folder the link leads to where the one walk follows it (the
// operator's own link, or root's), refused before any lock file is made
// where it does not (the colleague's, in a folder others may change: the
// lock would guard the folder it leads to now, the writes whichever it
// leads to then), naming the link, its owner and the folder to name
// instead. A folder reached without a link keeps the lock file name it
// always had.
TEST(DocumentLock, AFolderReachedThroughALinkAnotherAccountMayPointIsRefused) {
  using testing_support::TestAccounts;
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::Account& self = accounts.operatorAccount();
  const testing_support::Account& other = accounts.colleague();
  testing_support::ReachableFolder base;
  testing_support::GiveFolder(base.file("sticky"), 0, 0, 01777);
  testing_support::GiveFolder(base.file("group"), 0, accounts.sharedGroup(), 02775);
  struct Row {
    const char* name;
    QString link;  // empty: the folder by its own name
    uid_t linkOwner;
    bool refused;
  };
  const Row rows[] = {
      {"no link", {}, 0, false},
      {"the operator's link in a sticky folder", "sticky/own", self.uid, false},
      {"root's link in a group folder", "group/root", 0, false},
      {"the colleague's link in a sticky folder", "sticky/colleague", other.uid, true},
      {"the colleague's link in a group folder", "group/colleague", other.uid, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString folder = base.file(QStringLiteral("docs-%1").arg(&row - rows));
    testing_support::GiveFolder(folder, self.uid, accounts.sharedGroup(), 02775);
    QString named = folder;
    if (!row.link.isEmpty()) {
      named = base.file(row.link);
      ASSERT_TRUE(QFile::link(folder, named));
      ASSERT_EQ(::lchown(QFile::encodeName(named).constData(), row.linkOwner, accounts.sharedGroup()), 0);
    }
    const QString document = named + "/Doc.tif";
    const QStringList said = testing_support::LinesAsAccount(self, [&] {
      try {
        const DocumentLock lock(document, 0ms);
        return QStringList{"taken", lock.path()};
      } catch (const common::QmError& e) {
        return QStringList{"refused", QString::number(e.number()), e.path(), e.description()};
      }
    });
    ASSERT_GE(said.size(), 2) << said.join('\n').toStdString();
    if (!row.refused) {
      EXPECT_EQ(said[0], "taken") << said.join('\n').toStdString();
      // Byte for byte the name stations of every version lock in.
      EXPECT_EQ(said[1].toStdString(), (folder + "/.qmlocks").toStdString());
      continue;
    }
    ASSERT_EQ(said.size(), 4) << said.join('\n').toStdString();
    EXPECT_EQ(said[0], "refused");
    EXPECT_EQ(said[1].toInt(), common::kPermissionDenied);
    EXPECT_EQ(said[2], document);
    EXPECT_TRUE(said[3].contains(named + " is a symbolic link of " + other.name + "'s in " +
                                 common::GetFolderPart(named)))
        << said[3].toStdString();
    EXPECT_TRUE(said[3].endsWith(": name the folder it leads to, " + folder + ", instead")) << said[3].toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + "/.qmlocks"));
  }
}
