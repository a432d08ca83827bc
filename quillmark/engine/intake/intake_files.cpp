#include "quillmark/engine/intake/intake_files.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/qm_error.h"

namespace quillmark {
namespace {

void RequireFree(const QString& target) {
  if (QFileInfo::exists(target)) {
    throw common::QmError(common::kFileAlreadyExists, common::DescriptionOf(common::kFileAlreadyExists), target);
  }
}

}  // namespace

void CopyNewFile(const QString& source, const QString& target) {
  RequireFree(target);
  common::CopyFile(source, target);
}

void CopyFileOver(const QString& source, const QString& target) {
  common::CopyFile(source, target, common::ExistingTarget::Replace);
}

void MoveNewFile(const QString& source, const QString& target) { common::MoveFile(source, target); }

void TakeNewFile(const QString& source, const struct stat& read, const QString& target) {
  if (common::IsOwnFile(read)) {
    MoveNewFile(source, target);
    return;
  }
  RequireFree(target);
  try {
    common::MoveAsCopy(source, target);
  } catch (const common::MovedNotFlushed&) {
    throw;  // the copy is in place and its original gone
  } catch (...) {
    // The copy may be in place while its original stayed (a folder whose
    // sticky bit keeps the original from this account): the original is
    // the one that stays.
    if (QFileInfo::exists(source)) common::RemoveInOwnFolder(target);
    throw;
  }
}

void RemoveFromOwnTempFolder(const QString& path) {
  if (!common::RemoveInOwnFolder(path))
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), path,
                          QString::fromLocal8Bit(std::strerror(errno)));
}

void RemoveInputFile(const QString& path, const struct stat& read) {
  const int result = common::RemoveTheFileRead(path, common::IdentityOf(read));
  if (result == 0 || result == common::kEntryChanged || result == ENOENT) return;
  throw common::QmError::FromErrno(result, path);
}

}  // namespace quillmark
