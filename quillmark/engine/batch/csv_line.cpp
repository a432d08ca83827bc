/*
 * Builds comma-separated log text, either one value at a time or as a whole row of the used
 * fields.
 */
#include "quillmark/engine/batch/csv_line.h"

namespace quillmark {

QString AppendCsvField(const QString& value, const QString& line, bool quote) {
  const QString field = quote ? '"' + value + '"' : value;
  return line.isEmpty() ? field : line + ',' + field;
}

QString FieldsToCsv(QuillmarkState& qm, const QStringList& values, bool quote) {
  QString out;
  bool any = false;
  for (qsizetype k = 0; k < values.size() && k <= qm.MaxFieldIndex && k < qsizetype(qm.FieldDefs.size()); ++k) {
    if (qm.FieldDefs[size_t(k)][Field::FieldType] == QStringLiteral("Unused")) continue;
    out += quote ? '"' + values[k] + '"' : values[k];
    out += ',';
    any = true;
  }
  // Drops the comma after the last used field: a, b, c with the second Unused gives a,c.
  if (any) out.chop(1);
  return out;
}

}  // namespace quillmark
