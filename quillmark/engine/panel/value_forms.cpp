#include "quillmark/engine/panel/value_forms.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace quillmark {
namespace {

bool Finite(double value, bool ok) {
  return ok && std::isfinite(value);
}

// A format's year as two digits and as four, and its day and month numbers
// with or without a leading zero (the single letters read both).
QStringList Variants(const QString& format) {
  static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
  static const QRegularExpression longYear(QStringLiteral("yyyy"));
  static const QRegularExpression dayNumber(QStringLiteral("(?<!d)dd(?!d)"));
  static const QRegularExpression monthNumber(QStringLiteral("(?<!M)MM(?!M)"));
  QString loose = format;
  loose.replace(dayNumber, QStringLiteral("d")).replace(monthNumber, QStringLiteral("M"));
  QString fourDigit = loose;
  fourDigit.replace(shortYear, QStringLiteral("yyyy"));
  QString twoDigit = loose;
  twoDigit.replace(longYear, QStringLiteral("yy"));
  return {twoDigit, fourDigit};  // a four-digit year form could read "24" as the year 24
}

// Qt reads a two-digit year into the 1900s.
QDate WithYearWindow(QDate date, const QString& format) {
  if (format.contains(QStringLiteral("yyyy")) || !date.isValid()) return date;
  return date.year() < 1930 ? date.addYears(100) : date;
}

}  // namespace

bool IsNumericText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return false;
  bool ok = false;
  double value = QLocale().toDouble(trimmed, &ok);
  if (Finite(value, ok)) return true;
  value = QLocale::c().toDouble(trimmed, &ok);
  return Finite(value, ok);
}

std::optional<QDate> ReadDateText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QStringList formats{QStringLiteral("yyyy-M-d")};
  const QLocale locale;
  for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat})
    formats << Variants(locale.dateFormat(type));
  for (const QString& format : formats) {
    const QDate date = WithYearWindow(locale.toDate(trimmed, format), format);
    if (date.isValid()) return date;
  }
  return std::nullopt;
}

}  // namespace quillmark
