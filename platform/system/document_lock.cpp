#include "platform/system/document_lock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <map>
#include <mutex>
#include <thread>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/system/lock_file.h"

namespace platform::system {

struct DocumentLock::Hold {
  std::unique_ptr<LockFile> file;
  std::thread::id owner;
  int depth = 0;
};

namespace {

// The holds of this process by lock file path.
std::mutex& HoldsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<QString, std::shared_ptr<DocumentLock::Hold>>& Holds() {
  static std::map<QString, std::shared_ptr<DocumentLock::Hold>> holds;
  return holds;
}

}  // namespace

QString DocumentLockPath(const QString& document) {
  QFileInfo info(document);
  // A linked document is guarded where its data is.
  if (info.isSymLink() && info.exists()) info = QFileInfo(info.canonicalFilePath());
  QString folder = info.absolutePath();
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  if (!canonical.isEmpty()) folder = canonical;
  return common::JoinPath(folder, u'.' + info.fileName().toLower() + QStringLiteral(".qmlock"));
}

DocumentLock::DocumentLock(const QString& document, std::chrono::milliseconds wait, const std::function<void()>& idle)
    : path_(DocumentLockPath(document)) {
  QElapsedTimer waited;
  waited.start();
  // One lock file object for every try: a stale lock it broke while another
  // station took the name first stays its own until it gets the lock.
  auto file = std::make_unique<LockFile>(path_, kStaleAfter);
  for (;;) {
    {
      const std::lock_guard<std::mutex> guard(HoldsMutex());
      auto& holds = Holds();
      const auto found = holds.find(path_);
      if (found != holds.end() && found->second->owner == std::this_thread::get_id()) {
        ++found->second->depth;
        hold_ = found->second;
        return;
      }
      if (found == holds.end()) {
        if (file->TryAcquire()) {
          broken_ = file->broken();
          hold_ = std::make_shared<Hold>(Hold{std::move(file), std::this_thread::get_id(), 1});
          holds.emplace(path_, hold_);
          return;
        }
      }
    }
    if (waited.hasExpired(wait.count())) {
      const std::optional<LockOwner> owner = LockFile(path_, kStaleAfter).Owner();
      throw common::QmError(
          common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), document,
          QStringLiteral("another station is writing this file (%1)").arg(owner ? owner->Describe() : path_));
    }
    if (idle) idle();
    QThread::msleep(20);
  }
}

DocumentLock::~DocumentLock() {
  const std::lock_guard<std::mutex> guard(HoldsMutex());
  if (--hold_->depth > 0) return;
  hold_->file->Release();
  Holds().erase(path_);
}

bool DocumentLock::StillHeld() const {
  return hold_->file->StillHeld();
}

void DocumentLock::ForgetBroken() {
  if (!broken_) return;
  broken_.reset();
  hold_->file->ForgetBroken();
}

void DocumentLock::RestoreBroken() {
  if (!broken_) return;
  broken_.reset();
  hold_->file->RestoreBroken();
}

void DocumentLock::Note(const QStringList& lines) {
  hold_->file->Note(lines);
}

}  // namespace platform::system
