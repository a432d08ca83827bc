#include "platform/system/document_lock.h"

#include <QFileInfo>

#include "common/error_numbers.h"
#include "common/qm_error.h"

namespace platform::system {
namespace {

// The document's name as its lock knows it: the last part of the path, in
// lower case, with the data of a linked document.
QFileInfo Resolved(const QString& document) {
  QFileInfo info(document);
  // A linked document is guarded where its data is.
  if (info.isSymLink() && info.exists()) info = QFileInfo(info.canonicalFilePath());
  return info;
}

QString FolderOf(const QFileInfo& info) {
  const QString folder = info.absolutePath();
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  return canonical.isEmpty() ? folder : canonical;
}

}  // namespace

QString DocumentLockPath(const QString& document) {
  return FolderLockFile(FolderOf(Resolved(document)));
}

DocumentLock::DocumentLock(const QString& document, std::chrono::milliseconds wait, const std::function<void()>& idle)
    : lock_(DocumentLockPath(document), QStringLiteral("document\n") + Resolved(document).fileName().toCaseFolded()) {
  if (lock_.Take(wait, idle)) return;
  throw common::QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), document,
                        QStringLiteral("another station or program is writing this file (%1)").arg(lock_.Describe()));
}

}  // namespace platform::system
