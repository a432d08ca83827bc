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
#include "common/file_tools.h"
#include "tests/support/test_accounts.h"
#include "tests/support/test_support.h"

using common::FolderUse;
using testing_support::TempFolder;

namespace {

// "nobody" and "nogroup" stand for another account and a group it is in
// when root judges; root's group has no other member.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

using testing_support::Account;
using testing_support::DuplicateGroup;
using testing_support::TestAccounts;

// Who a row's folder belongs to and whose group it has: the account that
// judges it (SELF: root, or an ordinary operator), another account (OTHER:
// nobody, or the operator's colleague), a group another account is in
// (SHARED: nogroup, or the stations' group), the judging account's own
// group, root's, and a group of no member but another entry with its
// number that lists OTHER (DUP, as groupadd -o makes it).
enum class Who { Self, Other, Root };
enum class Group { Own, Shared, Root, Dup };

struct Row {
  const char* name;
  mode_t mode;
  Who owner;
  Group group;
  const char* acl;  // setfacl -m's argument (OTHER, SHARED, SELF), or nullptr
  FolderUse use;
  const char* why;  // what the answer holds after the folder's path; nullptr when nobody else may
  bool operatorOnly = false;  // a row that means something only for an ordinary account
};

// The answer as the judging account gives it: "why\notherOwner everyAccount".
QString Judged(int fd, const QString& folder, FolderUse use) {
  const common::FolderChangers answer = common::OthersMayChangeFolder(fd, folder, use);
  return answer.why + '\n' + QString::number(answer.otherOwner) + ' ' + QString::number(answer.everyAccount);
}

void RunTable(const Account* judge) {
  ASSERT_FALSE(QStandardPaths::findExecutable("setfacl").isEmpty()) << "scripts/setup installs acl";
  const bool asRoot = judge == nullptr;
  const TestAccounts* accounts = asRoot ? nullptr : &TestAccounts::Get();
  const uid_t self = asRoot ? 0 : judge->uid;
  const gid_t ownGroup = asRoot ? 0 : judge->gid;
  const uid_t other = asRoot ? kNobody : accounts->colleague().uid;
  const gid_t shared = asRoot ? kNogroup : accounts->sharedGroup();
  const QString selfName = common::AccountName(self);
  const QString otherName = common::AccountName(other);
  const QString sharedName = QString::fromLocal8Bit(::getgrgid(shared)->gr_name);
  const QString ownGroupName = QString::fromLocal8Bit(::getgrgid(ownGroup)->gr_name);
  DuplicateGroup duplicate(otherName);
  ASSERT_TRUE(duplicate.made());
  const auto own = FolderUse::OwnEntries;
  const auto sharedUse = FolderUse::SharedEntries;
  const Row rows[] = {
      {"own, 0700", 0700, Who::Self, Group::Own, nullptr, own, nullptr},
      {"own, 0755", 0755, Who::Self, Group::Own, nullptr, own, nullptr},
      {"every account writes", 0777, Who::Self, Group::Own, nullptr, own,
       " may be written by every account (owner SELF, mode 0777)"},
      {"every account writes, sticky, for own entries", 01777, Who::Self, Group::Own, nullptr, own,
       " may be written by every account (owner SELF, mode 1777)"},
      {"every account writes, sticky, for shared entries", 01777, Who::Self, Group::Own, nullptr, sharedUse,
       nullptr},
      {"every account writes, for shared entries", 0777, Who::Self, Group::Own, nullptr, sharedUse,
       " may be written by every account and has no sticky bit (owner SELF, mode 0777)"},
      {"a group another account is in writes", 0770, Who::Self, Group::Shared, nullptr, own,
       " may be written by the other members of group SHARED (owner SELF, mode 0770)"},
      {"a group of this account's alone writes", 0770, Who::Self, Group::Own, nullptr, own, nullptr},
      {"a shared group reads only", 0750, Who::Self, Group::Shared, nullptr, own, nullptr},
      {"another account's", 0700, Who::Other, Group::Own, nullptr, own, " belongs to OTHER (mode 0700), not to you"},
      {"another account's, sticky, for shared entries", 01777, Who::Other, Group::Own, nullptr, sharedUse,
       " belongs to OTHER (mode 1777), not to you"},
      {"an ACL user entry", 0700, Who::Self, Group::Own, "u:OTHER:rwx", own,
       " may be written by OTHER through its access-control list entry user:OTHER:rwx (owner SELF, mode 0770)"},
      {"an ACL group entry", 0700, Who::Self, Group::Own, "g:SHARED:rwx", own,
       " may be written by the other members of group SHARED through its access-control list entry "
       "group:SHARED:rwx (owner SELF, mode 0770)"},
      {"an ACL owning group's entry, with a shared group", 0700, Who::Self, Group::Shared, "g::rwx", own,
       " may be written by the other members of group SHARED (owner SELF, mode 0770)"},
      {"an ACL mask that takes write away", 0700, Who::Self, Group::Own, "u:OTHER:rwx,g:SHARED:rwx,m::rx", own,
       nullptr},
      {"an ACL user entry that only reads", 0700, Who::Self, Group::Own, "u:OTHER:rx", own, nullptr},
      {"an ACL entry of this account's", 0700, Who::Self, Group::Own, "u:SELF:rwx", own, nullptr},
      {"an ACL user entry, sticky, for shared entries", 01700, Who::Self, Group::Own, "u:OTHER:rwx", sharedUse,
       nullptr},
      {"an ACL user entry, for shared entries", 0700, Who::Self, Group::Own, "u:OTHER:rwx", sharedUse,
       " may be written by OTHER through its access-control list entry user:OTHER:rwx and has no sticky bit "
       "(owner SELF, mode 0770)"},
      // A group number with two names: a member listed under the second
      // is a member all the same.
      {"a group whose second entry lists another account writes", 0770, Who::Self, Group::Dup, nullptr, own,
       " may be written by the other members of group DUP (owner SELF, mode 0770)"},
      {"an ACL entry of a group whose second entry lists another account", 0700, Who::Self, Group::Own,
       "g:DUPGID:rwx", own,
       " may be written by the other members of group DUP through its access-control list entry group:DUP:rwx "
       "(owner SELF, mode 0770)"},
      // Root may change anything anyway: it is never another member of its
      // own group, so root's folder of root's group is no one else's.
      {"root's, its group writes", 0775, Who::Root, Group::Root, nullptr, own, nullptr, true},
      {"root's, its group writes, for shared entries", 0775, Who::Root, Group::Root, nullptr, sharedUse, nullptr,
       true},
  };
  const auto spelled = [&](QString text) {
    return text.replace("DUPGID", QString::number(duplicate.gid()))
        .replace("SELF", selfName)
        .replace("OTHER", otherName)
        .replace("SHARED", sharedName)
        .replace("DUP", duplicate.name());
  };
  // Every account reaches the folders; each is named with a "%3" that a
  // chained arg() would take for a number.
  testing_support::ReachableFolder dir;
  int n = 0;
  for (const Row& row : rows) {
    if (row.operatorOnly && asRoot) continue;
    SCOPED_TRACE(row.name);
    const QString folder = dir.file("of%3x" + QString::number(++n));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray path = QFile::encodeName(folder);
    const uid_t owner = row.owner == Who::Self ? self : row.owner == Who::Other ? other : 0;
    const gid_t group = row.group == Group::Own      ? ownGroup
                        : row.group == Group::Shared ? shared
                        : row.group == Group::Dup    ? duplicate.gid()
                                                     : 0;
    ASSERT_EQ(::chown(path.constData(), owner, group), 0);
    ASSERT_EQ(::chmod(path.constData(), row.mode), 0);
    if (row.acl) {
      ASSERT_EQ(QProcess::execute("setfacl", {"-m", spelled(row.acl), folder}), 0);
    }
    QString answer;
    const auto judgeHere = [&] {
      const int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return QStringLiteral("cannot open");
      const QString said = Judged(fd, folder, row.use);
      ::close(fd);
      return said;
    };
    if (asRoot) {
      answer = judgeHere();
    } else {
      // The operator judges in a child of its own; its answer comes back
      // through a pipe.
      int channel[2];
      ASSERT_EQ(::pipe(channel), 0);
      const int status = testing_support::RunAsAccount(*judge, [&] {
        ::close(channel[0]);
        const QByteArray said = judgeHere().toUtf8();
        return ::write(channel[1], said.constData(), size_t(said.size())) == said.size() ? 0 : 1;
      });
      ::close(channel[1]);
      QByteArray bytes;
      char buffer[4096];
      for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
      ::close(channel[0]);
      ASSERT_EQ(status, 0);
      answer = QString::fromUtf8(bytes);
    }
    const QString why = row.why ? folder + spelled(row.why) : QString();
    EXPECT_EQ(answer.toStdString(), (why + '\n' + QString::number(row.owner == Who::Other) + ' ' +
                                     QString::number((row.mode & S_IWOTH) != 0))
                                        .toStdString());
  }
}

TEST(FolderTrust, WhoElseMayChangeAFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another account";
  ASSERT_FALSE(common::GroupHasOtherMembers(0));
  ASSERT_TRUE(common::GroupHasOtherMembers(kNogroup));
  RunTable(nullptr);
  // The same rows judged by an ordinary operator, another account of its
  // stations' group the other.
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  RunTable(&TestAccounts::Get().operatorAccount());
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

// The folder made for the user's own entries, and every folder the walk
// makes above it, is 0700 whatever the umask, and one found is judged as
// it is, never made the user's.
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
    EXPECT_EQ(info.st_mode & 07777, 0700u);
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

// A folder made for the user alone takes nothing from its parent's default
// access-control list (which would give a group every later entry made in
// it), nor do the folders the walk makes above it: getfacl finds neither
// a default list nor an entry beyond the mode.
TEST(FolderTrust, AFolderMadeForTheUserAloneHasNoInheritedAccessControlList) {
  ASSERT_FALSE(QStandardPaths::findExecutable("getfacl").isEmpty()) << "scripts/setup installs acl";
  TempFolder dir;
  const QString parent = dir.file("shared");
  ASSERT_TRUE(QDir().mkpath(parent));
  // The owning group's default entry: whoever judges, the folder made in it
  // would hand its entries to that group.
  ASSERT_EQ(QProcess::execute("setfacl", {"-m", "d:g::rwx,d:u::rwx,d:o::---,d:m::rwx", parent}), 0);
  ASSERT_EQ(QProcess::execute("setfacl", {"-m", "d:g:" + QString::number(::getegid()) + ":rwx", parent}), 0);
  for (const QString& folder : {parent + "/temp", parent + "/made/temp"}) {
    SCOPED_TRACE(folder.toStdString());
    QString why;
    const int fd = common::OpenOwnFolder(folder, why);
    ASSERT_GE(fd, 0) << why.toStdString();
    ::close(fd);
    for (const QString& made : {folder, common::FolderOfEntry(folder)}) {
      if (made == parent) continue;
      QProcess getfacl;
      getfacl.start("getfacl", {"-cpn", made});
      ASSERT_TRUE(getfacl.waitForFinished(-1));
      const QString listed = QString::fromUtf8(getfacl.readAllStandardOutput());
      EXPECT_EQ(listed.toStdString(), "user::rwx\ngroup::---\nother::---\n\n") << made.toStdString();
    }
  }
}

}  // namespace
