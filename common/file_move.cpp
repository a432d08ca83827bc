#include "common/file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/file_tools.h"
#include "common/qm_error.h"

namespace common {
namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// The error for a failed step of a move: the number errno maps to, the
// source as the path, and both paths with the system's text as the detail.
[[noreturn]] void FailMove(int err, const QString& source, const QString& target) {
  const QmError base = QmError::FromErrno(err, source);
  throw QmError(base.number(), base.description(), source,
                QStringLiteral("%1 -> %2: %3").arg(source, target, base.detail()));
}

// Closes a descriptor when it leaves scope, unless released.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and says whether the close succeeded (NFS reports some write
  // errors only here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

int SyncPath(const QString& path, int flags) {
  const int fd = ::open(Native(path).constData(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems do not flush folders and say so; nothing is lost by it.
  return result == EINVAL || result == EROFS ? 0 : result;
}

// The folder a path names its file in: "." for a bare name, "/" at the root.
QString FolderOf(const QString& path) {
  const QString folder = GetFolderPart(path);
  if (!folder.isEmpty()) return folder;
  return path.startsWith('/') ? QStringLiteral("/") : QStringLiteral(".");
}

void SyncFolderOf(const QString& path, const QString& source, const QString& target) {
  if (const int err = SyncPath(FolderOf(path), O_RDONLY | O_DIRECTORY)) {
    FailMove(err, source, target);
  }
}

bool WriteAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size_t(size));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Copies the source's bytes, mode and times into the open temporary file and
// flushes it; errno is set when it returns false.
bool CopyInto(int from, int to, const struct stat& sourceInfo) {
  static constexpr ssize_t kBlock = 1 << 20;
  QByteArray buffer(kBlock, Qt::Uninitialized);
  off_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), size_t(kBlock));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    if (!WriteAll(to, buffer.constData(), got)) return false;
    copied += got;
  }
  struct stat written {};
  if (::fsync(to) != 0 || ::fstat(to, &written) != 0) return false;
  if (copied != sourceInfo.st_size || written.st_size != sourceInfo.st_size) {
    // The source changed under the copy, or the file system dropped data.
    errno = EIO;
    return false;
  }
  const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
  ::fchmod(to, sourceInfo.st_mode & 07777);
  ::futimens(to, times);
  return true;
}

// Renames within one file system; errno is set when it returns false.
bool RenameInPlace(const QString& from, const QString& to, ExistingTarget existing) {
  if (existing == ExistingTarget::Replace) return ::rename(Native(from).constData(), Native(to).constData()) == 0;
  if (::renameat2(AT_FDCWD, Native(from).constData(), AT_FDCWD, Native(to).constData(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: check, then rename.
  if (QFile::exists(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(Native(from).constData(), Native(to).constData()) == 0;
}

void MoveAcrossFileSystems(const QString& source, const QString& target, ExistingTarget existing) {
  Fd from(::open(Native(source).constData(), O_RDONLY | O_CLOEXEC));
  struct stat sourceInfo {};
  if (from.get() < 0 || ::fstat(from.get(), &sourceInfo) != 0) FailMove(errno, source, target);

  QByteArray temp = Native(JoinPath(FolderOf(target), "." + GetFileNamePart(target) + ".~mvXXXXXX"));
  Fd to(::mkstemp(temp.data()));
  if (to.get() < 0) FailMove(errno, source, target);
  const auto discard = [&](int err) {
    ::unlink(temp.constData());
    FailMove(err, source, target);
  };
  if (!CopyInto(from.get(), to.get(), sourceInfo)) discard(errno);
  if (!to.Close()) discard(errno);
  if (!RenameInPlace(QFile::decodeName(temp), target, existing)) discard(errno);
  SyncFolderOf(target, source, target);
  // Only now that the copy is durable under its name does the source go.
  if (::unlink(Native(source).constData()) != 0) FailMove(errno, source, target);
  SyncFolderOf(source, source, target);
}

}  // namespace

void MoveFile(const QString& source, const QString& target, ExistingTarget existing) {
  if (RenameInPlace(source, target, existing)) {
    SyncFolderOf(target, source, target);
    if (FolderOf(source) != FolderOf(target)) SyncFolderOf(source, source, target);
    return;
  }
  if (errno != EXDEV) FailMove(errno, source, target);
  if (existing == ExistingTarget::Refuse && QFile::exists(target)) FailMove(EEXIST, source, target);
  MoveAcrossFileSystems(source, target, existing);
}

void SyncFile(const QString& path) {
  if (const int err = SyncPath(path, O_RDONLY)) throw QmError::FromErrno(err, path);
}

void SyncFolder(const QString& folder) {
  if (const int err = SyncPath(folder, O_RDONLY | O_DIRECTORY)) throw QmError::FromErrno(err, folder);
}

bool IsMoveTemporary(const QString& fileName) {
  static const QRegularExpression pattern(QStringLiteral("^\\..+\\.~mv[A-Za-z0-9]{6}$"));
  return pattern.match(fileName).hasMatch();
}

}  // namespace common
