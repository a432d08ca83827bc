#pragma once
// What a claim of rows needs from the database: which product it is, a
// transaction that holds the write lock from its first statement, the clause
// that lets concurrent claims pass over each other's rows, and telling a
// lost race (deadlock, serialization failure) from a real failure.

#include <QString>

#include "platform/data/connection.h"

namespace platform::data {

enum class Product { SQLite, PostgreSQL, Other };

// The product of an open connection, from the name its driver reports.
Product ProductOf(const Connection& connection);

// A transaction for a claim: on SQLite it begins with the write lock taken
// (a second writer waits for it, up to the driver's busy timeout, instead of
// failing half-way); elsewhere an ordinary transaction. Rolls back unless
// committed.
class ClaimTransaction {
 public:
  explicit ClaimTransaction(Connection& connection);
  ~ClaimTransaction();
  ClaimTransaction(const ClaimTransaction&) = delete;
  ClaimTransaction& operator=(const ClaimTransaction&) = delete;
  void Commit();

 private:
  void End(bool commit);

  Connection* connection_;
  bool sqlite_;
  bool done_ = false;
};

// The clause a row-picking sub-select ends with so that a concurrent claim
// skips the rows another one is taking ("FOR UPDATE SKIP LOCKED" on
// PostgreSQL; nothing where the write lock already orders the claims).
QString SkipLockedClause(Product product);

// Whether a failure means that another station won the rows: a deadlock or a
// serialization failure, after which the transaction is undone and nothing
// was claimed.
bool IsLostRace(const DbError& error);

}  // namespace platform::data
