#include "common/folder_trust.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/unique_fd.h"

namespace common {
namespace {

// The kernel's form of a POSIX access-control list (linux/posix_acl_xattr.h):
// a little-endian version, then entries of tag, permissions and id.
constexpr quint32 kAclVersion = 2;
constexpr quint16 kAclUserObj = 0x01;
constexpr quint16 kAclUser = 0x02;
constexpr quint16 kAclGroupObj = 0x04;
constexpr quint16 kAclGroup = 0x08;
constexpr quint16 kAclMask = 0x10;
constexpr quint16 kAclWrite = 0x02;

struct AclEntry {
  quint16 tag = 0;
  quint16 perm = 0;
  quint32 id = 0;
};

quint32 LittleEndian(const unsigned char* bytes, int size) {
  quint32 value = 0;
  for (int k = size - 1; k >= 0; --k) value = (value << 8) | bytes[k];
  return value;
}

// Why a list the kernel gave is not one this test reads: its version, or
// a length that is no whole number of entries.
QString AclFormatRefusal(const std::vector<unsigned char>& bytes) {
  const QString size = QString::number(bytes.size());
  if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0)
    return QStringLiteral("is not understood: %1 bytes are no whole list of entries").arg(size);
  const QString version = QString::number(LittleEndian(bytes.data(), 4));
  return QStringLiteral("is not understood: it is of version %1 (%2 bytes); version %3 is read")
      .arg(version, size, QString::number(kAclVersion));
}

// A mode as ls -l's octal: "0755".
QString ModeText(mode_t mode) {
  return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

// The entries of the folder's access-control list; none where the file
// system keeps none or the folder has none beyond its mode. A list that
// cannot be read, or not understood, is nullopt, and `why` says which and
// why.
std::optional<std::vector<AclEntry>> AclOf(int fd, QString& why) {
  std::vector<unsigned char> bytes(1024);
  for (;;) {
    ssize_t got = ::fgetxattr(fd, "system.posix_acl_access", bytes.data(), bytes.size());
    if (got < 0 && errno == EBADF) {  // an O_PATH descriptor: through the kernel's name of it
      const QByteArray self = QStringLiteral("/proc/self/fd/%1").arg(fd).toLatin1();
      got = ::getxattr(self.constData(), "system.posix_acl_access", bytes.data(), bytes.size());
    }
    if (got >= 0) {
      bytes.resize(size_t(got));
      break;
    }
    if (errno == ENODATA || errno == ENOTSUP) return std::vector<AclEntry>{};
    if (errno != ERANGE || bytes.size() > (1u << 20)) {
      why = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
      return std::nullopt;
    }
    bytes.resize(bytes.size() * 4);
  }
  if (bytes.empty()) return std::vector<AclEntry>{};
  if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0 || LittleEndian(bytes.data(), 4) != kAclVersion) {
    why = AclFormatRefusal(bytes);
    return std::nullopt;
  }
  std::vector<AclEntry> entries;
  for (size_t at = 4; at < bytes.size(); at += 8)
    entries.push_back({quint16(LittleEndian(&bytes[at], 2)), quint16(LittleEndian(&bytes[at + 2], 2)),
                       LittleEndian(&bytes[at + 4], 4)});
  return entries;
}

QString GroupName(unsigned gid) {
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(65536);
  return ::getgrgid_r(gid_t(gid), &entry, buffer.data(), buffer.size(), &found) == 0 && found
             ? QString::fromLocal8Bit(entry.gr_name)
             : QString::number(gid);
}

// "user:bob:rwx", as getfacl shows it.
QString AclEntryText(const AclEntry& entry) {
  const QString who = entry.tag == kAclUser ? QStringLiteral("user:%1").arg(AccountName(entry.id))
                                            : QStringLiteral("group:%1").arg(GroupName(entry.id));
  QString perm = QStringLiteral("---");
  if (entry.perm & 0x04) perm[0] = QLatin1Char('r');
  if (entry.perm & kAclWrite) perm[1] = QLatin1Char('w');
  if (entry.perm & 0x01) perm[2] = QLatin1Char('x');
  return who + QLatin1Char(':') + perm;
}

bool IsOthersAccount(uid_t uid) {
  return uid != ::geteuid() && uid != 0;
}

// Why another account may write the folder through its mode or its
// access-control list, the owner aside; empty when none may.
// `tail` goes before the owner and mode.
QString OthersWrite(int fd, const struct stat& info, const QString& path, const QString& tail) {
  const QString said =
      QStringLiteral("%1 (owner %2, mode %3)").arg(tail, AccountName(info.st_uid), ModeText(info.st_mode));
  QString unread;
  const auto acl = AclOf(fd, unread);
  if (!acl) return QStringLiteral("%1: its access-control list %2%3").arg(path, unread, said);
  // With a list that has a mask, the mode's group bits show the mask: the
  // owning group's own right is its entry's, as far as the mask lets it.
  quint16 mask = 07;
  std::optional<quint16> owningGroup;
  for (const AclEntry& entry : *acl) {
    if (entry.tag == kAclMask) mask = entry.perm;
    if (entry.tag == kAclGroupObj) owningGroup = entry.perm;
  }
  if ((info.st_mode & S_IWOTH) != 0) return QStringLiteral("%1 may be written by every account%2").arg(path, said);
  const bool groupWrites = owningGroup ? ((*owningGroup & mask & kAclWrite) != 0) : (info.st_mode & S_IWGRP) != 0;
  if (groupWrites && GroupHasOtherMembers(info.st_gid))
    return QStringLiteral("%1 may be written by the other members of group %2%3")
        .arg(path, GroupName(info.st_gid), said);
  for (const AclEntry& entry : *acl) {
    if ((entry.perm & mask & kAclWrite) == 0) continue;
    if (entry.tag == kAclUser && IsOthersAccount(entry.id) && entry.id != info.st_uid)
      return QStringLiteral("%1 may be written by %2 through its access-control list entry %3%4")
          .arg(path, AccountName(entry.id), AclEntryText(entry), said);
    if (entry.tag == kAclGroup && GroupHasOtherMembers(entry.id))
      return QStringLiteral(
                 "%1 may be written by the other members of group %2 through its access-control list entry %3%4")
          .arg(path, GroupName(entry.id), AclEntryText(entry), said);
  }
  return {};
}

}  // namespace

