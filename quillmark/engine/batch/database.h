#pragma once
// How Quillmark's routines reach the job's databases: connections opened on
// BuildConnectionString of a data source setting, and database failures
// turned into the numbered errors the message boxes show.

#include <QString>
#include <exception>

#include "common/qm_error.h"
#include "platform/data/connection.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Opens `db` on the data source setting `source` (a DSN, a file DSN, a
// database file or a connection string), with the login that
// BuildConnectionString adds. Throws common::QmError; its text never holds
// the connection string or the password.
void OpenDataSource(QuillmarkState& qm, platform::data::Connection& db, const QString& source);

// The error as the message boxes number and describe it: a QmError as it
// is, a database failure with its number, anything else as an internal error.
common::QmError ToQmError(const std::exception& error);

}  // namespace quillmark
