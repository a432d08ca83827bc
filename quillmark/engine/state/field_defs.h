#pragma once
// The index field table: one row of 21 attributes per field. Every attribute
// keeps the text its last writer gave it ("True", "1", "0", "False", a name,
// a number), so a job file round-trips exactly; readers interpret it.

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace quillmark {

struct Field {
  enum Attribute : int {
    FieldType = 0,
    FieldName,
    FieldTemplate,
    FieldRequired,
    FieldFolder,
    FieldInFilename,
    FieldDbColumn,
    FieldDbEditable,
    FieldDbFilter,
    FieldCarryForward,
    ZoneX,
    ZoneY,
    ZoneWidth,
    ZoneHeight,
    ZoneStripSpaces,
    ZoneDictionary,
    ZonePagesToProcess,
    ZoneCaseFixing,
    ZoneUseFullPageText,
    ZoneStripBefore,
    ZoneStripAfter,
  };
  static constexpr int kAttributeCount = 21;
};

using FieldRow = std::array<QString, Field::kAttributeCount>;
using FieldTable = std::vector<FieldRow>;

// The field types in the order the options dialog lists them.
const QStringList& FieldTypeNames();

// The row a new job gives every field: type "Unused", flags False, numbers 0.
FieldRow DefaultFieldRow();

// Whether a flag attribute is set: True in any letter case or a non-zero
// number; empty, False, 0 and any other text are not set.
bool IsSet(const QString& value);

// The text form a typed flag is stored in.
inline QString FlagText(bool value) {
  return value ? QStringLiteral("True") : QStringLiteral("False");
}

}  // namespace quillmark
