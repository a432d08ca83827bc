/*
 * Checks that a moved file arrives whole under its new name and that a refused or failed move
 * leaves the source, and an older target, as they were. Most tests run the same steps within one
 * folder and between TempFolder and ShmFolder, because a move within a file system can be a rename
 * while one across has to copy. That copy is where partial data, leftover temporaries and changed
 * modes or times could appear, so the tests look at the folder listings and file attributes as
 * well as at the bytes.
 */
#include "common/file_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"

using namespace common;
using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// A folder on another file system than the test's temporary folder, so the
// move has to copy.
class ShmFolder {
 public:
  // Qt replaces the XXXXXX with random characters, so each object has a folder of its own.
  ShmFolder() : dir_(QStringLiteral("/dev/shm/qm-move-XXXXXX")) {}
  QString path() const { return dir_.path(); }
  QString file(const QString& name) const { return dir_.filePath(name); }

 private:
  // Removes the folder and what is left in it when the object goes.
  QTemporaryDir dir_;
};

// Hidden files are listed because the temporary copies of a move start with a dot; without that
// flag a leftover would go unnoticed.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The bytes run 3, 10, 17 and so on, and as 7 is odd they pass through all 256 values before
// repeating. Content that is cut short or shifted by a few bytes therefore compares unequal.
QByteArray Page(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char(i * 7 + 3);
  return bytes;
}

}  // namespace

TEST(FileMove, MovesWithinAndAcrossFileSystems) {
  TempFolder here;
  ShmFolder there;
  ASSERT_TRUE(QDir(there.path()).exists());
  struct Case {
    const char* name;
    QString source, target;
  };
  const Case cases[] = {
      {"same folder", here.file("a.tif"), here.file("b.tif")},
      {"to another file system", here.file("c.tif"), there.file("c.tif")},
      {"from another file system", there.file("d.tif"), here.file("d.tif")},
  };
  const QByteArray bytes = Page(3 << 20);  // several copy blocks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile file(c.source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(c.source).constData(), 0640), 0);
    // An hour back, so that a copy merely stamped with the time of the move would fail the
    // comparison below.
    const QDateTime modified = QFileInfo(c.source).lastModified().addSecs(-3600);
    // The time is set after the content, since writing would change it again. ReadWrite opens the
    // file without truncating it, which WriteOnly would do.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();

    MoveFile(c.source, c.target);
    EXPECT_FALSE(QFile::exists(c.source));
    EXPECT_EQ(ReadAll(c.target), bytes);
    // Mode and time travel with the file, as they do with a rename.
    EXPECT_EQ(QFileInfo(c.target).permissions() & QFileDevice::ReadOwner, QFileDevice::ReadOwner);
    EXPECT_FALSE(QFileInfo(c.target).permissions() & QFileDevice::ReadOther);
    EXPECT_EQ(QFileInfo(c.target).lastModified(), modified);
  }
  // "a.tif" became "b.tif", "c.tif" left and "d.tif" came in; the exact lists also show that no
  // temporary stayed behind.
  EXPECT_EQ(Entries(here.path()), QStringList({"b.tif", "d.tif"}));
  EXPECT_EQ(Entries(there.path()), QStringList({"c.tif"}));
}

