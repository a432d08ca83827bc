#include "common/file_writers.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/folder_identity.h"
#include "common/file_identity.h"

namespace common {
namespace {

// The kernel's form of a POSIX access-control list (linux/posix_acl_xattr.h):
// a little-endian version, then entries of tag, permissions and id.
constexpr quint32 kAclVersion = 2;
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

// Why a list the kernel gave is not one this reader understands: its
// version, or a length that is no whole number of entries.
QString AclFormatRefusal(const std::vector<unsigned char>& bytes) {
  const QString size = QString::number(bytes.size());
  if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0)
    return QStringLiteral("is not understood: %1 bytes are no whole list of entries").arg(size);
  const QString version = QString::number(LittleEndian(bytes.data(), 4));
  return QStringLiteral("is not understood: it is of version %1 (%2 bytes); version %3 is read")
      .arg(version, size, QString::number(kAclVersion));
}

// The entries of the access-control list; none where the file system keeps
// none or the file has none beyond its mode. A list that cannot be read,
// or not understood, is nullopt, and `why` says which and why.
std::optional<std::vector<AclEntry>> AclOf(int fd, QString& why) {
  std::vector<unsigned char> bytes(1024);
  for (;;) {
    ssize_t got = ::fgetxattr(fd, "system.posix_acl_access", bytes.data(), bytes.size());
    if (got < 0 && errno == EBADF) {  // an O_PATH descriptor: through the kernel's name of it
      const QByteArray self = DescriptorPathBytes(fd);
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

// "user:bob:rw-", as getfacl shows it.
QString AclEntryText(const AclEntry& entry) {
  const QString who = entry.tag == kAclUser ? QStringLiteral("user:%1").arg(AccountName(entry.id))
                                            : QStringLiteral("group:%1").arg(GroupName(entry.id));
  QString perm = QStringLiteral("---");
  if (entry.perm & 0x04) perm[0] = QLatin1Char('r');
  if (entry.perm & kAclWrite) perm[1] = QLatin1Char('w');
  if (entry.perm & 0x01) perm[2] = QLatin1Char('x');
  return who + QLatin1Char(':') + perm;
}

bool IsSelfOrRoot(uid_t uid) {
  return uid == ::geteuid() || uid == 0;
}

}  // namespace

QString ModeText(mode_t mode) {
  return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

QString GroupName(unsigned gid) {
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(65536);
  return ::getgrgid_r(gid_t(gid), &entry, buffer.data(), buffer.size(), &found) == 0 && found
             ? QString::fromLocal8Bit(entry.gr_name)
             : QString::number(gid);
}

FileWriters WhoMayWrite(int fd) {
  FileWriters answer;
  if (::fstat(fd, &answer.info) != 0) {
    answer.unread = QString::fromLocal8Bit(std::strerror(errno));
    answer.noStatus = true;
    return answer;
  }
  const struct stat& info = answer.info;
  if ((info.st_mode & S_IWOTH) != 0) answer.writers.push_back({FileWriter::Kind::Everyone, 0, {}});
  answer.writers.push_back({FileWriter::Kind::Owner, unsigned(info.st_uid), {}});
  QString unread;
  const auto acl = AclOf(fd, unread);
  if (!acl) {
    answer.unread = QStringLiteral("its access-control list %1").arg(unread);
    return answer;
  }
  // With a list that has a mask, the mode's group bits show the mask: the
  // owning group's own right is its entry's, as far as the mask lets it.
  quint16 mask = 07;
  std::optional<quint16> owningGroup;
  for (const AclEntry& entry : *acl) {
    if (entry.tag == kAclMask) mask = entry.perm;
    if (entry.tag == kAclGroupObj) owningGroup = entry.perm;
  }
  const bool groupWrites = owningGroup ? ((*owningGroup & mask & kAclWrite) != 0) : (info.st_mode & S_IWGRP) != 0;
  if (groupWrites) answer.writers.push_back({FileWriter::Kind::OwningGroup, unsigned(info.st_gid), {}});
  for (const AclEntry& entry : *acl) {
    if ((entry.perm & mask & kAclWrite) == 0) continue;
    if (entry.tag == kAclUser) answer.writers.push_back({FileWriter::Kind::AclUser, entry.id, AclEntryText(entry)});
    if (entry.tag == kAclGroup) answer.writers.push_back({FileWriter::Kind::AclGroup, entry.id, AclEntryText(entry)});
  }
  return answer;
}

QString UntrustedWriter(const FileWriters& found) {
  const struct stat& info = found.info;
  const QString said =
      QStringLiteral(" (owner %1, mode %2)").arg(AccountName(info.st_uid), ModeText(info.st_mode));
  if (found.noStatus) return found.unread;
  const std::vector<gid_t> own = OwnGroups();
  const auto trusted = [](uid_t uid) { return IsSelfOrRoot(uid) || InOneOfOwnGroups(uid); };
  // Each member of a group may write; a group of this account's own holds
  // members of its groups only.
  const auto groupRefusal = [&](unsigned gid, const QString& through) -> QString {
    if (std::find(own.begin(), own.end(), gid_t(gid)) != own.end()) return {};
    const auto members = GroupMembers(gid);
    if (!members)
      return QStringLiteral("may be written by the members of group %1%2, who cannot all be told%3")
          .arg(GroupName(gid), through, said);
    for (const uid_t member : *members)
      if (!trusted(member))
        return QStringLiteral("may be written by the members of group %1%2, among them %3, who is in no group "
                              "of yours%4")
            .arg(GroupName(gid), through, AccountName(member), said);
    return {};
  };
  for (const FileWriter& writer : found.writers) {
    switch (writer.kind) {
      case FileWriter::Kind::Everyone:
        return QStringLiteral("may be written by every account%1").arg(said);
      case FileWriter::Kind::Owner:
        if (!trusted(uid_t(writer.id)))
          return QStringLiteral("belongs to %1 (mode %2), who is in no group of yours")
              .arg(AccountName(writer.id), ModeText(info.st_mode));
        break;
      case FileWriter::Kind::OwningGroup:
        if (QString why = groupRefusal(writer.id, {}); !why.isEmpty()) return why;
        break;
      case FileWriter::Kind::AclUser:
        if (!trusted(uid_t(writer.id)))
          return QStringLiteral("may be written by %1 through its access-control list entry %2, who is in no group "
                                "of yours%3")
              .arg(AccountName(writer.id), writer.aclEntry, said);
        break;
      case FileWriter::Kind::AclGroup:
        if (QString why = groupRefusal(
                writer.id, QStringLiteral(" through its access-control list entry %1").arg(writer.aclEntry));
            !why.isEmpty())
          return why;
        break;
    }
  }
  // Those the list names may not be all.
  if (!found.unread.isEmpty()) return found.unread + said;
  return {};
}

}  // namespace common
