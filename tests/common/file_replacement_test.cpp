// The copy and the whole-file write that share the move's temporary beside
// the target: what a reader finds on disk after each succeeds or fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

using namespace common;
using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

QStringList FolderEntries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  return st.st_mode & 0777;
}

// Every bit of the mode, the set-user-ID, set-group-ID and sticky bits too.
mode_t FullModeOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  return st.st_mode & 07777;
}

mode_t UsersNewFileMode() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

TEST(FileReplacement, WritesOrLeavesTheOldFile) {
  const QByteArray content(200000, 'p');
  struct Case {
    const char* name;
    std::optional<mode_t> oldMode;  // an old file of that mode, or none
    bool ownerOnly;
    bool byPath;                 // written by a library that opens the temporary's path
    rlim_t sizeLimit;            // 0: none; else the write fails part-way
    bool commit;                 // false: the writer gives up
    std::optional<mode_t> mode;  // of the file afterwards; none when the old one stays
  };
  const Case cases[] = {
      {"new file", std::nullopt, false, false, 0, true, UsersNewFileMode()},
      {"replaces and keeps the old mode", 0640, false, false, 0, true, 0640},
      {"owner only", 0644, true, false, 0, true, 0600},
      {"written by path", std::nullopt, false, true, 0, true, UsersNewFileMode()},
      {"full disk, old file", 0644, false, false, 65536, true, std::nullopt},
      {"full disk, no old file", std::nullopt, false, false, 65536, true, std::nullopt},
      {"full disk, written by path", 0644, false, true, 65536, true, std::nullopt},
      {"never committed", 0644, false, false, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const QString path = dir.file("doc.TIF");
    if (c.oldMode) {
      dir.Write("doc.TIF", "old");
      ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.oldMode), 0);
    }
    bool thrown = false;
    const auto write = [&] {
      try {
        FileReplacement file(path);
        if (c.ownerOnly) file.RestrictToOwner();
        if (c.byPath) {
          QFile out(file.temporaryPath());
          ASSERT_TRUE(out.open(QIODevice::WriteOnly));
          if (out.write(content) != content.size() || !out.flush()) throw QmError(kDiskFull, "short write", path);
        } else {
          file.device().write(content);
        }
        if (c.commit) file.Commit();
      } catch (const QmError& e) {
        thrown = true;
        EXPECT_EQ(e.number(), kDiskFull) << e.detail().toStdString();
        EXPECT_EQ(e.path(), path);
      }
    };
    if (c.sizeLimit) {
      testing_support::WithFileSizeLimit(c.sizeLimit, write);
    } else {
      write();
    }
    EXPECT_EQ(thrown, c.sizeLimit != 0);
    if (c.mode) {
      EXPECT_EQ(ReadAll(path), content);
      EXPECT_EQ(ModeOf(path), *c.mode);
    } else if (c.oldMode) {
      EXPECT_EQ(ReadAll(path), "old");
      EXPECT_EQ(ModeOf(path), *c.oldMode);
    } else {
      EXPECT_FALSE(QFile::exists(path));
    }
    // Nothing but the document: no hidden temporary stays behind.
    EXPECT_EQ(FolderEntries(dir.path()), (c.mode || c.oldMode) ? QStringList{"doc.TIF"} : QStringList{});
  }
}

TEST(FileReplacement, NoFolderIsPathNotFoundNamingTheTarget) {
  TempFolder dir;
  const QString path = dir.file("missing/doc.TIF");
  try {
    FileReplacement file(path);
    FAIL() << "no error";
  } catch (const QmError& e) {
    EXPECT_EQ(e.number(), kPathNotFound);
    EXPECT_EQ(e.path(), path);
  }
}

