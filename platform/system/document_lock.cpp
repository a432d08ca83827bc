#include "platform/system/document_lock.h"

#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/folder_identity.h"
#include "common/name_bytes.h"
#include "common/shared_locks.h"

namespace platform::system {
namespace {

QString FolderOf(const QString& document, QString& refused) {
  const QString folder = common::FolderOfEntry(common::FullPath(document));
  // A folder the caller holds open is taken as held: resolved, its
  // descriptor's spelling would become a name, which may lead elsewhere by
  // the time the lock file is opened.
  if (common::IsDescriptorPath(folder)) return folder;
  return common::ResolvedPath(folder, refused);
}

// The lock file of the document's folder. A folder reached through a link
// another account may point elsewhere is refused before any lock is taken:
// the lock would guard the folder the link leads to now, the document's
// writes whichever it leads to then.
QString LockFileOf(const QString& document, const QString& shown) {
  QString refused;
  const QString folder = FolderOf(document, refused);
  if (refused.isEmpty()) return FolderLockFile(folder);
  throw common::QmError(common::kPermissionDenied,
                        QStringLiteral("%1: %2").arg(common::DescriptionOf(common::kPermissionDenied), refused), shown,
                        QStringLiteral("its folder is reached through a link another account may point elsewhere; a "
                                       "shared document is never written through such a link"));
}

// A name that is a link is refused before any lock is taken: whatever it
// names belongs to whoever made the link.
void RefuseLink(const QString& document, const QString& shown) {
  struct stat info {};
  if (::lstat(common::NameBytes(document).constData(), &info) != 0 || !S_ISLNK(info.st_mode)) return;
  // The description names the link and its maker: it is what a box shows.
  const QString why = QStringLiteral("the name is a link, made by the account %1; a shared document is never "
                                     "written through a link")
                          .arg(common::AccountName(info.st_uid));
  throw common::QmError(common::kPermissionDenied,
                        QStringLiteral("%1: %2 is a symbolic link (owner %3); it is not followed")
                            .arg(common::DescriptionOf(common::kPermissionDenied), shown,
                                 common::AccountName(info.st_uid)),
                        shown, why);
}

}  // namespace

QString DocumentLockPath(const QString& document) {
  QString refused;
  return FolderLockFile(FolderOf(document, refused));
}

QString LockedDocumentText(const QString& locked, const QString& knownAs) {
  if (knownAs.isEmpty() || knownAs == locked) return locked;
  return QStringLiteral("%1 (locked as %2)").arg(knownAs, locked);
}

DocumentBusy::DocumentBusy(const QString& document, const QString& knownAs)
    : common::QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), document,
                      HeldElsewhereText(LockedDocumentText(document, knownAs))) {}

DocumentLock::DocumentLock(const QString& document, std::chrono::milliseconds wait,
                           const std::function<void()>& runEvents)
    : DocumentLock(document, document, wait, runEvents) {}

DocumentLock::DocumentLock(const QString& document, const QString& shown, std::chrono::milliseconds wait,
                           const std::function<void()>& runEvents)
    : DocumentLock(document, shown, QString(), wait, runEvents) {}

DocumentLock::DocumentLock(const QString& document, const QString& shown, const QString& knownAs,
                           std::chrono::milliseconds wait, const std::function<void()>& runEvents)
    : lock_(LockFileOf(document, shown),
            QStringLiteral("document\n") + common::CaseFoldedName(QFileInfo(document).fileName())) {
  RefuseLink(document, shown);
  if (!WaitForLock(lock_, LockedDocumentText(shown, knownAs), wait, runEvents)) throw DocumentBusy(shown, knownAs);
  common::CountSharedLockTaken();
}

DocumentLock::~DocumentLock() {
  common::CountSharedLockReleased();
}

std::vector<std::unique_ptr<DocumentLock>> LockDocuments(const QStringList& documents,
                                                         std::chrono::milliseconds wait,
                                                         const std::function<void()>& runEvents) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    std::vector<std::unique_ptr<DocumentLock>> held;
    QString busy;
    for (const QString& document : documents) {
      if (document.isEmpty()) continue;
      try {
        held.push_back(std::make_unique<DocumentLock>(document, std::chrono::milliseconds(0)));
      } catch (const DocumentBusy&) {
        busy = document;
        break;
      }
    }
    if (busy.isEmpty()) return held;
    held.clear();
    const auto left = wait - std::chrono::milliseconds(waited.elapsed());
    if (left.count() <= 0) throw DocumentBusy(busy);
    // Waits for the one another holds with none of the others held, then
    // takes them all again from the start.
    const DocumentLock once(busy, left, runEvents);
  }
}

std::unique_ptr<DocumentLock> LockDocumentWith(const QString& document, const QStringList& companions,
                                               std::chrono::milliseconds wait,
                                               const std::function<void()>& runEvents) {
  std::vector<std::unique_ptr<DocumentLock>> held = LockDocuments(QStringList{document} + companions, wait, runEvents);
  std::unique_ptr<DocumentLock> lock = std::move(held.front());
  held.erase(held.begin());
  lock->companions_ = std::move(held);
  return lock;
}

}  // namespace platform::system
