/*
 * Records what a file was and refuses an edit when a fresh record differs. StampOf makes the
 * record and RequireAsShown compares and throws. IsFileChanged recognizes that error by building
 * the message again from the error's path, so both must use the same path and wording.
 */
#include "proofloom/engine/file_stamp.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"

namespace proofloom {

FileStamp StampOf(const QString& path) {
  FileStamp stamp;
  struct stat info {};
  // stat follows links, so a link is described by its target; a folder gives the same stamp as a
  // missing file.
  if (path.isEmpty() || ::stat(common::NameBytes(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return stamp;
  }
  stamp.exists = true;
  stamp.size = qint64(info.st_size);
  stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  stamp.id = common::FileIdOf(info);
  try {
    stamp.pages = platform::imaging::PageCount(path);
  } catch (const common::QmError&) {
    // The file still gets a stamp, so an unreadable file that stays the same compares equal.
    stamp.pages = -1;
  }
  return stamp;
}

QString FileChangedMessage(const QString& path) {
  return QStringLiteral(
             "%1 has changed since it was shown, so the pages shown may no longer be the pages in the "
             "file. Nothing was changed; the file is shown again as it is now. Look at it, then repeat "
             "the command.")
      .arg(QDir::toNativeSeparators(path));
}

void RequireAsShown(const QString& path, const FileStamp& shown) {
  if (StampOf(path) != shown) throw common::QmError(common::kInvalidArgument, FileChangedMessage(path), path);
}

bool IsFileChanged(const common::QmError& error) {
  return !error.path().isEmpty() && error.description() == FileChangedMessage(error.path());
}

}  // namespace proofloom
