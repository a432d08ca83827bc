/*
 * Reads a truth value from trimmed text, trying the words before a number, so " -1 " is true and
 * blank text gives nothing.
 */
#include "common/truth_value.h"

namespace common {

std::optional<bool> ParseTruthValue(const QString& text) {
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  bool isNumber = false;
  const double number = t.toDouble(&isNumber);
  if (!isNumber) return std::nullopt;
  return number != 0.0;
}

}  // namespace common
