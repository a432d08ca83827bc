#pragma once
// How Quillmark's routines reach the job's databases: connections opened on
// BuildConnectionString of a data source setting.

#include <QString>

#include "common/qm_error.h"
#include "platform/data/connection.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Opens `db` on the data source setting `source` (a DSN, a file DSN, a
// database file or a connection string), with the login that
// BuildConnectionString adds. Throws common::QmError; its text never holds
// the connection string or the password. A database file or file data
// source that does not exist is "File not found" naming it: the drivers
// would make an empty one.
void OpenDataSource(QuillmarkState& qm, platform::data::Connection& db, const QString& source);

}  // namespace quillmark
