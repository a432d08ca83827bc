#include "quillmark/engine/batch/database.h"

#include "platform/data/db_error.h"
#include "quillmark/engine/names/connection_string.h"

namespace quillmark {

void OpenDataSource(QuillmarkState& qm, platform::data::Connection& db, const QString& source) {
  try {
    db.Open(BuildConnectionString(qm, source));
  } catch (const platform::data::DbError& e) {
    throw ToQmError(e);
  }
}

common::QmError ToQmError(const std::exception& error) {
  if (const auto* known = dynamic_cast<const common::QmError*>(&error)) return *known;
  if (const auto* db = dynamic_cast<const platform::data::DbError*>(&error))
    return common::QmError(db->number(), db->description());
  return common::QmError(common::kInternalError, QString::fromUtf8(error.what()));
}

}  // namespace quillmark
