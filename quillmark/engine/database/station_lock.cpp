#include "quillmark/engine/database/station_lock.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <chrono>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/system/lock_file.h"

namespace quillmark {
namespace {

using namespace std::chrono_literals;

// A station refreshes its lock every minute while it runs; one silent for
// five minutes stopped (another machine cannot ask whether its process runs).
constexpr std::chrono::seconds kRefresh = 60s;
constexpr std::chrono::seconds kStale = 300s;

class HeldUserLock : public UserRecordsHold {
 public:
  HeldUserLock(const QString& path, const QString& user) : lock(path, kStale), user_(user) {}
  bool StillHeld() const override { return lock.StillHeld(); }
  const QString& user() const { return user_; }
  QString LostText() const override {
    const std::optional<platform::system::LockOwner> owner = lock.Owner();
    return QStringLiteral("The records of user ID %1 are no longer this station's: %2.")
        .arg(user_, owner ? QStringLiteral("another station took them over (%1)").arg(owner->Describe())
                          : QStringLiteral("their lock file %1 is gone").arg(lock.path()));
  }

  platform::system::LockFile lock;
  std::unique_ptr<QTimer> refresh;

 private:
  QString user_;
};

}  // namespace

QString UserLockPath(const QuillmarkState& qm, const QString& user) {
  QString folder = qm.OutputFolder();
  if (folder.trimmed().isEmpty()) folder = qm.InputFolder();
  if (folder.trimmed().isEmpty() || user.isEmpty()) return {};
  // Any character of an ID is safe in the name: everything but letters and digits is escaped.
  const QString name = QString::fromLatin1(QUrl::toPercentEncoding(user, {}, "._~"));
  return common::JoinPath(folder, QStringLiteral(".qmuser.") + name + QStringLiteral(".lock"));
}

std::shared_ptr<UserRecordsHold> LockUserRecords(const QuillmarkState& qm, const QString& user) {
  const QString path = UserLockPath(qm, user);
  if (path.isEmpty()) return nullptr;
  auto held = std::make_shared<HeldUserLock>(path, user);
  if (!held->lock.TryAcquire()) {
    const std::optional<platform::system::LockOwner> owner = held->lock.Owner();
    throw common::QmError(
        common::kFileAlreadyOpen,
        QStringLiteral("The records of user ID %1 are in use at another station: %2.  End the job there, or log in "
                       "under another user ID.")
            .arg(user, owner ? owner->Describe() : path),
        path);
  }
  if (QCoreApplication::instance()) {
    held->refresh = std::make_unique<QTimer>();
    QObject::connect(held->refresh.get(), &QTimer::timeout, [lock = &held->lock] {
      try {
        lock->Touch();
      } catch (const std::exception&) {
        // the share is away for a moment; the next refresh tries again
      }
    });
    held->refresh->start(kRefresh);
  }
  return held;
}

void HoldBatchUserRecords(QuillmarkState& qm) {
  const QString& user = qm.batch.LoginUserId;
  const bool claims = qm.job.DbMode == QStringLiteral("Update") && !qm.job.DbRevisionColumn.isEmpty() &&
                      qm.job.DbRevisionLevel >= 0 && !user.isEmpty();
  const auto* held = dynamic_cast<const HeldUserLock*>(qm.batch.UserRecords.get());
  if (claims && held && held->user() == user && held->StillHeld() && held->lock.path() == UserLockPath(qm, user))
    return;
  qm.batch.UserRecords.reset();
  if (claims) qm.batch.UserRecords = LockUserRecords(qm, user);
}

void RequireUserRecordsHeld(const QuillmarkState& qm) {
  const QString lost = LostUserRecordsText(qm.batch.UserRecords.get());
  if (!lost.isEmpty()) throw common::QmError(common::kFileAlreadyOpen, lost);
}

QString LostUserRecordsText(const UserRecordsHold* hold) {
  if (!hold || hold->StillHeld()) return {};
  return hold->LostText() + QStringLiteral("  Nothing was stored; end the job here.");
}

}  // namespace quillmark
