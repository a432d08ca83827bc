/*
 * Sets a file's permission bits by path, copied from a model file or taken from the default for
 * new files; a failed call is thrown as an error naming the path it failed on.
 */
#include "platform/system/file_mode.h"

#include <sys/stat.h>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "common/file_move.h"
#include "common/qm_error.h"

namespace platform::system {
namespace {

QByteArray Native(const QString& path) {
  return QFile::encodeName(path);
}

void Chmod(const QString& path, mode_t mode) {
  if (::chmod(Native(path).constData(), mode) != 0) throw common::QmError::FromErrno(errno, path);
}

}  // namespace

void CopyFileMode(const QString& model, const QString& path) {
  struct stat info {};
  if (::stat(Native(model).constData(), &info) != 0) throw common::QmError::FromErrno(errno, model);
  // The mask drops the file type: 0100644 becomes 0644.
  Chmod(path, info.st_mode & 07777);
}

void SetNewFileMode(const QString& path) {
  Chmod(path, mode_t(common::NewFileMode()));
}

}  // namespace platform::system
