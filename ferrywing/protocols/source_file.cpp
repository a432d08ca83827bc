/*
 * Opens a local file for reading, turns a failure into -1 and a text, and lends the descriptor to
 * a callback.
 */
#include "ferrywing/protocols/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/qm_error.h"
#include "common/text_file.h"

namespace ferrywing {

int OpenSourceFile(const QString& path, QString& error) {
  try {
    const int fd = common::OpenInSharedFolder(path, O_RDONLY);
    if (fd < 0) error = QString::fromLocal8Bit(std::strerror(ENOENT));
    return fd;
  } catch (const common::QmError& e) {
    error = e.description();
    return -1;
  }
}

int SendSourceFile(const QString& path, const std::function<int(int fd, const QString& error)>& send) {
  QString error;
  const int fd = OpenSourceFile(path, error);
  // Called even when the open failed, with -1; the descriptor stays owned here, so `send` must not
  // close it.
  const int result = send(fd, error);
  if (fd >= 0) ::close(fd);
  return result;
}

}  // namespace ferrywing
