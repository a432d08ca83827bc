// The one test of who may change a folder, on real folders: their mode,
// their owner, their group (one another account belongs to, or none), the
// sticky bit for each use, and access-control lists set by setfacl (a user
// entry, a group entry, a mask that takes write away), and a file system
// that keeps no such lists.
#include "common/folder_trust.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "common/file_identity.h"
#include "tests/support/test_support.h"

using common::FolderUse;
using testing_support::TempFolder;

namespace {

// "nobody" and "nogroup" stand for another account and a group it is in;
// the tests run as root, whose group has no other member.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct Row {
  const char* name;
  mode_t mode;
  uid_t owner;
  gid_t group;
  const char* acl;  // setfacl -m's argument, or nullptr
  FolderUse use;
  const char* why;  // what the answer holds after the folder's path; nullptr when nobody else may
};

TEST(FolderTrust, WhoElseMayChangeAFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another account";
  ASSERT_FALSE(QStandardPaths::findExecutable("setfacl").isEmpty()) << "scripts/setup installs acl";
  ASSERT_FALSE(common::GroupHasOtherMembers(0));
  ASSERT_TRUE(common::GroupHasOtherMembers(kNogroup));
  const QString nobody = common::AccountName(kNobody);
  const QString nogroup = QString::fromLocal8Bit(::getgrgid(kNogroup)->gr_name);
  const auto own = FolderUse::OwnEntries;
  const auto shared = FolderUse::SharedEntries;
  const Row rows[] = {
      {"own, 0700", 0700, 0, 0, nullptr, own, nullptr},
      {"own, 0755", 0755, 0, 0, nullptr, own, nullptr},
      {"every account writes", 0777, 0, 0, nullptr, own, " may be written by every account (owner root, mode 0777)"},
      {"every account writes, sticky, for own entries", 01777, 0, 0, nullptr, own,
       " may be written by every account (owner root, mode 1777)"},
      {"every account writes, sticky, for shared entries", 01777, 0, 0, nullptr, shared, nullptr},
      {"every account writes, for shared entries", 0777, 0, 0, nullptr, shared,
       " may be written by every account and has no sticky bit (owner root, mode 0777)"},
      {"a group another account is in writes", 0770, 0, kNogroup, nullptr, own,
       " may be written by the other members of group NOGROUP (owner root, mode 0770)"},
      {"a group of this account's alone writes", 0770, 0, 0, nullptr, own, nullptr},
      {"a shared group reads only", 0750, 0, kNogroup, nullptr, own, nullptr},
      {"another account's", 0700, kNobody, 0, nullptr, own, " belongs to NOBODY (mode 0700), not to you"},
      {"another account's, sticky, for shared entries", 01777, kNobody, 0, nullptr, shared,
       " belongs to NOBODY (mode 1777), not to you"},
      {"an ACL user entry", 0700, 0, 0, "u:nobody:rwx", own,
       " may be written by NOBODY through its access-control list entry user:NOBODY:rwx (owner root, mode 0770)"},
      {"an ACL group entry", 0700, 0, 0, "g:nogroup:rwx", own,
       " may be written by the other members of group NOGROUP through its access-control list entry "
       "group:NOGROUP:rwx (owner root, mode 0770)"},
      {"an ACL owning group's entry, with a shared group", 0700, 0, kNogroup, "g::rwx", own,
       " may be written by the other members of group NOGROUP (owner root, mode 0770)"},
      {"an ACL mask that takes write away", 0700, 0, 0, "u:nobody:rwx,g:nogroup:rwx,m::rx", own, nullptr},
      {"an ACL user entry that only reads", 0700, 0, 0, "u:nobody:rx", own, nullptr},
      {"an ACL entry of this account's", 0700, 0, 0, "u:root:rwx", own, nullptr},
      {"an ACL user entry, sticky, for shared entries", 01700, 0, 0, "u:nobody:rwx", shared, nullptr},
      {"an ACL user entry, for shared entries", 0700, 0, 0, "u:nobody:rwx", shared,
       " may be written by NOBODY through its access-control list entry user:NOBODY:rwx and has no sticky bit "
       "(owner root, mode 0770)"},
  };
  TempFolder dir;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString folder = dir.file(QString::number(++n));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray path = QFile::encodeName(folder);
    ASSERT_EQ(::chown(path.constData(), row.owner, row.group), 0);
    ASSERT_EQ(::chmod(path.constData(), row.mode), 0);
    if (row.acl) {
      ASSERT_EQ(QProcess::execute("setfacl", {"-m", row.acl, folder}), 0);
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const common::FolderChangers answer = common::OthersMayChangeFolder(fd, folder, row.use);
    ::close(fd);
    const QString why =
        row.why ? folder + QString::fromLatin1(row.why).replace("NOBODY", nobody).replace("NOGROUP", nogroup)
                : QString();
    EXPECT_EQ(answer.why, why);
    EXPECT_EQ(answer.otherOwner, row.owner != 0);
    EXPECT_EQ(answer.everyAccount, (row.mode & S_IWOTH) != 0);
  }
}

// Folders of a file system that keeps no access-control lists are judged
// by their owner and mode alone.
TEST(FolderTrust, AFileSystemWithoutAccessControlListsHasNone) {
  for (const char* folder : {"/proc", "/sys"}) {
    SCOPED_TRACE(folder);
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(common::OthersMayChangeFolder(fd, folder, FolderUse::OwnEntries).why, QString());
    ::close(fd);
  }
}

// The folder made for the user's own entries is 0700 whatever the umask
// (the folders above it as the umask says), and one found is judged as it
// is, never made the user's.
TEST(FolderTrust, AnOwnFolderIsMadeForTheUserAloneAndOneFoundIsJudgedAsItIs) {
  TempFolder dir;
  for (const mode_t mask : {mode_t(0), mode_t(002), mode_t(022), mode_t(0277)}) {
    SCOPED_TRACE(mask);
    const QString above = dir.file(QString("umask%1").arg(mask, 0, 8));
    const QString folder = above + "/temp";
    const mode_t was = ::umask(mask);
    QString why;
    const int fd = common::OpenOwnFolder(folder, why);
    ::umask(was);
    ASSERT_GE(fd, 0) << why.toStdString();
    EXPECT_EQ(why, QString());
    ::close(fd);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(above).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0777u & ~mask);
  }
  const QString found = dir.file("found");
  ASSERT_TRUE(QDir().mkpath(found));
  ASSERT_EQ(::chmod(QFile::encodeName(found).constData(), 0777), 0);
  QString why;
  EXPECT_EQ(common::OpenOwnFolder(found, why), -1);
  EXPECT_EQ(why,
            found + " may be written by every account (owner " + common::AccountName(::geteuid()) + ", mode 0777)");
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(found).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0777u);
}

}  // namespace
