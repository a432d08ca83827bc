#pragma once
// The comma-separated lines of the logs. They are written by the engine
// (batch log) and by release (index and audit logs), so this lives with the
// engine.

#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Adds one value to a comma-separated log line (index log, batch log, audit
// log): after a "," unless the line is empty, in double quotes when `quote`
// is set. Nothing inside the value is escaped; an empty value is added too.
QString AppendCsvField(const QString& value, const QString& line, bool quote);

// The values of the used fields, comma-separated, each in double quotes when
// `quote` is set.
QString FieldsToCsv(QuillmarkState& qm, const QStringList& values, bool quote);

}  // namespace quillmark
