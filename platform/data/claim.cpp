#include "platform/data/claim.h"

namespace platform::data {

Product ProductOf(const Connection& connection) {
  const QString name = connection.DbmsName();
  if (name.contains(QStringLiteral("SQLite"), Qt::CaseInsensitive)) return Product::SQLite;
  if (name.contains(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive)) return Product::PostgreSQL;
  return Product::Other;
}

// SQLite's driver begins a deferred transaction when auto-commit is off, which
// takes the write lock only at the first change: two stations could both read
// the same waiting rows first. BEGIN IMMEDIATE, sent with auto-commit on, takes
// it before anything is read.
ClaimTransaction::ClaimTransaction(Connection& connection)
    : connection_(&connection), sqlite_(ProductOf(connection) == Product::SQLite) {
  if (sqlite_)
    connection.Execute(QStringLiteral("BEGIN IMMEDIATE"));
  else
    connection.BeginTransaction();
}

ClaimTransaction::~ClaimTransaction() {
  if (done_ || !connection_->IsOpen()) return;
  try {
    End(false);
  } catch (const DbError&) {
    // The connection is failing already; the server undoes what it was not told to keep.
  }
}

void ClaimTransaction::Commit() {
  End(true);
}

void ClaimTransaction::End(bool commit) {
  done_ = true;
  if (sqlite_)
    connection_->Execute(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
  else if (commit)
    connection_->Commit();
  else
    connection_->Rollback();
}

QString SkipLockedClause(Product product) {
  return product == Product::PostgreSQL ? QStringLiteral(" FOR UPDATE SKIP LOCKED") : QString();
}

bool IsLostRace(const DbError& error) {
  const QString state = error.sqlState();
  return state == QStringLiteral("40001") || state == QStringLiteral("40P01");
}

}  // namespace platform::data
