#pragma once
// The record check-out of "Update" mode: the operator's station claims
// records that wait at the job's revision level by writing its user into the
// revision column, so no two stations ever work on one record.
//
// Each claim is one conditional statement inside a claim transaction: it
// changes only rows that still hold the level, so a station that lost a race
// changes nothing (and, with a batch column, goes on to the next waiting
// batch, each tried once). A deadlock or serialization failure is a lost
// race; any other failure throws.

#include <QString>
#include <QVariant>

#include "platform/data/connection.h"
#include "quillmark/engine/database/record_sources.h"

namespace quillmark {

struct CheckoutRequest {
  QString table;      // the catalog's spelling (not quoted)
  RecordNames names;  // quoted
  BoundSql where;     // the joined search conditions, possibly empty
  QString level;      // the revision level as decimal text
  QString user;       // LoginUserId
  qint32 maxFiles = 100;
};

struct CheckoutResult {
  qint64 held = 0;     // records the user held already (nothing claimed then)
  qint64 claimed = 0;  // records claimed now
  QVariant batchId;    // the claimed batch, with a batch column
};

// Without a user it throws common::QmError kCheckoutNeedsLogin, for a table
// without a primary key DbError NotUpdatable (3251), both before any claim.
CheckoutResult CheckOut(platform::data::Connection& db, const CheckoutRequest& request);

}  // namespace quillmark
