#include "common/owner_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_trust.h"

namespace common {
namespace {

// The part of an entry's status that makes it the user's alone.
QString NotOwn(const QString& path, const struct stat& info) {
  if (info.st_uid != ::geteuid()) return QStringLiteral("%1 belongs to another account").arg(path);
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return QStringLiteral("%1 is writable by other accounts (mode %2)")
        .arg(path)
        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
  return {};
}

}  // namespace

// Not OpenInSharedFolder: the file must also be this account's own, it is
// made 0600, and what is wrong is given back as a reason, never thrown.
QString OpenOwnerOnlyForAppend(QFile& file) {
  const QByteArray name = QFile::encodeName(file.fileName());
  // Non-blocking only so a planted pipe is refused instead of waited on.
  const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return QStringLiteral("%1 is a symbolic link; it is not followed").arg(file.fileName());
    return QString::fromLocal8Bit(std::strerror(error));
  }
  // Another account's file, say in a shared sticky folder, or its hard link
  // to a file of ours elsewhere, would take our lines (and let that account
  // read them).
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return QString::fromLocal8Bit(std::strerror(error));
  }
  if (const QString why = WhyNotOwnFile(file.fileName(), info); !why.isEmpty()) {
    ::close(fd);
    return why + QStringLiteral("; nothing was written to it");
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    const QString reason = file.errorString();
    ::close(fd);
    return reason;
  }
  return {};
}

// Not ReadSharedFile: the file must also be this account's own, and what is
// wrong is given back as a reason, never thrown.
QByteArray ReadOwnFile(const QString& path, QString& why) {
  why.clear();
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    why = error == ELOOP ? QStringLiteral("%1 is a symbolic link; it is not followed").arg(path)
                         : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    return {};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    why = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
  }
  why = WhyNotOwnFile(path, info);
  if (why.isEmpty()) why = NotOwn(path, info);
  QFile file;
  if (!why.isEmpty() || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (why.isEmpty()) why = QStringLiteral("%1: %2").arg(path, file.errorString());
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
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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
