/*
 * Builds the lists from which a look-up is set up, reading tables and columns from the data source
 * on each call over a connection local to that call. MatchColumns joins name and class with the
 * "|" at which SplitKeyColumn parts them again.
 */
#include "quillmark/engine/autofill/match_catalog.h"

#include "platform/data/column_types.h"
#include "platform/data/connection.h"
#include "quillmark/engine/names/connection_string.h"

namespace quillmark {

QString AdoTypeClass(int adoType) {
  return platform::data::TypeClassName(platform::data::TypeClassOf(adoType));
}

QStringList MatchTables(QuillmarkState& qm, const QString& source) {
  platform::data::Connection db;
  db.Open(BuildConnectionString(qm, source));
  return db.Tables();
}

QStringList MatchColumns(QuillmarkState& qm, const QString& source, const QString& table) {
  platform::data::Connection db;
  db.Open(BuildConnectionString(qm, source));
  QStringList entries;
  for (const platform::data::ColumnInfo& column : db.Columns(table))
    entries << column.name + QStringLiteral(" | ") + AdoTypeClass(column.adoType);
  return entries;
}

QStringList MatchKeyFieldEntries(const QuillmarkState& qm) {
  QStringList entries{QStringLiteral("None")};
  // Both bounds are needed, since MaxFieldIndex may lie beyond the rows FieldDefs holds. The
  // number shown is the index plus one, so field 0 is listed as "Field 1".
  for (int field = 0; field <= qm.MaxFieldIndex && size_t(field) < qm.FieldDefs.size(); ++field)
    entries << QStringLiteral("Field %1 - %2").arg(field + 1).arg(qm.FieldDefs[size_t(field)][Field::FieldName]);
  return entries;
}

}  // namespace quillmark
