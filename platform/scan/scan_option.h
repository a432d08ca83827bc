#pragma once
// One option of an open scanner as its SANE descriptor gives it: what the
// settings dialog is built from.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace platform::scan {

struct ScanOption {
  enum class Type { Bool, Int, Fixed, String, Button, Group };
  enum class Constraint { None, Range, List };

  int index = 0;
  QString name;  // empty for groups
  QString title;
  QString description;
  Type type = Type::Int;
  QString unit;        // "dpi", "mm", "%", ... or empty
  int valueCount = 1;  // Int and Fixed options may hold a vector
  bool active = true;
  bool settable = true;
  bool advanced = false;
  // Bool: bool; Int: int; Fixed: double; String: QString; vectors: QVariantList.
  QVariant value;
  Constraint constraint = Constraint::None;
  double minimum = 0, maximum = 0, step = 0;  // Range
  QVariantList choices;                       // List (ints, doubles or strings)

  bool IsScalar() const { return valueCount == 1; }
};

}  // namespace platform::scan
