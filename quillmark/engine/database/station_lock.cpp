#include "quillmark/engine/database/station_lock.h"

#include <QFileInfo>
#include <optional>

#include "common/file_tools.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "platform/data/claim.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/batch/database.h"

namespace quillmark {
namespace {

using platform::data::Connection;
using platform::data::Product;
using platform::data::RecordSet;
using platform::system::KernelLock;

// What the lock of one user ID's records of one table is named by, the same
// at every station.
QString UserKey(const QString& table, const QString& user) {
  return QStringLiteral("user\n") + table.toCaseFolded() + u'\n' + user;
}

// The advisory lock's key: FNV-1a of the name.
qint64 AdvisoryKey(const QString& name) {
  quint64 hash = 14695981039346656037ULL;
  for (const char c : name.toUtf8()) {
    hash ^= quint64(quint8(c));
    hash *= 1099511628211ULL;
  }
  return qint64(hash);
}

QVariant FirstValue(Connection& db, const QString& sql, const QVariantList& params = {}) {
  RecordSet rows;
  rows.Open(db, sql, params, platform::data::RecordSetOptions{1, true});
  return rows.Bof() || rows.Eof() ? QVariant() : rows.Value(0);
}

class HeldUserLock : public UserRecordsHold {
 public:
  HeldUserLock(const QString& user, const QString& records) : user_(user), records_(records) {}
  bool StillHeld() const override {
    if (kernel) return kernel->held();
    if (!database) return true;
    // The session's lock lasts as long as its connection.
    try {
      return FirstValue(*database, QStringLiteral("SELECT 1")).toInt() == 1;
    } catch (const std::exception&) {
      return false;
    }
  }
  const QString& user() const { return user_; }
  // The database and table whose records it holds, as the job names them.
  const QString& records() const { return records_; }
  QString LostText() const override {
    return QStringLiteral(
               "The records of user ID %1 are no longer this station's: its connection to the database, "
               "which held their lock, ended, and another station may have them now.")
        .arg(user_);
  }

  std::optional<KernelLock> kernel;      // a file database
  std::unique_ptr<Connection> database;  // a database server, whose session holds it

 private:
  QString user_;
  QString records_;
};

QString HeldRecordsOf(const QuillmarkState& qm) {
  return qm.job.DbSource + u'\n' + qm.job.DbTable;
}

[[noreturn]] void InUse(const QString& user, const QString& where) {
  throw common::QmError(common::kFileAlreadyOpen,
                        QStringLiteral("The records of user ID %1 are in use at another station: %2.  End the job "
                                       "there, or log in under another user ID.")
                            .arg(user, where));
}

// A file database: the kernel lock beside its file. Elsewhere (a server
// other than PostgreSQL) the lock file of the job's output folder, which
// holds only among stations sharing it.
void LockBeside(const QuillmarkState& qm, HeldUserLock& held, const QString& lockFile, const QString& key) {
  held.kernel.emplace(lockFile, key, KernelLock::Reentrant::No);
  if (!held.kernel->TryTake())
    InUse(held.user(),
          QStringLiteral("another station holds their lock in %1").arg(qm.AsNamed(held.kernel->Describe())));
}

}  // namespace

std::shared_ptr<UserRecordsHold> LockUserRecords(QuillmarkState& qm, const QString& user) {
  if (user.isEmpty() || qm.job.DbSource.isEmpty()) return nullptr;
  auto held = std::make_shared<HeldUserLock>(user, HeldRecordsOf(qm));
  auto db = std::make_unique<Connection>();
  OpenDataSource(qm, *db, qm.job.DbSource);
  // The table as the job names it (letter case aside): a table that does
  // not exist is told where the records are searched.
  const QString& table = qm.job.DbTable;
  const Product product = platform::data::ProductOf(*db);
  if (product == Product::PostgreSQL) {
    const qint64 key = AdvisoryKey(UserKey(table, user));
    if (!FirstValue(*db, QStringLiteral("SELECT pg_try_advisory_lock(?)"), {QVariant::fromValue(key)}).toBool())
      InUse(user, QStringLiteral("a session of another station holds their lock in the database"));
    held->database = std::move(db);
    return held;
  }
  if (product == Product::SQLite) {
    // Where the database's own file is, as the database says.
    const QString file =
        FirstValue(*db, QStringLiteral("SELECT file FROM pragma_database_list WHERE name = 'main'")).toString();
    if (!file.isEmpty()) {
      const QFileInfo info(file);
      const QString folder = common::ResolvedPath(common::FolderOfEntry(common::FullPath(file)));
      LockBeside(qm, *held, platform::system::FolderLockFile(folder),
                 common::CaseFoldedName(info.fileName()) + u'\n' + UserKey(table, user));
      return held;
    }
  }
  QString folder = qm.OutputFolder();
  if (folder.trimmed().isEmpty()) folder = qm.InputFolder();
  if (folder.trimmed().isEmpty()) return nullptr;
  // In the folder the batch judged at its start, where the stations sharing
  // it meet, whatever a link on the way leads to meanwhile.
  LockBeside(qm, *held, platform::system::FolderLockFile(qm.Held(folder).ToOpen()),
             qm.job.DbSource + u'\n' + UserKey(table, user));
  return held;
}

void HoldBatchUserRecords(QuillmarkState& qm) {
  const QString& user = qm.batch.LoginUserId;
  const bool claims = qm.job.DbMode == QStringLiteral("Update") && !qm.job.DbRevisionColumn.isEmpty() &&
                      qm.job.DbRevisionLevel >= 0 && !user.isEmpty();
  const auto* held = dynamic_cast<const HeldUserLock*>(qm.batch.UserRecords.get());
  if (claims && held && held->user() == user && held->records() == HeldRecordsOf(qm) && held->StillHeld()) return;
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
