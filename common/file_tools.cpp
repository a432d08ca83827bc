#include "common/file_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file_move.h"
#include "common/qm_error.h"
#include "common/text_file.h"

namespace common {
namespace {

qsizetype LastSeparator(const QString& path) {
  return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

bool IsFolder(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

bool MakeFolder(const QString& path) {
  errno = 0;
  return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0 || (errno == EEXIST && IsFolder(path));
}

// A folder opened for removals through it; the folder a caller names is
// followed as the system resolves it (a configured folder may be a link),
// every folder found inside it never is.
class FolderFd {
 public:
  explicit FolderFd(const QString& folder)
      : fd_(::open(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  FolderFd(int parent, const char* name)
      : fd_(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  ~FolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The names of the entries of the folder open at `fd`, "." and ".." left out.
std::vector<QByteArray> NamesAt(int fd) {
  std::vector<QByteArray> names;
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return names;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

// Removes the entry `name` of the folder open at `parent`: a folder is
// entered without following a link and emptied through its descriptor; an
// entry that is (or has just become) anything else is unlinked as it is.
void RemoveAt(int parent, const QByteArray& name) {
  struct stat info {};
  if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    {
      const FolderFd folder(parent, name.constData());
      if (folder.fd() >= 0)
        for (const QByteArray& entry : NamesAt(folder.fd())) RemoveAt(folder.fd(), entry);
    }
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0) return;
  }
  ::unlinkat(parent, name.constData(), 0);
}

}  // namespace

bool IsFullPath(const QString& path) {
  if (path.startsWith('/')) return true;
  if (path.size() >= 2 && path[1] == ':' && path[0].isLetter() && path[0].unicode() < 128) return true;
  return path.startsWith(QStringLiteral("\\\\"));
}

QString GetFileExtension(const QString& path) {
  const QString name = GetFileNamePart(path);
  const qsizetype dot = name.lastIndexOf('.');
  if (dot < 0) return {};
  return name.mid(dot + 1).toUpper().left(3);
}

QString GetFileNamePart(const QString& path) {
  return path.mid(LastSeparator(path) + 1);
}

QString GetFolderPart(const QString& path) {
  const qsizetype sep = LastSeparator(path);
  return sep < 0 ? QString() : path.left(sep);
}

QString JoinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith('/')) return folder + name;
  return folder + '/' + name;
}

QString FindFileNoCase(const QString& folder, const QString& name) {
  const QString exact = JoinPath(folder, name);
  if (QFileInfo::exists(exact)) return exact;
  const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
  const QStringList entries =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return JoinPath(folder, entry);
  }
  return exact;
}

QString FindPathNoCase(const QString& path) {
  return FindFileNoCase(GetFolderPart(path), GetFileNamePart(path));
}

bool ExistsNoCase(const QString& path) {
  return QFileInfo::exists(FindPathNoCase(path));
}

QString ZeroString(int n) {
  return n > 0 ? QString(n, '0') : QString();
}

QString PadNumber(qint32 value, qint32 width) {
  const QString digits = QString::number(value);
  return ZeroString(width - static_cast<int>(digits.size())) + digits;
}

int ToCheckboxValue(int flag) {
  return flag != 0 ? 1 : 0;
}

QString TrimBlanks(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return text.mid(begin, end - begin);
}

QString ProperCase(const QString& text) {
  QString out = TrimBlanks(text);
  for (qsizetype i = 0; i < out.size(); ++i) {
    const bool wordStart = i == 0 || out[i - 1] == ' ';
    out[i] = wordStart ? out[i].toUpper() : out[i].toLower();
  }
  return out;
}

bool CreateFolderPath(const QString& path) {
  if (IsFolder(path)) return true;
  const qsizetype sep = path.lastIndexOf('/');
  if (sep < 0) return false;  // a bare name has no parent to build on
  const QString parent = sep == 0 ? QStringLiteral("/") : path.left(sep);
  if (!IsFolder(parent) && !CreateFolderPath(parent)) return false;
  return MakeFolder(path);
}

bool CreateFolderPath(const QString& path, QString& reason) {
  errno = 0;
  if (CreateFolderPath(path)) return true;
  // The failing mkdir is the last call that set errno: nothing after it
  // on the way out touches the system.
  const int error = errno;
  if (error == EEXIST)
    reason = QStringLiteral("A file is in the way");
  else if (error != 0)
    reason = QString::fromLocal8Bit(std::strerror(error));
  else
    reason = QStringLiteral("Not a full path");
  // The level that could not be made, when it is not the folder asked for.
  QString level = path;
  while (!level.isEmpty() && !QFileInfo::exists(level)) {
    const qsizetype sep = level.lastIndexOf('/');
    if (sep <= 0) break;
    level = level.left(sep);
  }
  if (QFileInfo(level).isDir() && level != path) {
    const qsizetype next = path.indexOf('/', level.size() + 1);
    level = next < 0 ? path : path.left(next);
  }
  if (level != path && !level.isEmpty()) reason += QStringLiteral(" (") + level + QLatin1Char(')');
  return false;
}

void AppendTextFile(const QString& source, const QString& target) {
  if (!QFileInfo::exists(source)) return;
  AppendFileBytes(target, ReadFileBytes(source));
}

bool SameBytes(const QString& a, const QString& b) {
  QFile first(a);
  QFile second(b);
  if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) || first.size() != second.size())
    return false;
  while (!first.atEnd())
    if (first.read(1 << 20) != second.read(1 << 20)) return false;
  return true;
}

QString ResolvedPath(const QString& path) {
  const QString slashed = QString(path).replace(u'\\', u'/');
  const QString absolute = QDir::isAbsolutePath(slashed) ? slashed : QDir::currentPath() + u'/' + slashed;
  QStringList rest;
  QString head = absolute;
  for (;;) {
    const QString real = QFileInfo(head).canonicalFilePath();
    if (!real.isEmpty()) return QDir::cleanPath(rest.isEmpty() ? real : real + u'/' + rest.join(u'/'));
    const qsizetype slash = head.lastIndexOf(u'/');
    if (slash <= 0) return QDir::cleanPath(absolute);
    rest.prepend(head.mid(slash + 1));
    head = head.left(slash);
  }
}

bool PathInside(const QString& path, const QString& folder) {
  if (folder.trimmed().isEmpty() || path.isEmpty()) return false;
  const QString root = ResolvedPath(folder);
  return ResolvedPath(path).startsWith(root == QStringLiteral("/") ? root : root + u'/');
}

bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool EntryExists(const QString& path) {
  struct stat info {};
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

void RemoveEntry(const QString& path) {
  if (path.isEmpty()) return;
  const QString name = GetFileNamePart(path);
  if (!IsPlainFileName(name)) return;
  const FolderFd folder(GetFolderPart(path));
  if (folder.fd() >= 0) RemoveAt(folder.fd(), QFile::encodeName(name));
}

void RemoveFilesIn(const QString& folder) {
  const FolderFd dir(folder);
  if (dir.fd() < 0) return;
  for (const QByteArray& name : NamesAt(dir.fd())) {
    struct stat info {};
    if (::fstatat(dir.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
      ::unlinkat(dir.fd(), name.constData(), 0);
  }
}

bool RemoveFileIn(const QString& folder, const QString& name) {
  const int result = RemoveFileInIf(folder, name, [](const struct stat& info) { return !S_ISDIR(info.st_mode); });
  if (result == 0) return true;
  errno = result == kEntryChanged ? EISDIR : result;
  return false;
}

int RemoveFileInIf(const QString& folder, const QString& name, const std::function<bool(const struct stat&)>& still,
                   bool folderMayBeLink) {
  if (!IsPlainFileName(name)) return EINVAL;
  const int dir = ::open(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folderMayBeLink ? 0 : O_NOFOLLOW));
  if (dir < 0) return errno;
  const QByteArray entry = QFile::encodeName(name);
  struct stat info {};
  int result = 0;
  if (::fstatat(dir, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    result = errno;
  else if (!still(info))
    result = kEntryChanged;
  else if (::unlinkat(dir, entry.constData(), 0) != 0)
    result = errno;
  ::close(dir);
  return result;
}

}  // namespace common
