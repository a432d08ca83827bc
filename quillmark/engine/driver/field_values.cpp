/*
 * Moves index values between the boxes on the panel and the stored rows, one row per file and one
 * entry per field number. Loading picks each box's text by the field's type, then sets the status
 * texts and the focus; saving builds a new row from the boxes and works out the Fixed fields in a
 * second pass. Carrying forward reads stored rows, not boxes, so a value reaches later files only
 * once it has been saved. How far it carries depends on a count per field that outlives a single
 * load.
 */
#include "quillmark/engine/driver/field_values.h"

#include <algorithm>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/names/tokens.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

// A negative field becomes a huge size_t and fails the range test, so it gives an empty string
// like one past the end. LoadField treats an empty type as an ordinary text field.
QString TypeOf(const QuillmarkState& qm, int field) {
  return size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][Field::FieldType] : QString();
}

QString AttributeOf(const QuillmarkState& qm, int field, Field::Attribute attribute) {
  return size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][attribute] : QString();
}

// Missing counts start at 1, standing for the file that holds the value itself. The reference
// points into the vector, so it must not be kept across a call that may resize it.
qint32& CarryCount(QuillmarkState& qm, int field) {
  auto& counts = qm.form.CarryForwardCounts;
  if (counts.size() <= size_t(field)) counts.resize(size_t(field) + 1, 1);
  return counts[size_t(field)];
}

void BoxChanged(QuillmarkState& qm, int field) {
  if (qm.seams.FieldBoxChanged) qm.seams.FieldBoxChanged(qm, field);
}

// The box text of a carry-forward field whose own value is empty, on a file
// after the first: the nearest earlier value, unless the page limit ends
// the walk first (the box is then emptied).
void CarryIntoBox(QuillmarkState& qm, int field, FieldBox& box) {
  const qint32 limit = qm.job.MaxPagesPerOutputFile;
  for (qint32 k = qm.batch.CurrentFileIndex - 1; k >= 0; --k) {
    // The count goes up for each file stepped back and is kept between loads. With a limit of 3 it
    // reads 2 and 3 on the first two steps and 4 on the third, which empties the box before that
    // file's value is read. A walk that finds nothing within the limit leaves the box as it was.
    const qint32 count = ++CarryCount(qm, field);
    if (limit > 0 && qm.program.NumberFirstFile && count > limit) {
      box.text.clear();
      return;
    }
    const QString earlier = StoredValue(qm, k, field);
    if (!earlier.isEmpty()) {
      box.text = earlier;
      return;
    }
  }
}

void LoadField(QuillmarkState& qm, int field) {
  FieldBox& box = qm.panel.box(field);
  const QString type = TypeOf(qm, field);
  const qint32 i = qm.batch.CurrentFileIndex;
  if (type == QStringLiteral("Filename")) {
    box.text = GetFilenameBase(qm, qm.AsNamed(qm.batch.CurrentFile));
  } else if (type == QStringLiteral("Date")) {
    // A Date field with another template keeps the text its box already has.
    if (AttributeOf(qm, field, Field::FieldTemplate) == QStringLiteral("TODAY"))
      box.text = qm.batch.BatchStartTime.toString(QStringLiteral("yyyy-MM-dd"));
  } else if (type == QStringLiteral("Unused")) {
    qm.services.pump().Yield();
  } else if (type == QStringLiteral("Autonumber") || type == QStringLiteral("Fixed")) {
    box.text = StoredValue(qm, i, field);
  } else {
    const QString value = StoredValue(qm, i, field);
    const bool carry = IsSet(AttributeOf(qm, field, Field::FieldCarryForward));
    if (!value.isEmpty()) {
      box.text = value;
      if (carry) {
        const QString previous = i > 0 ? StoredValue(qm, i - 1, field) : QString();
        // A stored value equal to the template counts as not yet filled in: with template "Misc",
        // a row holding "Misc" and "Smith" on the file before, the box shows "Smith".
        if (i > 0 && value == AttributeOf(qm, field, Field::FieldTemplate) && previous != value) box.text = previous;
        // The file has a value of its own, so the page limit is counted afresh from here.
        CarryCount(qm, field) = 1;
      }
    } else if (!carry) {
      box.text.clear();
    } else if (i > 0) {
      CarryIntoBox(qm, field, box);
    }
  }
  BoxChanged(qm, field);
}

}  // namespace

// Both the list and the single row may be unset, and a row may be shorter than the field number;
// each case reads as empty, so callers need no checks of their own.
QString StoredValue(const QuillmarkState& qm, qint32 i, int field) {
  const auto& values = qm.batch.IndexValues;
  if (!values || i < 0 || size_t(i) >= values->size()) return {};
  const IndexRow& row = (*values)[size_t(i)];
  return row && field >= 0 && field < row->size() ? row->at(field) : QString();
}

