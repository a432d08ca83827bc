/*
 * Picks the colour of a field's box and stores it in the panel. SetColor asks ColourFor, which
 * looks at the database mode first, then at the field's type, and last at the value stored for the
 * current file. Update mode takes its answer from the record's revision column instead, through
 * CurrentRecordRevision.
 */
#include "quillmark/engine/panel/field_colour.h"

#include <exception>

namespace quillmark {
namespace {

// A number as the revision column holds one after a save: a check-out
// leaves the user's ID there instead.
bool IsNumber(const QString& text) {
  bool ok = false;
  text.trimmed().toDouble(&ok);
  return ok;
}

// The field plays no part here, so in Update mode all boxes share one colour.
BoxColour UpdateModeColour(QuillmarkState& qm) {
  if (qm.batch.JobIdle) return BoxColour::Black;
  const RecordRevision revision = CurrentRecordRevision(qm);
  if (revision.state != RecordRevision::State::Read) return BoxColour::Black;
  // A revision of "17" gives black; a null column or a user's ID gives blue.
  return revision.value && IsNumber(*revision.value) ? BoxColour::Black : BoxColour::Blue;
}

std::optional<BoxColour> StoredValueColour(const QuillmarkState& qm, int field) {
  const BatchState& batch = qm.batch;
  const qint32 i = batch.CurrentFileIndex;
  // No colour at all, unlike black, makes SetColor leave the box as it is. Testing for a negative
  // index here also keeps the size_t casts below valid.
  if (i < 0 || i > batch.LastFileIndex) return std::nullopt;
  if (!batch.IndexValues || size_t(i) >= batch.IndexValues->size()) return BoxColour::Black;
  const IndexRow& row = (*batch.IndexValues)[size_t(i)];
  if (!row) return BoxColour::Blue;
  // A column the row does not reach counts as black, whereas one that is there but empty is blue.
  if (field < 0 || field >= row->size()) return BoxColour::Black;
  return row->at(field).isEmpty() ? BoxColour::Blue : BoxColour::Black;
}

}  // namespace

RecordRevision CurrentRecordRevision(QuillmarkState& qm) {
  RecordRevision revision;
  if (qm.job.DbRevisionColumn.isEmpty() || !qm.seams.CurrentRecordValue) return revision;
  try {
    const QString value = qm.seams.CurrentRecordValue(qm, qm.job.DbRevisionColumn);
    revision.state = RecordRevision::State::Read;
    // An empty text that is not null is kept as a value; it is no number, so it colours like null.
    if (!value.isNull()) revision.value = value;
  } catch (const std::exception&) {
    revision.state = RecordRevision::State::Unreadable;
  }
  return revision;
}

std::optional<BoxColour> ColourFor(QuillmarkState& qm, int field) {
  const QString& mode = qm.job.DbMode;
  if (mode == QStringLiteral("Retrieve")) return BoxColour::Black;
  if (mode == QStringLiteral("Update")) return UpdateModeColour(qm);
  if (field < 0 || size_t(field) >= qm.FieldDefs.size()) return BoxColour::Black;
  const QString& type = qm.FieldDefs[size_t(field)][Field::FieldType];
  if (type == QStringLiteral("Fixed") || type == QStringLiteral("Autonumber") || qm.job.PreIndexBatch)
    return BoxColour::Black;
  return StoredValueColour(qm, field);
}

void SetColor(QuillmarkState& qm, int field) {
  if (field < 0 || size_t(field) >= qm.panel.boxes.size()) return;
  if (const std::optional<BoxColour> colour = ColourFor(qm, field)) qm.panel.box(field).colour = *colour;
}

}  // namespace quillmark
