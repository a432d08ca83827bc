#include "common/owner_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/unique_fd.h"

namespace common {
namespace {

QString SystemReason(const QString& path, int error) {
  if (error == ELOOP) return QStringLiteral("%1 is a symbolic link; it is not followed").arg(path);
  return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// Whether the folder open at `folderFd` is the user's own and nobody else
// may enter it: whatever is in it was put there by the user (or root).
bool PrivateFolder(int folderFd) {
  struct stat info {};
  return ::fstat(folderFd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

enum class OthersWriting { Refused, Allowed };

// How to go on from a file of one's own that another account may write.
const QString kOwnFileAdvice = QStringLiteral(
    "; let only your account write it (chmod 600, and setfacl -b where it has access-control list entries), or "
    "name another file");

// The user's own file at `path`, opened with `flags` through its folder's
// descriptor (a final link not followed, a pipe never waited on), made
// 0600 when this call made it. One with more mode bits in a private folder
// is set to 0600. -1 with `why` naming the file and the reason.
int OpenOwn(const QString& path, int flags, OthersWriting others, QString& why, bool advise = false) {
  why.clear();
  const QString folder = FolderOfEntry(path);
  UniqueFd at(::open(NameBytes(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) {
    why = SystemReason(folder, errno);
    return -1;
  }
  const QByteArray name = NameBytes(GetFileNamePart(path));
  const int base = (flags & ~O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool made = false;
  int fd = -1;
  if ((flags & O_CREAT) != 0) {
    fd = ::openat(at.get(), name.constData(), base | O_CREAT | O_EXCL, 0600);
    made = fd >= 0;
  }
  if (fd < 0 && ((flags & O_CREAT) == 0 || errno == EEXIST)) fd = ::openat(at.get(), name.constData(), base);
  if (fd < 0) {
    why = SystemReason(path, errno);
    return -1;
  }
  UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    why = SystemReason(path, errno);
    return -1;
  }
  // Another account's file, say in a shared sticky folder, or its hard link
  // to a file of ours elsewhere, would take our lines (and let that account
  // read them).
  why = WhyNotOwnFile(path, info);
  if (!why.isEmpty()) return -1;
  if ((info.st_mode & 07777) != 0600 && (made || PrivateFolder(at.get()))) {
    if (::fchmod(fd, 0600) != 0) {
      why = SystemReason(path, errno);
      return -1;
    }
  } else if (others == OthersWriting::Refused) {
    // The one test of who may write, as for a folder: the owner, the mode
    // with the group's members, the access-control list.
    why = OthersMayChangeFolder(fd, path, FolderUse::OwnEntries).why;
    if (!why.isEmpty()) {
      if (advise) why += kOwnFileAdvice;
      return -1;
    }
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file.Release();
}

}  // namespace

// Not OpenInSharedFolder: the file must also be this account's own and no
// other account's to write (what it holds would be forged, and what is
// written read by them), it is made 0600, and what is wrong is given back
// as a reason, never thrown.
QString OpenOwnerOnlyForAppend(QFile& file) {
  QString why;
  const int fd = OpenOwn(file.fileName(), O_WRONLY | O_APPEND | O_CREAT, OthersWriting::Refused, why, true);
  if (fd < 0) return why;
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    const QString reason = file.errorString();
    ::close(fd);
    return QStringLiteral("%1: %2").arg(file.fileName(), reason);
  }
  return {};
}

void AppendToOwnFile(const QString& path, const QByteArray& bytes) {
  QString why;
  const UniqueFd fd(OpenOwn(path, O_WRONLY | O_APPEND | O_CREAT, OthersWriting::Refused, why));
  if (fd.get() < 0) throw QmError(kPathFileAccessError, DescriptionOf(kPathFileAccessError), path, why);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw QmError::FromErrno(errno, path);
  qsizetype done = 0;
  int error = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t wrote = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) error = wrote < 0 ? errno : ENOSPC;
    else done += wrote;
  }
  if (error == 0 && ::fsync(fd.get()) != 0 && errno != EINVAL) error = errno;
  if (error != 0) {
    // Half an entry would be joined to the next one.
    [[maybe_unused]] const int ignored = ::ftruncate(fd.get(), info.st_size);
    throw QmError::FromErrno(error, path);
  }
}

// Not ReadSharedFile: the file must also be this account's own, and what is
// wrong is given back as a reason, never thrown.
QByteArray ReadOwnFile(const QString& path, QString& why) {
  const int fd = OpenOwn(path, O_RDONLY, OthersWriting::Refused, why);
  if (fd < 0) return {};
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    why = QStringLiteral("%1: %2").arg(path, file.errorString());
    ::close(fd);
    return {};
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    why = QStringLiteral("%1: %2").arg(path, file.errorString());
    return {};
  }
  return bytes;
}

bool RestrictFileToOwner(const QString& path) {
  const int fd = ::open(NameBytes(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool done = false;
  if (::fstat(fd, &info) == 0) {
    if (!IsOwnFile(info)) errno = EPERM;
    else done = (info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0;
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return done;
}

}  // namespace common
