/*
 * Supplies the field type names, the row a fresh field starts with and the rule for reading a
 * stored flag text.
 */
#include "quillmark/engine/state/field_defs.h"

namespace quillmark {

const QStringList& FieldTypeNames() {
  static const QStringList names{"Unused", "Numbers",  "Text",     "Date",       "Fixed",    "List", "Barcode",
                                 "OCR",    "Template", "Filename", "Autonumber", "Autofill", "OMR"};
  return names;
}

FieldRow DefaultFieldRow() {
  FieldRow row;
  const QString no = FlagText(false);
  const QString zero = QStringLiteral("0");
  row[Field::FieldType] = QStringLiteral("Unused");
  // FieldRequired, FieldDbEditable and FieldDbFilter are not listed and stay empty, which IsSet
  // reads as not set, just like "False".
  for (int a : {Field::FieldFolder, Field::FieldInFilename, Field::FieldCarryForward, Field::ZoneStripSpaces,
                Field::ZoneStripBefore, Field::ZoneStripAfter}) {
    row[a] = no;
  }
  for (int a : {Field::ZoneX, Field::ZoneY, Field::ZoneWidth, Field::ZoneHeight, Field::ZonePagesToProcess,
                Field::ZoneCaseFixing, Field::ZoneUseFullPageText}) {
    row[a] = zero;
  }
  return row;
}

bool IsSet(const QString& value) {
  const QString v = value.trimmed();
  if (v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0) return true;
  bool isNumber = false;
  // Empty text fails the conversion and counts as not set; "-1" and "0.5" are set, "0.0" is not.
  const double number = v.toDouble(&isNumber);
  return isNumber && number != 0;
}

}  // namespace quillmark
