#include "common/file_identity.h"

#include <pwd.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringList>
#include <vector>

namespace common {

FileId FileIdOf(const struct stat& info) {
  return FileId{quint64(info.st_dev), quint64(info.st_ino)};
}

std::optional<FileId> FileIdAt(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return FileIdOf(info);
}

std::optional<FileId> EntryIdAt(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return FileIdOf(info);
}

bool SameFile(const QString& a, const QString& b) {
  const std::optional<FileId> first = FileIdAt(a);
  return first && first == FileIdAt(b);
}

bool FileIdentity::isRegular() const {
  return type == S_IFREG;
}

QString FileIdentity::ToText() const {
  return QStringLiteral("%1:%2:%3:%4:%5").arg(id.device).arg(id.inode).arg(size).arg(type).arg(changedNs);
}

std::optional<FileIdentity> FileIdentity::FromText(QStringView text) {
  const QList<QStringView> parts = text.split(u':');
  if (parts.size() != 5) return std::nullopt;
  bool ok[5] = {};
  FileIdentity identity;
  identity.id.device = parts[0].toULongLong(&ok[0]);
  identity.id.inode = parts[1].toULongLong(&ok[1]);
  identity.size = parts[2].toLongLong(&ok[2]);
  identity.type = parts[3].toUInt(&ok[3]);
  identity.changedNs = parts[4].toLongLong(&ok[4]);
  for (const bool each : ok)
    if (!each) return std::nullopt;
  return identity;
}

FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{FileIdOf(info), qint64(info.st_size), unsigned(info.st_mode & S_IFMT),
                      qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

std::optional<FileIdentity> IdentityOfFd(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::optional<FileIdentity> EntryIdentityAt(const QString& path) {
  struct stat info {};
  if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

bool StillTheFileRead(const struct stat& now, const FileIdentity& read) {
  return S_ISREG(now.st_mode) && IdentityOf(now) == read;
}

bool StillTheFileRead(const struct stat& now, const struct stat& read) {
  return StillTheFileRead(now, IdentityOf(read));
}

bool MovedFileIsTheOneRead(const struct stat& now, const FileIdentity& read) {
  const FileIdentity moved = IdentityOf(now);
  return moved.id == read.id && moved.size == read.size && moved.type == read.type;
}

QString KnownAccountName(unsigned uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(entry.pw_name);
  return {};
}

QString AccountName(unsigned uid) {
  const QString name = KnownAccountName(uid);
  return name.isEmpty() ? QString::number(uid) : name;
}

}  // namespace common
