#include "proofloom/engine/image_files.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/system/document_lock.h"
#include "proofloom/engine/edit_locks.h"

namespace proofloom {

namespace {

bool IsImageName(const QString& name) {
  return name.endsWith(QStringLiteral(".tif"), Qt::CaseInsensitive) ||
         name.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
}

bool IsReadOnly(const QFileInfo& file) {
  // By the file's mode bits, not by what this user may do: root may write
  // anything, yet a read-only file stays.
  constexpr QFileDevice::Permissions kWrite =
      QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
  return !(file.permissions() & kWrite);
}

// Removes `name` from the folder only when the entry is still the file the
// stamp describes; the folder is opened once, so a folder renamed or linked
// elsewhere meanwhile cannot redirect the removal.
bool RemoveIfStill(const QString& folder, const QString& name, const FileStamp& stamp) {
  const auto still = [&stamp](const struct stat& info) {
    return S_ISREG(info.st_mode) && common::FileIdOf(info) == stamp.id &&
           qint64(info.st_size) == stamp.size &&
           qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec == stamp.modifiedNs;
  };
  return common::RemoveFileInIf(folder, name, still, false) == 0;
}

}  // namespace

QStringList ListImageFiles(const QString& folder) {
  if (folder.isEmpty()) return {};
  QStringList names;
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
    if (file.isFile() && IsImageName(file.fileName())) names << file.fileName();
  }
  // Names equal when case-folded keep an order of their own, by code points.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const QList<uint> fa = a.toCaseFolded().toUcs4(), fb = b.toCaseFolded().toUcs4();
    if (fa != fb) return fa < fb;
    return a.toUcs4() < b.toUcs4();
  });
  return names;
}

QStringList DeleteMarkedFiles(const QString& folder, const QStringList& markedNames) {
  std::vector<MarkedImage> marked;
  for (const QString& name : markedNames) marked.push_back({name, std::nullopt});
  const DeleteOutcome outcome = DeleteMarkedImages(folder, marked);
  return outcome.notDeleted + outcome.changed;
}

DeleteOutcome DeleteMarkedImages(const QString& folder, const std::vector<MarkedImage>& marked) {
  const QStringList listed = ListImageFiles(folder);
  common::PutBackHalfRemoved(folder);
  DeleteOutcome outcome;
  // The first file another station holds is waited for; once one has not
  // come in time, the others held are only tried.
  auto wait = std::chrono::milliseconds(platform::system::kLockWaitBound);
  for (const MarkedImage& image : marked) {
    if (image.name.isEmpty()) continue;
    const QFileInfo file(QDir(folder).filePath(image.name));
    if (!listed.contains(image.name) || IsReadOnly(file)) {
      outcome.notDeleted << image.name;
      continue;
    }
    // One file at a time: a lock that does not come keeps only its file.
    try {
      const EditLocks lock({file.filePath()}, wait);
      const FileStamp now = StampOf(file.filePath());
      if (image.shown && now != *image.shown) {
        outcome.changed << image.name;
      } else if (!RemoveIfStill(folder, image.name, now)) {
        outcome.notDeleted << image.name;
      }
    } catch (const platform::system::DocumentBusy&) {
      outcome.held << image.name;
      wait = std::chrono::milliseconds(0);
    } catch (const common::QmError&) {
      outcome.notDeleted << image.name;
    }
  }
  return outcome;
}

void RequireWritable(const QString& path) {
  const QFileInfo file(path);
  if (!file.exists() || (!IsReadOnly(file) && file.isWritable())) return;
  throw common::QmError(common::kPermissionDenied,
                        QStringLiteral("Permission denied: %1 is read-only; nothing was changed").arg(path), path);
}

void ThrowDamagedPage(const QString& path, int page, const QString& decodeErrors) {
  throw common::QmError(common::kInvalidFileFormat,
                        QStringLiteral("Page %1 of %2 is damaged and decodes only with errors; the file was left as "
                                       "it was (%3)")
                            .arg(page)
                            .arg(path, decodeErrors.section(QLatin1Char('\n'), 0, 0)),
                        path, decodeErrors);
}

void RequireUndamaged(const QString& path) {
  if (!platform::imaging::IsTiffFile(path)) return;
  const int pages = platform::imaging::PageCount(path);
  for (int page = 1; page <= pages; ++page) {
    const QString errors = platform::imaging::ReadPage(path, page).decodeErrors;
    if (!errors.isEmpty()) ThrowDamagedPage(path, page, errors);
  }
}

QString NamedFilesMessage(const QString& heading, const QStringList& names) {
  return heading + QStringLiteral("\r\n\r\n") + names.join(QStringLiteral("\r\n"));
}

}  // namespace proofloom
