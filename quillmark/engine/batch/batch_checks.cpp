/*
 * Answers questions about file types, text and index values by plain scans that change nothing in
 * the batch.
 */
#include "quillmark/engine/batch/batch_checks.h"

namespace quillmark {

bool IsAllowedFileType(const QuillmarkState& qm, const QString& extension) {
  const QString& types = qm.job.FileTypesToProcess;
  // The empty list is tested first because an empty text does contain an empty extension.
  return !types.isEmpty() && types.contains(extension, Qt::CaseInsensitive);
}

int CountCharacters(const QString& pattern, const QString& text) {
  if (pattern.isEmpty()) return 0;
  int count = 0;
  for (qsizetype at = text.indexOf(pattern, 0, Qt::CaseInsensitive); at >= 0;
       at = text.indexOf(pattern, at + 1, Qt::CaseInsensitive)) {
    ++count;
  }
  return count;
}

bool IndexCheck(const QuillmarkState& qm, const QString& value, int field) {
  QString wanted = value;
  if (!qm.job.IgnoreCommasInList) wanted = TextAfterLastComma(value);

  const auto& rows = qm.batch.IndexValues;
  if (!rows || field < 0) return false;
  // The smaller bound wins: LastFileIndex 9 with four rows gives 3, and no rows give -1, so the
  // loop never runs.
  const auto last = std::min<qsizetype>(qm.batch.LastFileIndex, static_cast<qsizetype>(rows->size()) - 1);
  for (qsizetype file = 0; file <= last; ++file) {
    const IndexRow& row = (*rows)[static_cast<size_t>(file)];
    if (row && field < row->size() && row->at(field) == wanted) return true;
  }
  return false;
}

QString TextAfterLastComma(const QString& text) {
  // Without a comma lastIndexOf gives -1, so mid starts at 0; "A,B," gives an empty text.
  return text.mid(text.lastIndexOf(',') + 1);
}

}  // namespace quillmark
