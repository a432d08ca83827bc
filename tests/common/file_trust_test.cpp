// The trust test in its two forms, the file identity and the checked removal
// that rests on it, on real entries: a file of another account, a second
// hard link, a symbolic link, a pipe, and a file written again with its
// modification time set back.
#include "common/file_trust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <functional>

#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "tests/support/test_support.h"

using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

QByteArray Native(const QString& path) {
  return QFile::encodeName(path);
}

// Uses lstat, not stat, so that a symbolic link is described itself and not the file it names. A
// failed lstat fails the test but still returns, with the fields zero.
struct stat EntryStatus(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(Native(path).constData(), &info), 0) << path.toStdString();
  return info;
}

}  // namespace

// Each row makes one entry, takes its status once and puts it to both rules, each in its yes-or-no
// form and its explaining form, which must agree. The rows tell the rules apart: another account's
// file is refused as the user's own but accepted as a shared one.
TEST(FileTrust, EachFormTrustsOnlyWhatItShould) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another account";
  TempFolder dir;
  struct Case {
    const char* name;
    std::function<void(const QString&)> make;
    const char* own;     // what WhyNotOwnFile says; empty: trusted
    const char* shared;  // what WhyNotSharedFile says
  };
  const QString victim = dir.Write("victim.tif", "private page");
  const Case cases[] = {
      {"a file of its own", [&](const QString& p) { dir.Write(p.section('/', -1), "page"); }, "", ""},
      {"another account's file",
       [&](const QString& p) {
         dir.Write(p.section('/', -1), "page");
         ASSERT_EQ(::chown(Native(p).constData(), 65534, 65534), 0);
       },
       "belongs to another account", ""},
      {"a second hard link to the user's own file",
       [&](const QString& p) { ASSERT_EQ(::link(Native(victim).constData(), Native(p).constData()), 0); },
       "is a regular file with 3 links (owner root); it is left alone",
       "is a regular file with 3 links (owner root); it is left alone"},
      {"a symbolic link",
       [&](const QString& p) { ASSERT_EQ(::symlink(Native(victim).constData(), Native(p).constData()), 0); },
       "is a symbolic link (owner root)", "is a symbolic link (owner root)"},
      {"a pipe", [&](const QString& p) { ASSERT_EQ(::mkfifo(Native(p).constData(), 0600), 0); },
       "is not a regular file (owner root)", "is not a regular file (owner root)"},
  };
  // The hard link row counts the victim's links: a first link made here.
  ASSERT_EQ(::link(Native(victim).constData(), Native(dir.file("kept.tif")).constData()), 0);
  // That makes the row's count three: victim.tif, kept.tif and the entry the row links. The
  // symbolic link made later adds none, as it is an entry of its own.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.file(QStringLiteral("entry%1.tif").arg(++n));
    // An ASSERT that fails inside make leaves only that lambda; the checks below still run, and
    // lstat reports an entry that was not made.
    c.make(path);
    const struct stat info = EntryStatus(path);
    const QString own = common::WhyNotOwnFile(path, info);
    const QString shared = common::WhyNotSharedFile(path, info);
    EXPECT_EQ(common::IsOwnFile(info), QString(c.own).isEmpty());
    EXPECT_EQ(common::IsSharedFile(info), QString(c.shared).isEmpty());
    if (QString(c.own).isEmpty()) EXPECT_TRUE(own.isEmpty()) << own.toStdString();
    else EXPECT_TRUE(own.startsWith(path) && own.contains(c.own)) << own.toStdString();
    if (QString(c.shared).isEmpty()) EXPECT_TRUE(shared.isEmpty()) << shared.toStdString();
    else EXPECT_TRUE(shared.startsWith(path) && shared.contains(c.shared)) << shared.toStdString();
  }
  // Two rows lead to the victim by a link, so its text shows that nothing was written through
  // them.
  EXPECT_EQ(ReadAll(victim), "private page");
}

