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
#include "common/file_writers.h"
#include "common/unique_fd.h"

namespace common {
namespace {

bool IsOthersAccount(uid_t uid) {
  return uid != ::geteuid() && uid != 0;
}

// Why another account may write the folder through its mode or its
// access-control list, the owner aside; empty when none may.
// `tail` goes before the owner and mode.
QString OthersWrite(int fd, const QString& path, const QString& tail) {
  const FileWriters found = WhoMayWrite(fd);
  const struct stat& info = found.info;
  const QString said =
      QStringLiteral("%1 (owner %2, mode %3)").arg(tail, AccountName(info.st_uid), ModeText(info.st_mode));
  if (!found.unread.isEmpty()) return QStringLiteral("%1: %2%3").arg(path, found.unread, said);
  for (const FileWriter& writer : found.writers) {
    switch (writer.kind) {
      case FileWriter::Kind::Owner:  // judged by the caller
        break;
      case FileWriter::Kind::Everyone:
        return QStringLiteral("%1 may be written by every account%2").arg(path, said);
      case FileWriter::Kind::OwningGroup:
        if (GroupHasOtherMembers(writer.id))
          return QStringLiteral("%1 may be written by the other members of group %2%3")
              .arg(path, GroupName(writer.id), said);
        break;
      case FileWriter::Kind::AclUser:
        if (IsOthersAccount(uid_t(writer.id)) && writer.id != info.st_uid)
          return QStringLiteral("%1 may be written by %2 through its access-control list entry %3%4")
              .arg(path, AccountName(writer.id), writer.aclEntry, said);
        break;
      case FileWriter::Kind::AclGroup:
        if (GroupHasOtherMembers(writer.id))
          return QStringLiteral(
                     "%1 may be written by the other members of group %2 through its access-control list entry "
                     "%3%4")
              .arg(path, GroupName(writer.id), writer.aclEntry, said);
        break;
    }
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
  answer.why = OthersWrite(folderFd, folderPath,
                           use == FolderUse::SharedEntries ? QStringLiteral(" and has no sticky bit") : QString());
  return answer;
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

namespace {

QString ErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// The access-control lists a folder made just now took from its parent's
// default list: a folder for the user alone hands nothing on to what is
// made in it, nor lets an inherited entry in.
void DropInheritedAcl(int fd) {
  const QByteArray self = QStringLiteral("/proc/self/fd/%1").arg(fd).toLatin1();
  ::removexattr(self.constData(), "system.posix_acl_default");
  ::removexattr(self.constData(), "system.posix_acl_access");
  // The umask may have taken bits from the owner's own: the folder is the
  // owner's to use, whatever it says.
  ::chmod(self.constData(), 0700);
}

}  // namespace

int OpenOwnFolder(const QString& path, QString& why) {
  return OpenOwnFolder(path, why, nullptr);
}

int OpenOwnFolder(const QString& path, QString& why, QString* refusedLevel) {
  why.clear();
  if (refusedLevel) refusedLevel->clear();
  const QString folder = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
  // What is left to walk, first part first; a link's target goes in front.
  QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (parts.isEmpty() || parts.last() == QStringLiteral("..")) {
    why = QStringLiteral("%1 cannot be made: no folder").arg(folder);
    return -1;
  }
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) {
    why = QStringLiteral("/: %1").arg(ErrorText(errno));
    return -1;
  }
  // The level as walked, links resolved; the folder itself is named as given.
  QString level = QStringLiteral("/");
  const auto judge = [&](int fd, const QString& name, FolderUse use) {
    const QString said = OthersMayChangeFolder(fd, name, use).why;
    if (said.isEmpty()) return true;
    why = said;
    if (refusedLevel) *refusedLevel = name;
    return false;
  };
  if (!judge(at.get(), level, FolderUse::SharedEntries)) return -1;
  int links = 0;
  std::optional<uid_t> linkAtEnd;  // its owner
  while (!parts.isEmpty()) {
    const QString part = parts.takeFirst();
    if (part == QStringLiteral(".")) continue;
    const bool last = parts.isEmpty();
    const QByteArray entry = QFile::encodeName(part);
    if (part == QStringLiteral("..")) {
      at.Reset(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      level = FolderOfEntry(level);
      if (level.isEmpty()) level = QStringLiteral("/");
      if (at.get() < 0) {
        why = QStringLiteral("%1: %2").arg(level, ErrorText(errno));
        return -1;
      }
      continue;
    }
    const QString here = JoinPath(level, part);
    const QString named = last ? folder : here;
    struct stat found {};
    bool made = false;
    if (::fstatat(at.get(), entry.constData(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        why = QStringLiteral("%1: %2").arg(named, ErrorText(errno));
        return -1;
      }
      if (linkAtEnd) {
        why = QStringLiteral("%1 is a symbolic link to no folder (owner %2)").arg(folder, AccountName(*linkAtEnd));
        return -1;
      }
      // Missing: made for the user alone, whatever the umask.
      made = ::mkdirat(at.get(), entry.constData(), 0700) == 0;
      if (!made && errno != EEXIST) {
        why = QStringLiteral("%1 cannot be made: %2").arg(named, ErrorText(errno));
        return -1;
      }
    } else if (S_ISLNK(found.st_mode)) {
      // Resolved here, one level at a time from the folder that holds it
      // (judged already), its target walked as any path: from / down when
      // it is full.
      if (++links > 40) {
        why = QStringLiteral("%1: %2").arg(named, ErrorText(ELOOP));
        return -1;
      }
      std::vector<char> target(size_t(found.st_size > 0 ? found.st_size : 255) + 2);
      const ssize_t got = ::readlinkat(at.get(), entry.constData(), target.data(), target.size());
      if (got < 0 || size_t(got) >= target.size()) {
        why = QStringLiteral("%1: %2").arg(named, got < 0 ? ErrorText(errno) : ErrorText(ENAMETOOLONG));
        return -1;
      }
      const QString to = QFile::decodeName(QByteArray(target.data(), qsizetype(got)));
      if (to.isEmpty()) {
        why = QStringLiteral("%1 is a symbolic link to no folder (owner %2)").arg(named, AccountName(found.st_uid));
        return -1;
      }
      if (to.startsWith(QLatin1Char('/'))) {
        at.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        level = QStringLiteral("/");
        if (at.get() < 0) {
          why = QStringLiteral("/: %1").arg(ErrorText(errno));
          return -1;
        }
      }
      parts = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + parts;
      // A link the folder's own name is leads to a folder found, never to
      // one made.
      if (last) linkAtEnd = found.st_uid;
      continue;
    }
    const int fd = ::openat(at.get(), entry.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int openError = errno;
      struct stat seen {};
      if (::fstatat(at.get(), entry.constData(), &seen, AT_SYMLINK_NOFOLLOW) == 0)
        why = QStringLiteral("%1 is %2 (owner %3)")
                  .arg(named,
                       S_ISLNK(seen.st_mode) ? QStringLiteral("a symbolic link put there after it was looked at")
                                             : QStringLiteral("no folder"),
                       AccountName(seen.st_uid));
      else
        why = QStringLiteral("%1: %2").arg(named, ErrorText(openError));
      return -1;
    }
    at.Reset(fd);
    level = here;
    if (made) DropInheritedAcl(fd);
    // The folder itself holds only this account's entries; a level above
    // leads to it among others' entries, where a sticky bit serves.
    if (!judge(fd, last ? folder : level, last ? FolderUse::OwnEntries : FolderUse::SharedEntries)) return -1;
    if (last) {
      return at.Release();
    }
  }
  why = QStringLiteral("%1 cannot be made: no folder").arg(folder);
  return -1;
}

}  // namespace common
