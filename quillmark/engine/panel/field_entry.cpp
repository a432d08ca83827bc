#include "quillmark/engine/panel/field_entry.h"

#include <QRect>
#include <QStringList>
#include <cmath>
#include <exception>

#include "quillmark/engine/names/strip_characters.h"
#include "quillmark/engine/panel/field_colour.h"
#include "quillmark/engine/panel/index_fields.h"
#include "quillmark/engine/panel/list_index.h"
#include "quillmark/engine/panel/value_forms.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/values/value_template.h"

namespace quillmark {
namespace {

// TypeAheadCaret after a box that has nothing to complete: no typed length
// reaches it, so the next completion never gives a character back.
constexpr qint16 kNothingToComplete = 999;
// From this TrimType on, an "OCR" field's template no longer restricts what
// may be typed.
constexpr qint16 kTrimTypeAcceptsAnyText = 16384;

bool IsRetrieve(const QuillmarkState& qm) {
  return qm.job.DbMode == QStringLiteral("Retrieve");
}
bool IsUpdate(const QuillmarkState& qm) {
  return qm.job.DbMode == QStringLiteral("Update");
}

bool HasBox(const QuillmarkState& qm, int field) {
  return field >= 0 && size_t(field) < qm.panel.boxes.size();
}

const FieldRow* FieldRowOf(const QuillmarkState& qm, int field) {
  return field >= 0 && size_t(field) < qm.FieldDefs.size() && field <= qm.MaxFieldIndex ? &qm.FieldDefs[size_t(field)]
                                                                                        : nullptr;
}

bool IsAutofillKey(const QuillmarkState& qm, int field) {
  return field == qm.job.AutofillKeyField && !qm.job.AutofillSource.isEmpty();
}

// The look-up keyed by this box. Its failure is the operator's to see, and
// the box goes on as it was.
void RunAutoFillShown(QuillmarkState& qm) {
  try {
    RequireSeam(qm.seams.RunAutoFill, "auto-fill")(qm);
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Index Autofill"));
  }
}

// Completes the box's text from the first list entry it begins; the added
// part is selected so that typing on replaces it. False when no entry fits.
bool CompleteFromList(QuillmarkState& qm, int field, bool dictionary) {
  FieldBox& box = qm.panel.box(field);
  const QString typed = box.text;
  const int n = int(typed.size());
  const int k = GetListIndex(qm, field, typed, box.items);
  if (k < 0) {
    qm.form.TypeAheadCaret = qint16(n + 1);
    return false;
  }
  QString entry = box.items.at(k);
  if (dictionary && entry.contains('|')) entry = entry.mid(entry.indexOf('|') + 1);
  if (entry.size() == typed.size()) return true;
  // Equal to the caret of the last completion: the operator deleted the
  // completed part, so the last typed character goes back into the selection.
  const int p = n == qm.form.TypeAheadCaret ? n - 1 : n;
  qm.form.TypeAheadCaret = qint16(p);
  box.text = entry;
  box.SelectFrom(p);
  return true;
}

void ColourCompleted(QuillmarkState& qm, int field) {
  if (IsRetrieve(qm) || qm.batch.JobIdle)
    qm.panel.box(field).colour = BoxColour::Black;
  else
    SetColor(qm, field);
}

// An "OCR" field's template lists alternatives joined by "|"; each is
// trimmed of its literals where the field strips them and cleaned as the
// field cleans templates before the text is held against it.
bool MatchesAnAlternative(QuillmarkState& qm, int field, const FieldRow& row, const QString& text) {
  const bool before = IsSet(row[Field::ZoneStripBefore]);
  const bool after = IsSet(row[Field::ZoneStripAfter]);
  for (QString piece : row[Field::FieldTemplate].split('|')) {
    if (before || after) piece = StripTemplateLiterals(piece, before, after);
    piece = StripTemplateCharacters(qm, qint16(field), piece, false);
    if (MatchTemplate(text, piece) || qm.program.TrimType >= kTrimTypeAcceptsAnyText) return true;
  }
  return false;
}

void CheckTyped(QuillmarkState& qm, int field, const FieldRow& row) {
  FieldBox& box = qm.panel.box(field);
  const QString type = row[Field::FieldType];
  const QString& templ = row[Field::FieldTemplate];
  const auto colourBy = [&](bool valid) {
    if (valid)
      SetColor(qm, field);
    else
      box.colour = BoxColour::Red;
  };
  const bool templated =
      type == QStringLiteral("Template") || type == QStringLiteral("OCR") || type == QStringLiteral("Barcode");
  if (type == QStringLiteral("List")) {
    if (CompleteFromList(qm, field, false))
      ColourCompleted(qm, field);
    else
      box.colour = BoxColour::Red;
    return;
  }
  if (templated && templ.isEmpty() && !box.items.isEmpty() && !row[Field::ZoneDictionary].isEmpty()) {
    if (CompleteFromList(qm, field, true))
      ColourCompleted(qm, field);
    else
      box.colour = BoxColour::Red;
    return;
  }
  qm.form.TypeAheadCaret = kNothingToComplete;
  if (type == QStringLiteral("Numbers")) {
    colourBy(IsNumericText(box.text));
  } else if (type == QStringLiteral("Date")) {
    colourBy(ReadDateText(box.text).has_value());
  } else if (type == QStringLiteral("Filename")) {
    box.colour = BoxColour::Black;
  } else if (templated && !templ.isEmpty()) {
    colourBy(type == QStringLiteral("OCR") ? MatchesAnAlternative(qm, field, row, box.text)
                                           : MatchTemplate(box.text, templ));
  } else {
    SetColor(qm, field);
  }
}

// The box's text as the program sets it: a changed text runs the change
// check as typing would.
void SetBoxText(QuillmarkState& qm, int field, const QString& text) {
  FieldBox& box = qm.panel.box(field);
  if (box.text == text) return;
  box.text = text;
  box.SelectFrom(int(text.size()));
  cboIndex_Change(qm, field);
}

// A zone value of the field table; what is no number is no zone.
int ZoneValue(const FieldRow& row, Field::Attribute attribute) {
  bool ok = false;
  const double value = row[attribute].trimmed().toDouble(&ok);
  return ok && std::isfinite(value) && std::abs(value) < 1e9 ? int(std::lround(value)) : 0;
}

void ScrollToField(QuillmarkState& qm, int field) {
  const int first = qm.form.FirstShownField;
  const int value = qm.panel.scrollValue;
  if (field >= first + RowsPerPage(qm) && value < qm.panel.scrollMaximum)
    ScrollIndexFields(qm, value + 1);
  else if (field < first && value > 0)
    ScrollIndexFields(qm, field == 0 ? 0 : value - 1);
}

void ZoomOntoZone(QuillmarkState& qm, const FieldRow& row) {
  if (IsSet(row[Field::ZoneUseFullPageText]) || qm.job.DisableZoomLocking) return;
  const std::optional<QSize> image = qm.services.window().ShownImageSize();
  if (!image) return;
  const QRect zone(ZoneValue(row, Field::ZoneX), ZoneValue(row, Field::ZoneY), ZoneValue(row, Field::ZoneWidth),
                   ZoneValue(row, Field::ZoneHeight));
  if (zone.height() <= 0 || zone.width() <= 0 || zone.x() >= image->width() || zone.y() >= image->height()) return;
  qm.job.OcrZoneX = zone.x();
  qm.job.OcrZoneY = zone.y();
  qm.job.OcrZoneWidth = zone.width();
  qm.job.OcrZoneHeight = zone.height();
  qm.services.window().ZoomOntoZone(zone);
}

// Validate's checks before the look-up; throws what the routines throw.
void CheckOnLeaving(QuillmarkState& qm, int field, const FieldRow& row) {
  FieldBox& box = qm.panel.box(field);
  const QString& type = row[Field::FieldType];
  if (type == QStringLiteral("Date")) {
    if (const std::optional<QDate> date = ReadDateText(box.text)) {
      SetBoxText(qm, field, date->toString(QStringLiteral("yyyy-MM-dd")));
      SetColor(qm, field);
    } else {
      box.colour = BoxColour::Red;
    }
  } else if (type == QStringLiteral("List") && !box.text.isEmpty() && box.colour == BoxColour::Red) {
    if (qm.job.ForceValuesInList)
      qm.services.prompter().Message(QStringLiteral("Only values in list are allowed."),
                                     QStringLiteral("List Field Validation"), common::MsgButtons::OK,
                                     common::MsgIcon::Exclamation);
    else
      SetColor(qm, field);
  }
}

}  // namespace

void cboIndex_Change(QuillmarkState& qm, int field) {
  if (!HasBox(qm, field)) return;
  if (IsAutofillKey(qm, field)) qm.form.AutofillDone = false;
  const FieldRow* row = FieldRowOf(qm, field);
  if (!row) return;
  FieldBox& box = qm.panel.box(field);
  try {
    if (box.text.isEmpty()) {
      if (IsRetrieve(qm))
        box.colour = BoxColour::Black;
      else
        SetColor(qm, field);
      return;
    }
    CheckTyped(qm, field, *row);
  } catch (const std::exception&) {
    box.colour = BoxColour::Red;
  }
}

void cboIndex_Click(QuillmarkState& qm, int field) {
  if (!HasBox(qm, field)) return;
  SetColor(qm, field);
  bool cancel = false;
  cboIndex_Validate(qm, field, cancel);
}

void cboIndex_GotFocus(QuillmarkState& qm, int field) {
  if (!HasBox(qm, field)) return;
  FieldBox& box = qm.panel.box(field);
  box.caret = int(box.text.size());
  box.selectionStart = 0;
  box.selectionLength = int(box.text.size());
  qm.form.FocusedFieldIndex = qint16(field);
  try {
    ScrollToField(qm, field);
    if (const FieldRow* row = FieldRowOf(qm, field)) ZoomOntoZone(qm, *row);
  } catch (const std::exception&) {
    // Entering a box reports nothing: the zoom is a convenience.
  }
  if (IsAutofillKey(qm, field) && !IsRetrieve(qm) && !qm.form.AutofillDone) RunAutoFillShown(qm);
}

void cboIndex_LostFocus(QuillmarkState& qm, int field) {
  (void)qm;
  (void)field;
}

void cboIndex_Validate(QuillmarkState& qm, int field, bool& cancel) {
  (void)cancel;
  if (!HasBox(qm, field)) return;
  const FieldRow* row = FieldRowOf(qm, field);
  if (!row) return;
  FieldBox& box = qm.panel.box(field);
  try {
    if (!IsUpdate(qm)) CheckOnLeaving(qm, field, *row);
    const bool lookUp = IsUpdate(qm) ? box.dataChanged : !qm.form.AutofillDone;
    if (IsAutofillKey(qm, field) && lookUp) RunAutoFillShown(qm);
    SetBoxText(qm, field, StripFileCharacters(qm, qint16(field), box.text, !qm.batch.AutomaticProcessing));
  } catch (const std::exception&) {
    box.colour = BoxColour::Red;
  }
}

void ValidateAllFieldBoxes(QuillmarkState& qm) {
  for (int field = 0; field < static_cast<int>(qm.panel.boxes.size()); ++field) {
    bool cancel = false;
    cboIndex_Validate(qm, field, cancel);
  }
}

void InstallFieldEntryChecks(QuillmarkState& qm) {
  qm.seams.FieldBoxChanged = cboIndex_Change;
}

}  // namespace quillmark