TEST(FileIdentity, AFileWrittenAgainIsNotTheFileReadWhateverItsTimesSay) {
  TempFolder dir;
  const QString page = dir.Write("page.tif", "first page");
  const std::optional<common::FileIdentity> read = common::EntryIdentityAt(page);
  ASSERT_TRUE(read);
  EXPECT_EQ(common::FileIdentity::FromText(read->ToText()), read);
  EXPECT_FALSE(common::FileIdentity::FromText(u"1:2:3"));
  EXPECT_TRUE(common::StillTheFileRead(EntryStatus(page), *read));

  // Written again in place, same size, its modification time set back to
  // what it was: only the time of change, which no writer sets, tells.
  const struct stat before = EntryStatus(page);
  {
    // ReadWrite does not truncate, so the ten bytes of "other page" fall on the ten of "first
    // page" in the same file. The end of the block closes it, which flushes Qt's buffer before the
    // times are set back; a later flush would move the modification time again.
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write("other page"), 10);
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  // utimensat takes the access time first, then the modification time. The call itself moves the
  // time of change, which it cannot be asked to set.
  ASSERT_EQ(::utimensat(AT_FDCWD, Native(page).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
  const struct stat now = EntryStatus(page);
  ASSERT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  ASSERT_EQ(now.st_size, before.st_size);
  EXPECT_FALSE(common::StillTheFileRead(now, *read));

  // So the checked removal leaves it, and removes a file that is still the
  // one read.
  EXPECT_EQ(common::RemoveTheFileRead(page, *read), common::kEntryChanged);
  EXPECT_EQ(ReadAll(page), "other page");
  const std::optional<common::FileIdentity> again = common::EntryIdentityAt(page);
  ASSERT_TRUE(again);
  // The identity taken after the rewriting matches, so the same call now removes the file and
  // returns 0. A further call finds no entry and returns ENOENT instead of kEntryChanged.
  EXPECT_EQ(common::RemoveTheFileRead(page, *again), 0);
  EXPECT_FALSE(QFile::exists(page));
  EXPECT_EQ(common::RemoveTheFileRead(page, *again), ENOENT);
}

TEST(FileIdentity, ACheckedRemovalLeavesWhateverIsUnderTheNameNow) {
  TempFolder dir;
  struct Case {
    const char* name;
    std::function<void(const QString&)> change;
  };
  const Case cases[] = {
      {"a new page put under the name", [&](const QString& p) {
         ASSERT_TRUE(QFile::remove(p));
         dir.Write(p.section('/', -1), "a new page");
       }},
      {"a second link made to it", [&](const QString& p) {
         // The page is still the same inode here; the new link raises its link count and moves its
         // time of change.
         ASSERT_EQ(::link(Native(p).constData(), Native(p + ".link").constData()), 0);
       }},
      {"a link put under the name", [&](const QString& p) {
         ASSERT_TRUE(QFile::remove(p));
         ASSERT_TRUE(QFile::link(dir.Write("elsewhere.tif", "elsewhere"), p));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString page = dir.Write(QStringLiteral("page%1.tif").arg(++n), "the page read");
    const std::optional<common::FileIdentity> read = common::EntryIdentityAt(page);
    ASSERT_TRUE(read);
    c.change(page);
    EXPECT_EQ(common::RemoveTheFileRead(page, *read), common::kEntryChanged);
    EXPECT_TRUE(common::EntryExists(page));
  }
  EXPECT_EQ(ReadAll(dir.file("elsewhere.tif")), "elsewhere");
}

TEST(FileReplacement, ANewFileIsReadableAsTheUmaskAllowsAndAReplacedOneKeepsItsMode) {
  TempFolder dir;
  // The umask belongs to the whole process, so the old one is kept to be put back at the end. With
  // 022, the usual 0666 of a new file becomes 0644.
  const mode_t old = ::umask(022);
  common::WriteFileBytesAtomic(dir.file("note"), "first");
  EXPECT_EQ(EntryStatus(dir.file("note")).st_mode & 07777, 0644u);
  // 0664 has the group write bit that umask 022 takes away, so finding it after the second write
  // shows that the mode came from the replaced file.
  ASSERT_EQ(::chmod(Native(dir.file("note")).constData(), 0664), 0);
  common::WriteFileBytesAtomic(dir.file("note"), "second");
  EXPECT_EQ(EntryStatus(dir.file("note")).st_mode & 07777, 0664u);
  common::WriteFileBytesAtomic(dir.file("secret"), "password", common::FileAccess::OwnerOnly);
  EXPECT_EQ(EntryStatus(dir.file("secret")).st_mode & 07777, 0600u);
  // A link at the name lends the new file nothing, and what it names keeps
  // its own mode.
  const QString victim = dir.Write("victim", "private");
  ASSERT_EQ(::chmod(Native(victim).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(victim, dir.file("linked")));
  common::WriteFileBytesAtomic(dir.file("linked"), "new");
  // EntryStatus does not follow links, and a symbolic link's own mode on Linux is 0777, so 0644
  // shows that a new file stands where the link was.
  EXPECT_EQ(EntryStatus(dir.file("linked")).st_mode & 07777, 0644u);
  EXPECT_EQ(EntryStatus(victim).st_mode & 07777, 0600u);
  EXPECT_EQ(ReadAll(victim), "private");
  ::umask(old);
}
