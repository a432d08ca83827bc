/*
 * Finds positions in the batch list by comparing the index values of neighbouring files, and reads
 * the number typed for a jump. The searches start at CurrentFileIndex and only return a position;
 * moving there and loading is left to the caller. Missing rows and fields read as empty through
 * ValueOf, which lets the loops run over every field up to MaxFieldIndex without checks of their
 * own.
 */
#include "quillmark/engine/viewer/document_search.h"

#include <cmath>
#include <limits>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

namespace {

// The value of a field of a file; a file or field the lists do not hold has none.
QString ValueOf(const QuillmarkState& qm, qint32 file, int field) {
  const auto& rows = qm.batch.IndexValues;
  if (!rows || file < 0 || size_t(file) >= rows->size()) return {};
  const IndexRow& row = (*rows)[size_t(file)];
  if (!row || field < 0 || field >= row->size()) return {};
  return row->at(field);
}

bool FieldRequired(const QuillmarkState& qm, int field) {
  return field >= 0 && size_t(field) < qm.FieldDefs.size() && IsSet(qm.FieldDefs[size_t(field)][Field::FieldRequired]);
}

}  // namespace

bool StartsDocument(const QuillmarkState& qm, qint32 file) {
  if (file < 1) return false;
  bool starts = false;
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    const QString value = ValueOf(qm, file, field);
    // An empty value never counts as a change, so a file with its fields left blank stays in the
    // document before it.
    if (!value.isEmpty() && value != ValueOf(qm, file - 1, field)) starts = true;
  }
  return starts;
}

bool DocumentGrouping(bool imageShown, int pageCount, bool splitMultiPageInput) {
  return imageShown && pageCount <= 1 && splitMultiPageInput;
}

qint32 NextDocumentFile(const QuillmarkState& qm, bool grouping) {
  qint32 c = qm.batch.CurrentFileIndex;
  const qint32 last = qm.batch.LastFileIndex;
  if (!grouping) return c < last ? c + 1 : c;
  bool found = false;
  while (c < last && !found) {
    ++c;
    // With values A, A, B, B and file 0 current, file 1 repeats A and file 2 differs, so the
    // answer is 2.
    found = StartsDocument(qm, c);
  }
  return c;
}

qint32 PreviousDocumentFile(const QuillmarkState& qm, bool grouping) {
  qint32 c = qm.batch.CurrentFileIndex;
  if (!grouping) return c > 0 ? c - 1 : c;
  bool found = false;
  while (!found && c > 0) {
    found = StartsDocument(qm, c);
    // The step back also follows a found start. With A, A, B, B and file 3 current, file 2 is the
    // start and the walk ends on 1.
    --c;
  }
  return c;
}

bool LastFileHasNoValues(const QuillmarkState& qm) {
  const auto& rows = qm.batch.IndexValues;
  const qint32 last = qm.batch.LastFileIndex;
  if (!rows || last < 0 || size_t(last) >= rows->size()) return false;
  const IndexRow& row = (*rows)[size_t(last)];
  // A row too short for every field counts as unreadable, which also keeps the at() calls below in
  // range.
  if (!row || row->size() <= qm.MaxFieldIndex) return false;
  for (int field = 0; field <= qm.MaxFieldIndex; ++field)
    if (!row->at(field).isEmpty()) return false;
  return true;
}

qint32 NextBlankFile(const QuillmarkState& qm) {
  qint32 c = qm.batch.CurrentFileIndex;
  bool found = false;
  while (c < qm.batch.LastFileIndex && !found) {
    ++c;
    // A file without a row reads as empty here, so it counts as blank once any field is required.
    for (int field = 0; field <= qm.MaxFieldIndex && !found; ++field)
      found = FieldRequired(qm, field) && ValueOf(qm, c, field).isEmpty();
  }
  return c;
}

std::optional<qint32> JumpNumber(const QString& answer) {
  bool number = false;
  const double value = answer.trimmed().toDouble(&number);
  if (!number || !std::isfinite(value)) return std::nullopt;
  const double whole = std::nearbyint(value);  // the default rounding: halves to even
  // Checked before the cast, since converting a double outside the range of qint32 is undefined.
  if (whole < double(std::numeric_limits<qint32>::min()) || whole > double(std::numeric_limits<qint32>::max()))
    return std::nullopt;
  return qint32(whole);
}

}  // namespace quillmark
