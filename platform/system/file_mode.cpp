#include "platform/system/file_mode.h"

#include <sys/stat.h>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/qm_error.h"

namespace platform::system {
namespace {

QByteArray Native(const QString& path) {
  return QFile::encodeName(path);
}

void Chmod(const QString& path, mode_t mode) {
  if (::chmod(Native(path).constData(), mode) != 0) throw common::QmError::FromErrno(errno, path);
}

// The process's umask without changing it: the kernel shows it in the
// process's status. Where it does not, umask(2) is read by setting it and
// setting it back, once, under a lock of our own.
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return mode_t(mask);
  }
  static std::mutex guard;
  const std::lock_guard<std::mutex> hold(guard);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

}  // namespace

void CopyFileMode(const QString& model, const QString& path) {
  struct stat info {};
  if (::stat(Native(model).constData(), &info) != 0) throw common::QmError::FromErrno(errno, model);
  Chmod(path, info.st_mode & 07777);
}

void SetNewFileMode(const QString& path) {
  Chmod(path, 0666 & ~CurrentUmask());
}

}  // namespace platform::system
