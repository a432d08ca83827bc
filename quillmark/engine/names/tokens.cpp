/*
 * Turns a field's template into the text the field gets, in two stages. GetFixedFieldString first
 * replaces the tokens for user, batch, machine and time. GetFixedFieldValue then scans that result
 * for numbered field tokens, which FieldTokenNumber recognises and FileValue fills in for the
 * current file. Both stages draw on the batch state in qm.
 */
#include "quillmark/engine/names/tokens.h"

#include <exception>
#include <utility>
#include <vector>

#include "platform/system/system_names.h"
#include "quillmark/engine/names/names_detail.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

using names_detail::BatchTime;
using names_detail::FieldAt;
using names_detail::FileValue;

const QString kFieldToken = QStringLiteral("%FIELD");

// "%FIELDn%" at `at` with n written without leading zeros; n or 0.
int FieldTokenNumber(const QString& text, qsizetype at, qsizetype* length) {
  if (!text.mid(at).startsWith(kFieldToken)) return 0;
  // For "%FIELD12%" at 0, end starts at 6, stops on the closing "%" at 8, and the length becomes
  // 9.
  qsizetype end = at + kFieldToken.size();
  while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128) ++end;
  if (end >= text.size() || text[end] != '%') return 0;
  const QString digits = text.mid(at + kFieldToken.size(), end - at - kFieldToken.size());
  bool ok = false;
  const int n = digits.toInt(&ok);
  // Converting back and comparing turns away leading zeros: "07" reads as 7, which prints as "7".
  // Missing digits or a number too large for int already fail in toInt.
  if (!ok || n < 1 || QString::number(n) != digits) return 0;
  *length = end + 1 - at;
  return n;
}

}  // namespace

QString GetFixedFieldString(QuillmarkState& qm, const QString& text) {
  try {
    // Read once, so all date and time tokens show the same moment. The single parts are unpadded:
    // at 09:05, %HOUR% gives 9 and %MINUTE% 5, while %NOW% has 09.05.
    const QDateTime when = BatchTime(qm);
    // Replaced in this order, each on the text the ones before it left.
    const std::vector<std::pair<QString, QString>> tokens{
        {"%USERID%", qm.batch.LoginUserId},
        {"%BATCHID%", qm.batch.CurrentBatchId},
        {"%WINUSER%", platform::system::UserName()},
        {"%COMPUTER%", platform::system::ComputerName()},
        {"%TODAY%", when.toString(QStringLiteral("yyyy-MM-dd"))},
        {"%NOW%", when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"))},
        {"%MONTH%", QString::number(when.date().month())},
        {"%YEAR%", QString::number(when.date().year())},
        {"%DAY%", QString::number(when.date().day())},
        {"%HOUR%", QString::number(when.time().hour())},
        {"%MINUTE%", QString::number(when.time().minute())},
        {"%SECOND%", QString::number(when.time().second())},
    };
    QString out = text;
    for (const auto& [token, value] : tokens) out.replace(token, value);
    return out;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Fixed Field String"));
    return {};
  }
}

QString GetFixedFieldValue(QuillmarkState& qm, qint16 field, bool expandFields) {
  try {
    const QString& fieldTemplate = FieldAt(qm, field)[Field::FieldTemplate];
    const QString result = GetFixedFieldString(qm, fieldTemplate);
    const qint32 file = qm.batch.CurrentFileIndex;
    // Without a file in range there is no row to read, so field tokens stay in the text as typed.
    if (!expandFields || !fieldTemplate.contains(kFieldToken, Qt::CaseInsensitive) || file < 0 ||
        file > qm.batch.LastFileIndex) {
      return result;
    }
    // One pass from left to right: a value put in is never searched again.
    QString out;
    qsizetype i = 0;
    while (i < result.size()) {
      qsizetype length = 0;
      const int n = FieldTokenNumber(result, i, &length);
      // Tokens count from 1, fields from 0: with MaxFieldIndex 4, 1 to 5 are accepted and
      // "%FIELD6%" is copied out unchanged, character by character.
      if (n >= 1 && n <= qm.MaxFieldIndex + 1) {
        const QString value = FileValue(qm, file, n - 1).value_or(QString());
        out += value.isEmpty() ? qm.program.BlankValueText : value;
        i += length;
      } else {
        out += result[i];
        ++i;
      }
    }
    return out;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Get Fixed Field Value"));
    return {};
  }
}

}  // namespace quillmark
