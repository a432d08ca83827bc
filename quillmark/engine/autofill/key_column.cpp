#include "quillmark/engine/autofill/key_column.h"

#include <QDate>
#include <QLocale>
#include <cmath>
#include <optional>

#include "common/qm_error.h"
#include "platform/data/column_types.h"

namespace quillmark {
namespace {

const QString kString = QStringLiteral("String");
const QString kNumeric = QStringLiteral("Numeric");
const QString kDate = QStringLiteral("Date");

[[noreturn]] void Refuse(int number, const QString& detail) {
  throw common::QmError(number, common::DescriptionOf(number) + QStringLiteral(": ") + detail);
}

// A number as the operator may type it, in the form bound: whole numbers
// keep every digit ("007" is 7), others go through a double read in the
// desktop's own form or with a "." whatever the desktop uses.
std::optional<QString> ReadNumber(const QString& text) {
  bool ok = false;
  const qlonglong whole = QLocale::c().toLongLong(text, &ok);
  if (ok) return QString::number(whole);
  double value = QLocale().toDouble(text, &ok);
  if (!ok) value = QLocale::c().toDouble(text, &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return QLocale::c().toString(value, 'g', 17);
}

// The forms the date boxes accept: the stored "yyyy-mm-dd", and the desktop's
// short and long forms (a short form's two-digit year also given in full).
QDate ReadDate(const QString& text) {
  const QLocale locale;
  const QString shortForm = locale.dateFormat(QLocale::ShortFormat);
  QString fullYear = shortForm;
  if (!fullYear.contains(QStringLiteral("yyyy"))) fullYear.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  QDate date = QDate::fromString(text, Qt::ISODate);
  for (const QString& format : {fullYear, shortForm, locale.dateFormat(QLocale::LongFormat)}) {
    if (date.isValid()) break;
    date = locale.toDate(text, format);
  }
  return date;
}

}  // namespace

KeyColumn SplitKeyColumn(const QString& setting) {
  const qsizetype bar = setting.indexOf('|');
  if (bar < 0) return KeyColumn{setting.trimmed(), kString};
  return KeyColumn{setting.left(bar).trimmed(), setting.mid(bar + 1).trimmed()};
}

void RequireBindableClass(const KeyColumn& key, const char* setting) {
  if (key.className == kString || key.className == kNumeric || key.className == kDate) return;
  Refuse(common::kAutofillSettingInvalid, QStringLiteral("%1 names the column %2 of the class \"%3\", which cannot be "
                                                         "matched; choose a String, Numeric or Date column")
                                              .arg(QLatin1String(setting), key.column, key.className));
}

QVariant KeyValue(const KeyColumn& key, const QString& text, int sqlType, const char* setting) {
  RequireBindableClass(key, setting);
  const QString trimmed = text.trimmed();
  QString bound = text;
  if (key.className == kNumeric) {
    const std::optional<QString> number = ReadNumber(trimmed);
    if (!number)
      Refuse(common::kAutofillKeyValueInvalid,
             QStringLiteral("the key %1 is Numeric and \"%2\" is not a number").arg(key.column, text));
    bound = *number;
  } else if (key.className == kDate) {
    const QDate date = ReadDate(trimmed);
    if (!date.isValid())
      Refuse(common::kAutofillKeyValueInvalid,
             QStringLiteral("the key %1 is a Date and \"%2\" is not a date").arg(key.column, text));
    bound = date.toString(Qt::ISODate);
  }
  // In the column's own type, so a number column compares numbers and a
  // date column dates, on every database.
  return platform::data::CoerceToColumn(bound, sqlType);
}

}  // namespace quillmark
