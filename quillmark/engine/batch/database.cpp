/*
 * Opens a job's database once a file-based source is known to exist, and rethrows driver errors as
 * the suite's own.
 */
#include "quillmark/engine/batch/database.h"

#include <QFileInfo>

#include "platform/data/db_error.h"
#include "quillmark/engine/names/connection_string.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {

void OpenDataSource(QuillmarkState& qm, platform::data::Connection& db, const QString& source) {
  const QString file = DataSourceFile(source);
  // An empty name skips this check; a folder fails it like a missing file.
  if (!file.isEmpty() && !QFileInfo(file).isFile()) {
    throw common::QmError(common::kFileNotFound, QStringLiteral("File not found: %1").arg(file));
  }
  try {
    db.Open(BuildConnectionString(qm, source));
  } catch (const platform::data::DbError& e) {
    throw ToQmError(e);
  }
}

}  // namespace quillmark
