#pragma once

#include <QString>

namespace quillmark {

// Adds one value to a comma-separated log line (index log, batch log, audit
// log): after a "," unless the line is empty, in double quotes when `quote`
// is set. Nothing inside the value is escaped; an empty value is added too.
QString AppendCsvField(const QString& value, const QString& line, bool quote);

}  // namespace quillmark
