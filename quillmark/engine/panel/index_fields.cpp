/*
 * Rebuilds the index panel's boxes from the field table and works out the panel's layout.
 * RefreshIndexFields runs RebuildBox over the fields in ascending order, which fills each list
 * from the source ListSourceOf names, then scrolls to the top and derives the geometry from the
 * last used field. The geometry and width functions are plain arithmetic on their arguments and
 * leave qm alone.
 */
#include "quillmark/engine/panel/index_fields.h"

#include <algorithm>
#include <exception>

#include "common/qm_error.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/values/value_list.h"

namespace quillmark {
namespace {

const FieldRow& RowOf(const QuillmarkState& qm, int field) {
  if (field < 0 || size_t(field) >= qm.FieldDefs.size())
    throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange));
  return qm.FieldDefs[size_t(field)];
}

// A box made for a field beyond the ones there are: a copy of the first
// box's kind, empty, shown, captioned with the field's name.
FieldBox NewBox(const QuillmarkState& qm, int field) {
  FieldBox box;
  box.visible = true;
  // The first box of an empty panel starts disabled, and boxes added after it copy whatever state
  // it has.
  box.enabled = qm.panel.boxes.empty() ? false : qm.panel.boxes.front().enabled;
  box.caption = RowOf(qm, field)[Field::FieldName];
  return box;
}

// Returns whether the field is used.
bool RebuildBox(QuillmarkState& qm, int field) {
  // Appending one box is enough because fields are visited from 0 upwards, so the new box lands at
  // index `field`. The reference is taken afterwards, as push_back may move the boxes.
  if (qm.panel.boxes.size() <= size_t(field)) qm.panel.boxes.push_back(NewBox(qm, field));
  FieldBox& box = qm.panel.box(field);
  box.text.clear();
  box.items.clear();
  const FieldRow& row = RowOf(qm, field);
  if (row[Field::FieldType] == QStringLiteral("Unused")) {
    box.visible = false;
    box.enabled = false;
    return false;
  }
  box.visible = true;
  box.caption = row[Field::FieldName];
  const QString source = ListSourceOf(qm, field);
  if (!source.isEmpty()) {
    std::optional<QStringList> list;
    LoadValueList(qm, list, source);
    if (list) qm.panel.box(field).items = *list;
  }
  return true;
}

}  // namespace

int RowsPerPage(const QuillmarkState& qm) {
  // The result is at least 1, which keeps the division in ScrollMaximum away from zero.
  return qm.job.DisplayFields >= 1 ? qm.job.DisplayFields : 5;
}

int ScrollMaximum(int lastUsedField, int displayFields) {
  // With 5 rows, a last used field of 4 gives 0, 5 gives 1 and 12 gives 2, whose page starts at
  // field 10.
  return lastUsedField >= displayFields ? lastUsedField / displayFields : 0;
}

PanelGeometry PanelGeometryFor(int lastUsedField, int displayFields) {
  PanelGeometry g;
  g.lastUsedField = lastUsedField;
  g.displayFields = displayFields;
  g.fieldsHeight = displayFields * kFieldRowPitch;
  g.scrollHeight = g.fieldsHeight - 100;
  g.scrollMaximum = ScrollMaximum(lastUsedField, displayFields);
  g.scrollVisible = lastUsedField >= displayFields;
  // Each top builds on the one above it, so the order matters. Five rows make 3675 high, putting
  // the set buttons at 1115 + 3675 + 125 = 4915 and the mouse frame at 4915 + 495 + 225 = 5635.
  g.setButtonsTop = kIndexFieldsTop + g.fieldsHeight + 125;
  g.mouseTop = g.setButtonsTop + kSetButtonHeight + 225;
  g.imageLabelTop = g.mouseTop + kMouseFrameHeight + 225;
  g.imageBoxTop = g.imageLabelTop + 200;
  g.imageButtonsTop = g.imageBoxTop + kImageFileBoxHeight + 125;
  return g;
}

PanelWidths PanelWidthsFor(int panelWidth, int scrollWidth, int frameWidth, int fieldWidth) {
  PanelWidths w;
  w.fieldWidth = panelWidth - 425 - scrollWidth;
  // The frame changes by as much as the field box does: a field going from 4200 to 4320 takes a
  // frame of 4600 to 4720.
  w.frameWidth = frameWidth + w.fieldWidth - fieldWidth;
  w.scrollLeft = w.frameWidth - scrollWidth - 150;
  w.imageBoxWidth = scrollWidth + w.fieldWidth;
  return w;
}

QString ListSourceOf(const QuillmarkState& qm, int field) {
  if (field < 0 || size_t(field) >= qm.FieldDefs.size()) return {};
  const FieldRow& row = qm.FieldDefs[size_t(field)];
  const QString& type = row[Field::FieldType];
  if (type == QStringLiteral("OCR")) return row[Field::ZoneDictionary];
  if (type != QStringLiteral("List")) return {};
  return row[Field::FieldTemplate].isEmpty() ? row[Field::FieldDbColumn] : row[Field::FieldTemplate];
}

std::optional<PanelGeometry> RefreshIndexFields(QuillmarkState& qm) {
  qm.form.TypeAheadCaret = 0;
  // Stands only when no field is used; otherwise the highest used field replaces it, so "Unused"
  // gaps in between still take up rows.
  int lastUsed = 4;
  try {
    for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
      if (RebuildBox(qm, field)) lastUsed = field;
    }
    // Drops boxes left from a longer field table; a MaxFieldIndex of -1 leaves none.
    qm.panel.boxes.resize(size_t(std::max(0, qm.MaxFieldIndex + 1)));
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Refresh Index Fields"));
    // Leaving here keeps the earlier scroll position and maximum, and boxes past the failing field
    // are not dropped.
    return std::nullopt;
  }
  ScrollIndexFields(qm, 0);
  const PanelGeometry geometry = PanelGeometryFor(lastUsed, RowsPerPage(qm));
  qm.panel.scrollMaximum = geometry.scrollMaximum;
  return geometry;
}

int ScrollIndexFields(QuillmarkState& qm, int scrollValue) {
  // Scrolling moves by whole pages: value 2 with 5 rows puts field 10 on top. The value is not
  // clamped here, so callers keep it within scrollMaximum.
  const int first = scrollValue * RowsPerPage(qm);
  qm.panel.scrollValue = scrollValue;
  qm.form.FirstShownField = static_cast<qint16>(first);
  return first;
}

void BindHeadlessPanel(QuillmarkState& qm, HeadlessMainWindow& window) {
  window.refreshIndex = [&qm] { RefreshIndexFields(qm); };
}

}  // namespace quillmark
