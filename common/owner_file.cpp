#include "common/owner_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace common {

QString OpenOwnerOnlyForAppend(QFile& file) {
  const QByteArray name = QFile::encodeName(file.fileName());
  // Non-blocking only so a planted pipe is refused instead of waited on.
  const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return QStringLiteral("%1 is a symbolic link; it is not followed").arg(file.fileName());
    return QString::fromLocal8Bit(std::strerror(error));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return QStringLiteral("%1 is not a regular file").arg(file.fileName());
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    const QString reason = file.errorString();
    ::close(fd);
    return reason;
  }
  return {};
}

}  // namespace common
