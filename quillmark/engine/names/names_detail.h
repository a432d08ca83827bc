#pragma once
// Private to quillmark/engine/names/: helpers the name, token, autonumber
// and file-name routines share.

#include <QDateTime>
#include <QString>
#include <optional>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark::names_detail {

// The time every name and token is dated with: the batch start. Before any
// batch it is the zero date (30 December 1899, midnight) that the job files'
// examples have always shown.
inline QDateTime BatchTime(const QuillmarkState& qm) {
  if (qm.batch.BatchStartTime.isValid()) return qm.batch.BatchStartTime;
  return QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0));
}

// The value of `field` on batch file `file`; nothing when the file has no
// values (yet) or no such field.
inline std::optional<QString> FileValue(const QuillmarkState& qm, qint32 file, qint32 field) {
  const auto& values = qm.batch.IndexValues;
  if (!values || file < 0 || file >= qint32(values->size())) return std::nullopt;
  const IndexRow& row = (*values)[size_t(file)];
  if (!row || field < 0 || field >= row->size()) return std::nullopt;
  return row->at(field);
}

inline const FieldRow& FieldAt(const QuillmarkState& qm, qint32 field) {
  if (field < 0 || field > qm.MaxFieldIndex || field >= qint32(qm.FieldDefs.size())) {
    throw common::QmError(common::kSubscriptOutOfRange, QStringLiteral("Subscript out of range"));
  }
  return qm.FieldDefs[size_t(field)];
}

using common::TrimBlanks;

}  // namespace quillmark::names_detail
