#pragma once

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The ODBC connection string for the job's data source setting: a string
// that starts with Driver=, DSN=, FILEDSN= or Provider= as it stands; a
// full path ending in ".dsn" a file data source; any other full path a
// SQLite database file; anything else a data source name. With a login
// password, UID and PWD follow in brace form (not for a database file).
QString BuildConnectionString(QuillmarkState& qm, const QString& source);

}  // namespace quillmark
