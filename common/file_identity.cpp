#include "common/file_identity.h"

#include <pwd.h>
#include <sys/stat.h>

#include <QFile>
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

bool StillReadFile(const struct stat& now, const struct stat& read) {
  return S_ISREG(now.st_mode) && FileIdOf(now) == FileIdOf(read) && now.st_size == read.st_size &&
         now.st_mtim.tv_sec == read.st_mtim.tv_sec && now.st_mtim.tv_nsec == read.st_mtim.tv_nsec;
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
