#include "common/file_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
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

bool IsLockFileName(const QByteArray& name) {
  return name == QByteArray(kLockFileName.data(), kLockFileName.size());
}

// A lock file goes only while nobody, this process included, holds a lock
// anywhere in it: a lock in a file its name no longer leads to guards
// nothing, and the next taker would make a new file and take the same lock.
// A taker that opened the file just before it went finds the name gone once
// it has its lock and takes it again in the folder as it is then. Anything
// under the name that is no lock file this program uses (a link, another
// account's file) is removed as it is.
void RemoveLockFileAt(int parent, const QByteArray& name) {
  const int fd = ::openat(parent, name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) ::unlinkat(parent, name.constData(), 0);
    return;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  struct stat opened {};
  struct stat named {};
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0 && ::fstat(fd, &opened) == 0 &&
      ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino)
    ::unlinkat(parent, name.constData(), 0);
  ::close(fd);
}

void UnlinkAt(int parent, const QByteArray& name) {
  if (IsLockFileName(name))
    RemoveLockFileAt(parent, name);
  else
    ::unlinkat(parent, name.constData(), 0);
}

// A rename within one folder that never replaces an entry. File systems
// without the kernel's no-replace flag (some network shares) get a plain
// rename where the target is a fresh random name, and a look first where it
// is not (the window between the two is as narrow as it gets there).
int RenameNoReplaceAt(int dir, const char* from, const char* to, bool toIsFresh) {
  if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat there {};
  if (!toIsFresh && ::fstatat(dir, to, &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(dir, from, dir, to) == 0 ? 0 : errno;
}

// The private name an entry is moved to while a removal checks it.
QByteArray RemovalName(const QByteArray& name) {
  // Within NAME_MAX with the tag and a random part.
  return '.' + name.left(180) + '.' + QUuid::createUuid().toString(QUuid::Id128).toLatin1() + ".qmremove";
}

const QRegularExpression& RemovalPattern() {
  static const QRegularExpression pattern(QStringLiteral("^\\.(.+)\\.[0-9a-f]{32}\\.qmremove$"));
  return pattern;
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
  UnlinkAt(parent, name);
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
      UnlinkAt(dir.fd(), name);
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
  const int result = RemoveCheckedAt(dir, entry, still);
  ::close(dir);
  return result;
}

int RemoveCheckedAt(int dir, const QByteArray& entry, const std::function<bool(const struct stat&)>& still) {
  struct stat checked {};
  if (::fstatat(dir, entry.constData(), &checked, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!still(checked)) return kEntryChanged;
  if (IsLockFileName(entry)) {
    RemoveLockFileAt(dir, entry);
    return 0;
  }
  // The entry is moved to a private name first, where nothing can be put in
  // its place: what is removed is what was checked, or it goes back.
  const QByteArray aside = RemovalName(entry);
  if (const int err = RenameNoReplaceAt(dir, entry.constData(), aside.constData(), true)) return err;
  struct stat moved {};
  const bool same = ::fstatat(dir, aside.constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                    moved.st_dev == checked.st_dev && moved.st_ino == checked.st_ino &&
                    moved.st_size == checked.st_size && moved.st_mtim.tv_sec == checked.st_mtim.tv_sec &&
                    moved.st_mtim.tv_nsec == checked.st_mtim.tv_nsec && (moved.st_mode & S_IFMT) == (checked.st_mode & S_IFMT);
  if (same) return ::unlinkat(dir, aside.constData(), 0) == 0 ? 0 : errno;
  // Replaced between the check and the move: it goes back under its name
  // (or, when that was taken meanwhile, stays aside for PutBackHalfRemoved).
  RenameNoReplaceAt(dir, aside.constData(), entry.constData(), false);
  return kEntryChanged;
}

void PutBackHalfRemoved(const QString& folder) {
  const FolderFd dir(folder);
  if (dir.fd() < 0) return;
  for (const QByteArray& name : NamesAt(dir.fd())) {
    if (!name.endsWith(".qmremove")) continue;
    const QRegularExpressionMatch match = RemovalPattern().match(QFile::decodeName(name));
    struct stat info {};
    if (!match.hasMatch() || ::fstatat(dir.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        info.st_uid != ::geteuid())
      continue;
    RenameNoReplaceAt(dir.fd(), name.constData(), QFile::encodeName(match.captured(1)).constData(), false);
  }
}

}  // namespace common
