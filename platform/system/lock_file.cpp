#include "platform/system/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"

namespace platform::system {
namespace {

QByteArray Path(const QString& path) {
  return common::NameBytes(path);
}

// The byte a key locks: FNV-1a over its UTF-8, kept below 2^62 so that any
// off_t holds it. Two keys on one byte only make one wait for the other.
qint64 OffsetOf(const QString& key) {
  quint64 hash = 14695981039346656037ULL;
  for (const char c : key.toUtf8()) {
    hash ^= quint64(quint8(c));
    hash *= 1099511628211ULL;
  }
  return qint64(hash & ((quint64(1) << 62) - 1));
}

struct Hold {
  int fd = -1;
  std::thread::id owner;
  int depth = 0;
  KernelLock::Reentrant reentrant = KernelLock::Reentrant::Yes;
};

std::mutex& HoldsMutex() {
  static std::mutex mutex;
  return mutex;
}

// The locks this process holds, by lock file (device and inode) and byte.
std::map<QByteArray, Hold>& Holds() {
  static std::map<QByteArray, Hold> holds;
  return holds;
}

// The lock file opened for writing (a write lock needs it), never through a
// link; -1 when the file is one this program does not use. A file made here
// can be written by every account that can reach the folder: stations of
// other accounts lock in it too, and nothing in it is ever read.
//
// Not common::OpenInSharedFolder: the file is made here with O_EXCL and a
// mode every account can lock in, and one that must not be used is waited
// for (-1), never an error; the open follows the same rules all the same.
int OpenLockFile(const QString& path) {
  const QByteArray native = Path(path);
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd >= 0) {
        ::fchmod(fd, 0666);
      } else if (errno == EEXIST) {
        continue;  // made by another meanwhile
      } else if (errno == ENOENT) {
        throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), path);
      } else {
        throw common::QmError::FromErrno(errno, path);
      }
    }
    if (fd < 0) {
      // A link, a file of another account that this one may not write, a
      // device or a folder under the name: waited for, never used.
      if (errno == ELOOP || errno == EACCES || errno == EPERM || errno == EISDIR || errno == ENXIO ||
          errno == ETXTBSY || errno == EWOULDBLOCK)
        return -1;
      if (errno == EINTR) continue;
      throw common::QmError::FromErrno(errno, path);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int err = errno;
      ::close(fd);
      throw common::QmError::FromErrno(err, path);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
}

// Which lock of the process's table a description would take; throws
// common::QmError when the file cannot be asked.
QByteArray HoldKey(int fd, qint64 offset, const QString& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    throw common::QmError::FromErrno(err, path);
  }
  const common::FileId id = common::FileIdOf(info);
  return QByteArray::number(id.device) + ':' + QByteArray::number(id.inode) + ':' + QByteArray::number(offset);
}

// True when taken; false while another description holds a lock on it.
bool LockByte(int fd, qint64 offset, short type, const QString& path) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset);
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    throw common::QmError::FromErrno(errno, path);
  }
}


}  // namespace

QString FolderLockFile(const QString& folder) {
  return common::JoinPath(folder, kFolderLockFileName);
}

KernelLock::KernelLock(QString file, const QString& key, Reentrant reentrant)
    : path_(std::move(file)), offset_(OffsetOf(key)), reentrant_(reentrant) {}

KernelLock::~KernelLock() {
  Release();
}

bool KernelLock::TryTake() {
  if (held_) return true;
  // A lock taken on a file that its folder no longer names (a temporary
  // folder's, removed with the folder) guards nothing: taken again on the
  // file the name leads to now.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = OpenLockFile(path_);
    if (fd < 0) return false;
    const QByteArray key = HoldKey(fd, offset_, path_);
    const std::lock_guard<std::mutex> guard(HoldsMutex());
    auto& holds = Holds();
    const auto found = holds.find(key);
    if (found != holds.end()) {
      ::close(fd);  // its own description would conflict with the hold's
      // Entered again only where both the hold and this lock allow it.
      if (reentrant_ == Reentrant::No || found->second.reentrant == Reentrant::No ||
          found->second.owner != std::this_thread::get_id())
        return false;
      ++found->second.depth;
    } else {
      bool taken = false;
      try {
        taken = LockByte(fd, offset_, F_WRLCK, path_);
      } catch (...) {
        ::close(fd);
        throw;
      }
      if (!taken) {
        ::close(fd);
        return false;
      }
      struct stat named {};
      struct stat opened {};
      const bool gone = ::lstat(Path(path_).constData(), &named) != 0;
      const int err = errno;
      if (gone && err != ENOENT) {
        ::close(fd);
        throw common::QmError::FromErrno(err, path_);
      }
      if (gone || ::fstat(fd, &opened) != 0 || common::FileIdOf(named) != common::FileIdOf(opened)) {
        ::close(fd);
        continue;
      }
      holds.emplace(key, Hold{fd, std::this_thread::get_id(), 1, reentrant_});
    }
    holdKey_ = key;
    held_ = true;
    return true;
  }
  return false;
}

void KernelLock::Release() {
  if (!held_) return;
  held_ = false;
  const std::lock_guard<std::mutex> guard(HoldsMutex());
  auto& holds = Holds();
  const auto found = holds.find(holdKey_);
  if (found == holds.end() || --found->second.depth > 0) return;
  // Closing the last descriptor of the description ends its locks.
  ::close(found->second.fd);
  holds.erase(found);
}

QString KernelLock::Describe() const {
  // The kernel does not say who holds a lock, and the lock file's owner is
  // only whoever made it first.
  return QStringLiteral("the lock file %1").arg(path_);
}

bool HardLink(const QString& existing, const QString& newName) {
  return ::link(Path(existing).constData(), Path(newName).constData()) == 0;
}

}  // namespace platform::system
