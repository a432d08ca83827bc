#pragma once
// What the auto-fill settings dialog lists: the tables of a data source, the
// columns of a table with their type classes ("INVOICENO | Numeric", as the
// key column settings hold them), and the index fields a key can come from.

#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The type class of an ADO data type code: "Numeric", "Date", "String" or
// "Unsupported".
QString AdoTypeClass(int adoType);

// The tables (and views) of the data source setting `source`, in the
// driver's order. Throws platform::data::DbError when it cannot be read.
QStringList MatchTables(QuillmarkState& qm, const QString& source);

// "<column> | <class>" for each column of `table`, in the driver's order.
// Throws platform::data::DbError.
QStringList MatchColumns(QuillmarkState& qm, const QString& source, const QString& table);

// "None", then "Field <n> - <name>" for every field of the job.
QStringList MatchKeyFieldEntries(const QuillmarkState& qm);

}  // namespace quillmark
