/*
 * Hands waiting records to one user by overwriting the revision level in their rows with that
 * user, so the revision column itself is the only state stations share. CheckOut first counts what
 * the user already holds and claims nothing more while that is above zero. Otherwise it takes
 * single rows through ClaimRows, or, when a batch column is named, walks the waiting batches in
 * ascending order until ClaimBatch gets one. Table and column names are spliced into the SQL as
 * text and so must arrive quoted, while values are bound, in the order of their placeholders.
 */
#include "quillmark/engine/database/record_checkout.h"

#include "common/error_numbers.h"
#include "common/qm_error.h"
#include "platform/data/claim.h"
#include "platform/data/record_set.h"

namespace quillmark {

using platform::data::ClaimTransaction;
using platform::data::DbError;

namespace {

// How often a claim without a batch column is tried again after losing a
// race while records still wait.
constexpr int kClaimAttempts = 3;

// Appends its values to `params` in the order its placeholders stand in the returned text: the
// search values, then the level. A caller must add its own values before or after the call to
// match where it puts that text.
QString LevelFilter(const CheckoutRequest& request, QVariantList& params) {
  params += request.where.params;
  params << request.level;
  return (request.where.isEmpty() ? QString() : request.where.text + QStringLiteral(" AND ")) + request.names.revision +
         QStringLiteral(" = ?");
}

// Counts over the whole table, whatever the search conditions or level: records the user holds
// from another search count too.
qint64 HeldCount(platform::data::Connection& db, const CheckoutRequest& request) {
  platform::data::RecordSet rows;
  rows.Open(db,
            QStringLiteral("SELECT COUNT(%1) AS Batches FROM %2 WHERE %1 = ?")
                .arg(request.names.revision, request.names.table),
            {request.user}, platform::data::RecordSetOptions{1, true});
  return rows.Bof() ? 0 : rows.Value(0).toLongLong();
}

// One statement: the user into the revision column of at most maxFiles rows
// that hold the level, picked by key. PostgreSQL picks them in a materialized
// common table expression: a sub-select under IN may be run again for each
// row it is compared with, and each run would pick (and lock) rows anew.
qint64 ClaimRows(platform::data::Connection& db, const CheckoutRequest& request, const QStringList& keys) {
  const platform::data::Product product = platform::data::ProductOf(db);
  const QString keyList = keys.join(u',');
  const QString keyTuple = keys.size() == 1 ? keyList : u'(' + keyList + u')';
  QVariantList params;
  const QString pick = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4 LIMIT %5%6")
                           .arg(keyList, request.names.table, LevelFilter(request, params), request.names.image)
                           .arg(request.maxFiles)
                           .arg(platform::data::SkipLockedClause(product));
  QString sql;
  // The pick's placeholders come first here, so its values lead: with one search value x the list
  // is x, level, user, level. In the other form the pick stands last and the list is user, level,
  // x, level.
  if (product == platform::data::Product::PostgreSQL) {
    sql = QStringLiteral(
              "WITH pick AS MATERIALIZED (%4) UPDATE %1 SET %2 = ? WHERE %2 = ? AND %3 IN (SELECT %5 FROM pick)")
              .arg(request.names.table, request.names.revision, keyTuple, pick, keyList);
    params << request.user << request.level;
  } else {
    sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ? AND %3 IN (%4)")
              .arg(request.names.table, request.names.revision, keyTuple, pick);
    params = QVariantList{request.user, request.level} + params;
  }
  // Only a lost race is tried again; a statement that ran ends the loop even with 0 rows. Three
  // lost races also give 0, which the caller cannot tell from nothing waiting.
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    try {
      ClaimTransaction claim(db);
      const qint64 changed = db.Execute(sql, params);
      claim.Commit();
      return changed;
    } catch (const DbError& error) {
      if (!platform::data::IsLostRace(error)) throw;
    }
  }
  return 0;
}

// The first waiting batch after `after` (any batch when `after` is null).
QVariant NextWaitingBatch(platform::data::Connection& db, const CheckoutRequest& request, const QVariant& after) {
  QVariantList params;
  // A null return means no batch is left, so rows with a null batch must stay out or they would
  // end the caller's walk early.
  QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 AND %1 IS NOT NULL")
                    .arg(request.names.batch, request.names.table, LevelFilter(request, params));
  // Strictly greater, so the walk always advances: with 5, 7 and 9 waiting, losing 5 leads to 7.
  if (!after.isNull()) {
    sql += QStringLiteral(" AND %1 > ?").arg(request.names.batch);
    params << after;
  }
  sql += QStringLiteral(" ORDER BY %1 LIMIT 1").arg(request.names.batch);
  platform::data::RecordSet rows;
  rows.Open(db, sql, params, platform::data::RecordSetOptions{1, true});
  return rows.Bof() ? QVariant() : rows.Value(0);
}

// Takes the batch whole: the search conditions helped to choose it, but neither they nor maxFiles
// limit the rows changed here.
qint64 ClaimBatch(platform::data::Connection& db, const CheckoutRequest& request, const QVariant& batch) {
  try {
    ClaimTransaction claim(db);
    const qint64 changed = db.Execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND %2 = ?")
                                          .arg(request.names.table, request.names.revision, request.names.batch),
                                      {request.user, batch, request.level});
    claim.Commit();
    return changed;
  } catch (const DbError& error) {
    if (!platform::data::IsLostRace(error)) throw;
    return 0;
  }
}

}  // namespace

CheckoutResult CheckOut(platform::data::Connection& db, const CheckoutRequest& request) {
  if (request.user.isEmpty())
    throw common::QmError(common::kCheckoutNeedsLogin, common::DescriptionOf(common::kCheckoutNeedsLogin), {},
                          QStringLiteral("log in before records are checked out of %1").arg(request.table));
  QStringList keys = db.PrimaryKey(request.table);
  // Required with a batch column too, although only ClaimRows uses the keys.
  if (keys.isEmpty())
    throw DbError(
        platform::data::Failure::NotUpdatable,
        QStringLiteral("The table %1 has no primary key: its records cannot be checked out.").arg(request.table));
  for (QString& key : keys) key = db.Quote(key);

  CheckoutResult result;
  result.held = HeldCount(db, request);
  if (result.held > 0) return result;
  if (request.names.batch.isEmpty()) {
    result.claimed = ClaimRows(db, request, keys);
    return result;
  }
  for (QVariant batch = NextWaitingBatch(db, request, {}); !batch.isNull();
       batch = NextWaitingBatch(db, request, batch)) {
    result.claimed = ClaimBatch(db, request, batch);
    if (result.claimed > 0) {
      result.batchId = batch;
      break;
    }
  }
  return result;
}

}  // namespace quillmark
