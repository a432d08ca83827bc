#include "common/folder_trust.h"

#include <fcntl.h>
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
#include "common/name_bytes.h"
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
  // Only for a refusal: a walk judges every level of every path it takes,
  // and the account's name is a look-up in the account database.
  const auto said = [&] {
    return QStringLiteral("%1 (owner %2, mode %3)").arg(tail, AccountName(info.st_uid), ModeText(info.st_mode));
  };
  if (!found.unread.isEmpty()) return QStringLiteral("%1: %2%3").arg(path, found.unread, said());
  for (const FileWriter& writer : found.writers) {
    switch (writer.kind) {
      case FileWriter::Kind::Owner:  // judged by the caller
        break;
      case FileWriter::Kind::Everyone:
        return QStringLiteral("%1 may be written by every account%2").arg(path, said());
      case FileWriter::Kind::OwningGroup:
        if (GroupHasOtherMembers(writer.id))
          return QStringLiteral("%1 may be written by the other members of group %2%3")
              .arg(path, GroupName(writer.id), said());
        break;
      case FileWriter::Kind::AclUser:
        if (IsOthersAccount(uid_t(writer.id)) && writer.id != info.st_uid)
          return QStringLiteral("%1 may be written by %2 through its access-control list entry %3%4")
              .arg(path, AccountName(writer.id), writer.aclEntry, said());
        break;
      case FileWriter::Kind::AclGroup:
        if (GroupHasOtherMembers(writer.id))
          return QStringLiteral(
                     "%1 may be written by the other members of group %2 through its access-control list entry "
                     "%3%4")
              .arg(path, GroupName(writer.id), writer.aclEntry, said());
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
  const int fd = ::open(NameBytes(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  const QString why = OthersMayChangeFolder(fd, path, FolderUse::OwnEntries).why;
  ::close(fd);
  return why;
}

QString OpenFolderOthersMayChange(int folderFd, const QString& folderPath) {
  return OthersMayChangeFolder(folderFd, folderPath, FolderUse::OwnEntries).why;
}

}  // namespace common
