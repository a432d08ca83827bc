/*
 * Builds a comma-separated log line one value at a time, returning the longer line.
 */
#include "quillmark/engine/csv_line.h"

namespace quillmark {

QString AppendCsvField(const QString& value, const QString& line, bool quote) {
  const QString field = quote ? '"' + value + '"' : value;
  return line.isEmpty() ? field : line + ',' + field;
}

}  // namespace quillmark
