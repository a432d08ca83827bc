#pragma once
// Whether a typed text reads as a number or a date. Both follow the locale
// (QLocale(): the system's unless a default was set), and both also accept
// the forms the program writes itself (a "." decimal, "yyyy-mm-dd"), so a
// value it stored stays valid wherever it is read again.

#include <QDate>
#include <QString>
#include <optional>

namespace quillmark {

// A number in the locale's form (its decimal and group separators, a sign)
// or with a "." decimal; blanks around it are allowed. Infinity and NaN are
// no numbers.
bool IsNumericText(const QString& text);

// The date the text names in the locale's short or long date form, with a
// two- or four-digit year, or as "yyyy-mm-dd". Two-digit years 00 to 29 are
// 2000 to 2029, 30 to 99 are 1930 to 1999.
std::optional<QDate> ReadDateText(const QString& text);

}  // namespace quillmark