TEST(FileCopy, CopiesAcrossFileSystemsOrLeavesNoPartialCopy) {
  TempFolder here;
  QTemporaryDir there(QStringLiteral("/dev/shm/qm-copy-XXXXXX"));
  ASSERT_TRUE(there.isValid());
  const QByteArray page(200000, 'g');
  const QString source = here.Write("page.tif", page);
  struct Case {
    const char* name;
    QString target;
    rlim_t sizeLimit;
    bool copied;
  };
  const Case cases[] = {
      {"same file system", here.file("copy.tif"), 0, true},
      {"another file system", there.filePath("copy.tif"), 0, true},
      {"another file system, full", there.filePath("full.tif"), 65536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool thrown = false;
    const auto copy = [&] {
      try {
        CopyFile(source, c.target);
      } catch (const QmError& e) {
        thrown = true;
        EXPECT_EQ(e.number(), kDiskFull);
        EXPECT_TRUE(e.detail().contains(source) && e.detail().contains(c.target)) << e.detail().toStdString();
      }
    };
    if (c.sizeLimit) {
      testing_support::WithFileSizeLimit(c.sizeLimit, copy);
    } else {
      copy();
    }
    EXPECT_EQ(thrown, !c.copied);
    EXPECT_EQ(ReadAll(source), page);
    EXPECT_EQ(QFile::exists(c.target), c.copied);
    if (c.copied) {
      EXPECT_EQ(ReadAll(c.target), page);
    }
  }
  EXPECT_EQ(FolderEntries(there.path()), QStringList{"copy.tif"});
  EXPECT_EQ(FolderEntries(here.path()), QStringList({"copy.tif", "page.tif"}));
}

TEST(FileCopy, RefusesAnExistingTargetUnlessAskedToReplace) {
  TempFolder here;
  const QString source = here.Write("page.tif", "new");
  const QString target = here.Write("out.tif", "old");
  EXPECT_THROW(CopyFile(source, target), QmError);
  EXPECT_EQ(ReadAll(target), "old");
  CopyFile(source, target, ExistingTarget::Replace);
  EXPECT_EQ(ReadAll(target), "new");
}

TEST(TextFileAppend, AFullDiskIsAnErrorThatLeavesTheFileAsItWas) {
  TempFolder dir;
  const QByteArray first = "\"A\",\"1\"\r\n";
  const QString log = dir.Write("IndexLog.idx", first);
  const QString text = dir.file("Doc.txt");
  testing_support::WithFileSizeLimit(16, [&] {
    EXPECT_THROW(AppendTextLine(log, "\"B\",\"2\""), QmError);
    EXPECT_THROW(AppendTextLine(text, "page text that does not fit"), QmError);
  });
  EXPECT_EQ(ReadAll(log), first);
  EXPECT_FALSE(QFile::exists(text)) << "no empty text output";
}

// A file written with another file's content takes that file's permission
// bits only: another account's program, set-user-ID, copied by the user
// would otherwise run as the user. The source is another account's (nobody),
// as in an input folder every station writes.
TEST(FileCopy, AFileWrittenWithAnothersContentTakesItsPermissionBitsOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another account";
  TempFolder here;
  QTemporaryDir there(QStringLiteral("/dev/shm/qm-mode-XXXXXX"));
  ASSERT_TRUE(there.isValid());
  struct Case {
    const char* name;
    mode_t mode;  // the source's (the replaced file's, for a replacement)
    std::function<QString(const QString& source)> write;  // the file written
  };
  const Case cases[] = {
      {"a copy across file systems", 04755, [&](const QString& source) {
         CopyFile(source, here.file("copy"));
         return here.file("copy");
       }},
      {"a copy in the file system", 02755, [&](const QString& source) {
         CopyFile(source, there.filePath("copy2"));
         return there.filePath("copy2");
       }},
      {"a file arriving across file systems", 06750, [&](const QString& source) {
         MoveFile(source, here.file("moved"));
         return here.file("moved");
       }},
      {"a replacement", 05755, [&](const QString& source) {
         FileReplacement replacement(source);
         replacement.device().write("#!/bin/sh\nexit 0\n");
         replacement.Commit();
         return source;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = there.filePath(QString("program%1").arg(++n));
    {
      QFile file(source);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("#!/bin/sh\nid\n");
    }
    const QByteArray native = QFile::encodeName(source);
    ASSERT_EQ(::chown(native.constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
    const QString written = c.write(source);
    EXPECT_EQ(FullModeOf(written), c.mode & 0777);
  }
}

// A replaced file's mode is read without a right to read the file: a file
// only its owner may write (0200) stays so. Replaced by its owner, another
// account, as a child of its own.
TEST(FileReplacement, AWriteOnlyFileReplacedStaysWriteOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  TempFolder here;
  ASSERT_EQ(::chmod(QFile::encodeName(here.path()).constData(), 0755), 0);  // for the other account to reach
  const QString folder = here.file("nobody");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString target = folder + "/drop.txt";
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
  }
  for (const QString& path : {folder, target}) ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0200), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    try {
      FileReplacement replacement(target);
      replacement.device().write("new");
      replacement.Commit();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FullModeOf(target), 0200u);
  EXPECT_EQ(ReadAll(target), "new");
}

// A shared-folder open that would empty the file judges it first: a hard
// link put under a temporary's name after its exclusive creation (to a file
// of someone else's) keeps its bytes; a file that passes is emptied.
TEST(SharedFolderOpen, TrustsTheFileBeforeItEmptiesIt) {
  TempFolder here;
  const QString shared = here.file("shared");
  ASSERT_TRUE(QDir().mkpath(shared));
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  const QString victim = here.Write("private.txt", "the user's own");
  struct Case {
    const char* name;
    int flags;
  };
  for (const Case& c : {Case{"for writing", O_WRONLY | O_TRUNC}, Case{"made or written", O_RDWR | O_CREAT | O_TRUNC}}) {
    SCOPED_TRACE(c.name);
    const QString temp = shared + "/.doc.tif.~mvABCDEF";
    QFile::remove(temp);
    ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(temp).constData()), 0);
    EXPECT_THROW(OpenInSharedFolder(temp, c.flags), QmError);
    EXPECT_EQ(ReadAll(victim), "the user's own");
    ASSERT_TRUE(QFile::remove(temp));
    here.Write("shared/.doc.tif.~mvABCDEF", "a temporary of its own");
    const int fd = OpenInSharedFolder(temp, c.flags);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ReadAll(temp), "");
  }
}
