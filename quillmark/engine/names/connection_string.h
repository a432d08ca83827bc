#pragma once

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The ODBC connection string for the job's data source setting:
// - a string that starts with Driver=, DSN=, FILEDSN= or Provider=: as it
//   stands;
// - a full path ending in "mdb" or "MDB" (the database file of jobs made
//   elsewhere), ".db" or ".sqlite" (our own blank database, also in upper
//   case): that SQLite database file;
// - any other full path: a file data source;
// - any other text holding "Provider" (any case): as it stands;
// - anything else: a data source name.
// With a login password, UID and PWD follow in brace form, unless the
// setting holds "mdb" (exactly so) or names our own database file.
QString BuildConnectionString(QuillmarkState& qm, const QString& source);

// The file the connection string of the setting makes the driver manager
// read: the database file, or the file data source (unixODBC reads
// "name.dsn" for a name that does not end in ".dsn"). Empty for a data
// source name or a connection string.
QString DataSourceFile(const QString& source);

// Whether the setting names a database file by its full path (the first
// rule above that makes an SQLite database file), not a data source name, a
// file data source or a connection string.
bool NamesDatabaseFile(const QString& source);

}  // namespace quillmark
