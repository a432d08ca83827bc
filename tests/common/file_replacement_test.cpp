// The copy and the whole-file write that share the move's temporary beside
// the target: what a reader finds on disk after each succeeds or fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
