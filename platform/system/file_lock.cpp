/*
 * Tells whether a file is open elsewhere by briefly taking a lease on it, or failing that a flock,
 * and giving it straight back; for a regular file, an answer that cannot be had counts as in use.
 */
#include "platform/system/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "common/name_bytes.h"

namespace platform::system {

OpenState ProbeOpenState(const QString& path) {
  const QByteArray native = common::NameBytes(path);
  // O_NONBLOCK keeps the open from waiting on a FIFO or for another process to give up its lease.
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OpenState::Unknown;

  OpenState state = OpenState::NotOpen;
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
  } else if (errno == EAGAIN || errno == EBUSY) {
    state = OpenState::OpenElsewhere;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
  } else {
    state = errno == EWOULDBLOCK ? OpenState::OpenElsewhere : OpenState::Unknown;
  }
  if (::close(fd) != 0) state = OpenState::Unknown;
  return state;
}

bool IsFileInUse(const QString& path) {
  if (!QFileInfo(path).isFile()) return false;
  return ProbeOpenState(path) != OpenState::NotOpen;
}

}  // namespace platform::system