FolderChangers OthersMayChangeFolder(int folderFd, const QString& folderPath, FolderUse use) {
  FolderChangers answer;
  struct stat info {};
  if (::fstat(folderFd, &info) != 0) {
    answer.why = QStringLiteral("%1: %2").arg(folderPath, QString::fromLocal8Bit(std::strerror(errno)));
    return answer;
  }
  answer.everyAccount = (info.st_mode & S_IWOTH) != 0;
  answer.ownFolder = info.st_uid == ::geteuid();
  if (IsOthersAccount(info.st_uid)) {
    answer.otherOwner = true;
    answer.why = QStringLiteral("%1 belongs to %2 (mode %3), not to you")
                     .arg(folderPath, AccountName(info.st_uid), ModeText(info.st_mode));
    return answer;
  }
  // In a sticky folder an account may remove or rename only what is its
  // own: enough for a folder of several accounts' entries.
  if (use == FolderUse::SharedEntries && (info.st_mode & S_ISVTX) != 0) return answer;
  answer.why = OthersWrite(folderFd, info, folderPath,
                           use == FolderUse::SharedEntries ? QStringLiteral(" and has no sticky bit") : QString());
  return answer;
}

namespace {

// Whether the account named `member` in a group's entry is one other than
// this one and root; a name that is no known account may still be one
// elsewhere.
bool IsOtherMember(const char* member, uid_t self) {
  struct passwd account {};
  struct passwd* known = nullptr;
  std::vector<char> buffer(16384);
  while (::getpwnam_r(member, &account, buffer.data(), buffer.size(), &known) == ERANGE && buffer.size() < (1u << 24))
    buffer.resize(buffer.size() * 4);
  return !known || (known->pw_uid != self && known->pw_uid != 0);
}

}  // namespace

bool GroupHasOtherMembers(unsigned gid) {
  const uid_t self = ::geteuid();
  // A number the system does not know may be anyone's group.
  {
    struct group entry {};
    struct group* found = nullptr;
    std::vector<char> buffer(65536);
    if (::getgrgid_r(gid_t(gid), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return true;
  }
  // Every entry with the number (two names may share one, as groupadd -o
  // makes them), not the first alone. A group the name service knows but
  // does not list among all groups cannot be told without its members:
  // it counts as one with others in it.
  bool listed = false;
  bool others = false;
  {
    std::vector<char> buffer(65536);
    ::setgrent();
    for (;;) {
      struct group entry {};
      struct group* found = nullptr;
      const int error = ::getgrent_r(&entry, buffer.data(), buffer.size(), &found);
      if (error == ERANGE && buffer.size() < (1u << 24)) {
        buffer.resize(buffer.size() * 4);
        continue;
      }
      if (error != 0 || !found) break;
      if (entry.gr_gid != gid_t(gid)) continue;
      listed = true;
      for (char** member = entry.gr_mem; member && *member && !others; ++member)
        others = IsOtherMember(*member, self);
      if (others) break;
    }
    ::endgrent();
  }
  if (!listed || others) return true;
  // Accounts whose primary group it is are members too, listed or not;
  // root is never one the test counts.
  ::setpwent();
  while (const struct passwd* account = ::getpwent()) {
    if (account->pw_gid == gid_t(gid) && account->pw_uid != self && account->pw_uid != 0) {
      others = true;
      break;
    }
  }
  ::endpwent();
  return others;
}

QString FolderOthersMayChange(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  const QString why = OthersMayChangeFolder(fd, path, FolderUse::OwnEntries).why;
  ::close(fd);
  return why;
}

QString OpenFolderOthersMayChange(int folderFd, const QString& folderPath) {
  return OthersMayChangeFolder(folderFd, folderPath, FolderUse::OwnEntries).why;
}

}  // namespace common
