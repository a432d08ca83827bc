#pragma once

#include <QString>

namespace quillmark {

// The log lines are written by the engine (batch log) and by release (index
// and audit logs), so this lives with the engine.
// Adds one value to a comma-separated log line (index log, batch log, audit
// log): after a "," unless the line is empty, in double quotes when `quote`
// is set. Nothing inside the value is escaped; an empty value is added too.
QString AppendCsvField(const QString& value, const QString& line, bool quote);

}  // namespace quillmark