void LoadIndex(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  qm.form.AutofillDone = false;
  if (batch.CurrentFileIndex < 0) return;
  if (batch.CurrentFileIndex > batch.LastFileIndex) batch.CurrentFileIndex = batch.LastFileIndex;
  // Clamping gives -1 when the batch lists no file, hence the second test.
  if (batch.CurrentFileIndex < 0) return;
  if (!batch.BatchFiles || size_t(batch.CurrentFileIndex) >= batch.BatchFiles->size())
    throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange));
  // A copy, so the deletion mark tested near the end does not depend on the list staying unchanged
  // while the fields load.
  const BatchFileEntry entry = (*batch.BatchFiles)[size_t(batch.CurrentFileIndex)];
  // Named as the batch list names it; reached through a folder the batch
  // holds when it lies in one.
  batch.CurrentFile = qm.Held(common::JoinPath(batch.BatchFolder, entry[BatchFile::Name]));
  MainWindowPort& window = qm.services.window();
  window.SetCurrentFile(batch.CurrentFile);
  if (!batch.IndexValues) return;

  // Takes the larger of the two highest indexes, so a panel that already has more boxes than this
  // job has fields is not asked to shrink.
  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) LoadField(qm, field);
  // The boxes on screen are what Save Index stores: they show the file's
  // values before anything else can happen.
  window.ShowFieldBoxes();

  window.SetStatusPanel(3, QString());
  bool blue = false, red = false;
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    if (TypeOf(qm, field) == QStringLiteral("Unused")) continue;
    blue = blue || qm.panel.box(field).colour == BoxColour::Blue;
    red = red || qm.panel.box(field).colour == BoxColour::Red;
  }
  if (blue) window.SetStatusPanel(3, QStringLiteral("Index values have not been saved."));
  // Written after the unsaved notice to the same panel, so the invalid notice wins when both
  // colours occur.
  if (red) window.SetStatusPanel(3, QStringLiteral("One or more index fields are invalid."));
  if (entry[BatchFile::Mark] == QStringLiteral("1")) {
    window.SetStatusPanel(2, window.StatusPanel(2) + QStringLiteral(" MARKED FOR DELETION"));
    window.SetDeletionMark(true);
  }
  const int focus = qm.job.DefaultField;
  if (focus >= 0 && focus <= qm.MaxFieldIndex && size_t(focus) < qm.panel.boxes.size() &&
      qm.panel.box(focus).enabled && qm.panel.box(focus).visible)
    window.FocusFieldBox(focus);
}

bool SaveIndex(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  const qint32 i = batch.CurrentFileIndex;
  if (i < 0) return true;
  if (i > batch.LastFileIndex) return false;
  try {
    // Runs before any box is read, so what it changes in the boxes still reaches the row.
    if (qm.seams.CommitRecord) qm.seams.CommitRecord(qm);
    if (!batch.IndexValues || size_t(i) >= batch.IndexValues->size())
      throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange));
    qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
    // Built apart and assigned whole, so an error while the boxes are read leaves the old row.
    // Each field adds exactly one entry, which keeps an entry's position equal to its field
    // number.
    QStringList row;
    for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
      const QString type = TypeOf(qm, field);
      const QString& text = qm.panel.box(field).text;
      // "12|Invoice" is stored as "12"; a text without a bar is stored whole.
      if (type == QStringLiteral("List"))
        row << text.section(u'|', 0, 0);
      else if (type == QStringLiteral("Fixed"))
        row << GetFixedFieldValue(qm, qint16(field), false);
      else
        row << text;
    }
    (*batch.IndexValues)[size_t(i)] = row;
    // Field references read the row just stored, so they are resolved second.
    for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
      if (TypeOf(qm, field) != QStringLiteral("Fixed")) continue;
      // Each result goes into the row at once: when field 5 is worked out, a Fixed field 2 already
      // has its final value there, while a Fixed field 7 still has the one from the first pass.
      const QString value = GetFixedFieldValue(qm, qint16(field), true);
      (*(*batch.IndexValues)[size_t(i)])[field] = value;
    }
    return true;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e,
                    QStringLiteral("Save Index.\nIndex value may not be properly saved for file: ") +
                        qm.AsNamed(batch.CurrentFile));
    return false;
  }
}

void mUndo_Click(QuillmarkState& qm) {
  if (qm.batch.IndexValues && qm.batch.CurrentFileIndex >= 0) {
    for (int field = 0; field <= qm.MaxFieldIndex && size_t(field) < qm.panel.boxes.size(); ++field) {
      FieldBox& box = qm.panel.box(field);
      if (!box.enabled || !box.visible) continue;
      try {
        // Takes the row as stored, without LoadField's carrying forward, so an empty entry empties
        // the box.
        box.text = StoredValue(qm, qm.batch.CurrentFileIndex, field);
        BoxChanged(qm, field);
      } catch (const std::exception&) {
        // the other boxes are still restored
      }
    }
    qm.services.window().ShowFieldBoxes();
  }
  try {
    // Runs even when no file is current, and a failure here does not undo the restored boxes.
    qm.services.window().SetZoom();
  } catch (const std::exception&) {
  }
}

}  // namespace quillmark