TEST(FileMove, FailuresKeepTheSourceAndLeaveNoPartialCopy) {
  TempFolder here;
  ShmFolder there;
  const QByteArray bytes = Page(200000);
  const QByteArray old = "old document";
  struct Case {
    const char* name;
    bool acrossFileSystems;
    bool targetExists;
    ExistingTarget existing;
    rlim_t sizeLimit;  // 0: none; else the copy's writes fail part-way
    int number;
  };
  // The limited rows both cross file systems, as only a copy writes data: of 200000 bytes 65536
  // fit, so the write fails part-way and must surface as kDiskFull. With Replace the old target
  // has to survive that too.
  const Case cases[] = {
      {"full target file system", true, false, ExistingTarget::Refuse, 65536, kDiskFull},
      {"full, replacing", true, true, ExistingTarget::Replace, 65536, kDiskFull},
      {"target exists", false, true, ExistingTarget::Refuse, 0, kFileAlreadyExists},
      {"target exists on another file system", true, true, ExistingTarget::Refuse, 0, kFileAlreadyExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString source = here.Write("page.tif", bytes);
    const QString target = (c.acrossFileSystems ? there.file("page.tif") : here.file("out.tif"));
    // The rows share target names, so what an earlier row left there must go first.
    QFile::remove(target);
    if (c.targetExists) {
      QFile file(target);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(old);
    }
    bool thrown = false;
    // The error is caught inside the callable, so it does not pass through WithFileSizeLimit, and
    // the checks after it run in either case.
    const auto move = [&] {
      try {
        MoveFile(source, target, c.existing);
      } catch (const QmError& e) {
        thrown = true;
        EXPECT_EQ(e.number(), c.number) << e.detail().toStdString();
        // The error's path is the source even where the target is the cause; the detail names
        // both.
        EXPECT_EQ(e.path(), source);
        EXPECT_TRUE(e.detail().contains(source) && e.detail().contains(target)) << e.detail().toStdString();
      }
    };
    if (c.sizeLimit) {
      testing_support::WithFileSizeLimit(c.sizeLimit, move);
    } else {
      move();
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(ReadAll(source), bytes);
    if (c.targetExists) {
      EXPECT_EQ(ReadAll(target), old);
    } else {
      EXPECT_FALSE(QFile::exists(target));
    }
    for (const QString& name : Entries(there.path()) + Entries(here.path())) {
      EXPECT_FALSE(IsMoveTemporary(name)) << name.toStdString();
    }
  }
}

TEST(FileMove, ReplacesAnExistingTargetWhenAsked) {
  TempFolder here;
  ShmFolder there;
  for (const QString& target : {here.file("out.tif"), there.file("out.tif")}) {
    // Both targets are put back to "old" for each round: the first round replaces the one here,
    // the second the one on the other file system. QFile::copy does not overwrite, so in the
    // second round it leaves the "old" already there.
    here.Write("out.tif", "old");
    QFile::copy(here.file("out.tif"), there.file("out.tif"));
    const QString source = here.Write("page.tif", "new page");
    MoveFile(source, target, ExistingTarget::Replace);
    EXPECT_EQ(ReadAll(target), "new page");
    EXPECT_FALSE(QFile::exists(source));
  }
}

TEST(FileMove, MissingSourceIsFileNotFound) {
  TempFolder here;
  try {
    MoveFile(here.file("gone.tif"), here.file("x.tif"));
    FAIL() << "no error";
  } catch (const QmError& e) {
    EXPECT_EQ(e.number(), kFileNotFound);
  }
  // A move that fails for want of a source must not leave an empty target either.
  EXPECT_FALSE(QFile::exists(here.file("x.tif")));
}

TEST(FileMove, RecognisesItsTemporaryCopies) {
  // A temporary needs both the leading dot and the full ending: six characters after ".~mv" pass,
  // three do not, and the same name without the dot is an ordinary file.
  EXPECT_TRUE(IsMoveTemporary(".page 1.TIF.~mvAb12Cd"));
  EXPECT_FALSE(IsMoveTemporary("page.TIF"));
  EXPECT_FALSE(IsMoveTemporary(".page.TIF.~mvAb1"));
  EXPECT_FALSE(IsMoveTemporary("page.TIF.~mvAb12Cd"));
}

// A file that arrives new (a released document, a kept page) has the mode of
// a file the user makes, within a file system and across, and so has a copy
// that grows beside its target; one that keeps its own has its own.
TEST(FileMove, AFileArrivingNewHasTheModeOfANewFile) {
  TempFolder here;
  ShmFolder there;
  // With this mask a new file gets 0666 less 027, which is 0640. The sources are set to 0604,
  // which differs for group and for others, so the two arriving modes cannot be mistaken for each
  // other. The mask belongs to the whole process and is put back at the end.
  const mode_t old = ::umask(027);
  struct Case {
    const char* name;
    QString source, target;
    ArrivingMode mode;
    unsigned expected;
  };
  const Case cases[] = {
      {"new, same folder", here.file("a.tif"), here.file("b.tif"), ArrivingMode::New, 0640},
      {"new, to another file system", here.file("c.tif"), there.file("c.tif"), ArrivingMode::New, 0640},
      {"own, same folder", here.file("d.tif"), here.file("e.tif"), ArrivingMode::Own, 0604},
      {"own, to another file system", here.file("f.tif"), there.file("f.tif"), ArrivingMode::Own, 0604},
  };
  EXPECT_EQ(NewFileMode(), 0640u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every source lies in the temporary folder, so its bare name is enough here.
    here.Write(QFileInfo(c.source).fileName(), "page");
    ASSERT_EQ(::chmod(QFile::encodeName(c.source).constData(), 0604), 0);
    MoveFile(c.source, c.target, ExistingTarget::Refuse, c.mode);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(c.target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
  }
  here.Write("g.tif", "page");
  ASSERT_EQ(::chmod(QFile::encodeName(here.file("g.tif")).constData(), 0604), 0);
  // The copy is left under its temporary name, with the source still in place, and the test
  // removes it itself. It already has the new-file mode at this stage, not the 0604 of its source.
  const QString temporary = CopyToTemporaryBeside(here.file("g.tif"), there.file("g.tif"));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(temporary).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  QFile::remove(temporary);
  ::umask(old);
}
