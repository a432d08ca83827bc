#include "quillmark/engine/names/autonumbers.h"

#include <exception>

#include "quillmark/engine/names/names_detail.h"
#include "quillmark/engine/names/tokens.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

using names_detail::FieldAt;
using names_detail::FileValue;

bool IsAsciiDigit(QChar c) {
  return c >= '0' && c <= '9';
}

// The run of decimal digits at the end of the text, leading zeros included.
QString TrailingDigits(const QString& text) {
  qsizetype start = text.size();
  while (start > 0 && IsAsciiDigit(text[start - 1])) --start;
  return text.mid(start);
}

QString WithoutLeadingZeros(const QString& digits) {
  qsizetype i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  return digits.mid(i);
}

// Magnitudes as decimal digit strings, for numbers too long for 64 bits.
QString AddToMagnitude(const QString& digits, quint64 amount) {
  QString out = digits;
  qsizetype i = out.size() - 1;
  quint64 carry = amount;
  while (carry > 0) {
    if (i < 0) {
      out.prepend('0');
      i = 0;
    }
    const quint64 sum = quint64(out[i].unicode() - '0') + carry % 10;
    out[i] = QChar(char16_t('0' + sum % 10));
    carry = carry / 10 + sum / 10;
    --i;
  }
  return out;
}

// digits - amount, where digits is the larger.
QString SubtractFromMagnitude(const QString& digits, quint64 amount) {
  QString out = digits;
  qsizetype i = out.size() - 1;
  quint64 borrow = amount;
  while (borrow > 0 && i >= 0) {
    const qint64 d = qint64(out[i].unicode() - '0') - qint64(borrow % 10);
    borrow /= 10;
    if (d < 0) {
      out[i] = QChar(char16_t('0' + d + 10));
      ++borrow;
    } else {
      out[i] = QChar(char16_t('0' + d));
    }
    --i;
  }
  return WithoutLeadingZeros(out);
}

constexpr qsizetype kSmallDigits = 18;                // always fits in 64 bits
constexpr qint64 kLargestDelta = 100000000000000000;  // 10^17

}  // namespace

AutonumberNumber::AutonumberNumber(const QString& decimal) {
  const bool negative = decimal.startsWith('-');
  const QString digits = negative ? decimal.mid(1) : decimal;
  if (digits.isEmpty() || TrailingDigits(digits) != digits) return;
  digits_ = WithoutLeadingZeros(digits);
  if (negative && digits_ != QStringLiteral("0")) digits_.prepend('-');
}

AutonumberNumber::AutonumberNumber(qint64 value) : digits_(QString::number(value)) {}

std::optional<qint64> AutonumberNumber::toInt64() const {
  bool ok = false;
  const qint64 value = digits_.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

AutonumberNumber AutonumberNumber::operator+(qint64 delta) const {
  if (delta < -kLargestDelta || delta > kLargestDelta) {
    throw common::QmError(common::kOverflow, QStringLiteral("Overflow"));
  }
  const bool negative = digits_.startsWith('-');
  const QString magnitude = negative ? digits_.mid(1) : digits_;
  if (magnitude.size() <= kSmallDigits) return AutonumberNumber(digits_.toLongLong() + delta);
  // Larger than any delta, so the sign cannot change.
  const bool grows = (delta >= 0) != negative;
  const quint64 amount = quint64(delta < 0 ? -delta : delta);
  AutonumberNumber out;
  out.digits_ = grows ? AddToMagnitude(magnitude, amount) : SubtractFromMagnitude(magnitude, amount);
  if (negative) out.digits_.prepend('-');
  return out;
}

AutonumberNumber GetAutonumberNumber(QuillmarkState& qm, const QString& text) {
  try {
    const QString digits = TrailingDigits(text);
    return digits.isEmpty() ? AutonumberNumber() : AutonumberNumber(digits);
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Autonumber Number"));
    return {};
  }
}

QString GetAutonumberCharacters(QuillmarkState& qm, const QString& text) {
  try {
    const QString number = GetAutonumberNumber(qm, text).toString();
    if (!text.endsWith(number)) return text;
    return text.left(text.size() - number.size());
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Autonumber Characters"));
    return {};
  }
}

QString NextAutonumber(QuillmarkState& qm, qint16 field) {
  FieldAt(qm, field);
  QString& fieldTemplate = qm.FieldDefs[size_t(field)][Field::FieldTemplate];
  QString chars = GetAutonumberCharacters(qm, fieldTemplate);
  const AutonumberNumber number = GetAutonumberNumber(qm, fieldTemplate);
  const QString next = (number + 1).toString();
  // The text keeps its width while there is a leading zero to give up.
  if (next.size() > number.toString().size() && chars.endsWith('0')) chars.chop(1);
  fieldTemplate = chars + next;
  return GetFixedFieldString(qm, chars) + next;
}

void RenumberAutonumbers(QuillmarkState& qm, qint32 fileIndex) {
  const qint16 mode = qm.job.AutonumberIncrement;
  if (mode != 0 && mode != 1) return;  // the other modes number by barcodes, batches or page counts
  if (fileIndex < 0 || fileIndex > qm.batch.LastFileIndex || !qm.batch.IndexValues || !qm.batch.BatchFiles) return;
  auto& values = *qm.batch.IndexValues;
  const auto& files = *qm.batch.BatchFiles;

  // File 0 always shows the number the batch started with, so numbering
  // restarts after it; any other file continues from the one before it.
  const qint32 base = fileIndex > 0 ? fileIndex - 1 : 0;
  const qint32 first = fileIndex > 0 ? fileIndex : 1;

  for (qint16 field = 0; field <= qm.MaxFieldIndex && field < qint16(qm.FieldDefs.size()); ++field) {
    QString& fieldTemplate = qm.FieldDefs[size_t(field)][Field::FieldTemplate];
    if (qm.FieldDefs[size_t(field)][Field::FieldType] != QStringLiteral("Autonumber")) continue;

    // Set the template back to the number of the base file, in the width the
    // template had at that number (the digits the base file shows).
    const QString baseDigits = TrailingDigits(FileValue(qm, base, field).value_or(QString()));
    const QString templateDigits = TrailingDigits(fieldTemplate);
    const QString stem = fieldTemplate.left(fieldTemplate.size() - templateDigits.size());
    const qsizetype width =
        templateDigits.isEmpty() ? baseDigits.size() : qMin(baseDigits.size(), templateDigits.size());
    fieldTemplate = stem + baseDigits.right(width);

    for (qint32 g = first; g <= qm.batch.LastFileIndex && g < qint32(values.size()); ++g) {
      const QString mark = g < qint32(files.size()) ? files[size_t(g)][BatchFile::Mark] : QStringLiteral("0");
      const bool advances =
          mode == 1 ? mark == QStringLiteral("1") : !(qm.job.SkipBlankAutonumber && mark != QStringLiteral("0"));
      const QString value = advances ? NextAutonumber(qm, field) : GetFixedFieldString(qm, fieldTemplate);
      IndexRow& row = values[size_t(g)];
      if (!row) row = QStringList();
      while (row->size() <= field) row->append(QString());
      (*row)[field] = value;
    }
  }
}

}  // namespace quillmark
