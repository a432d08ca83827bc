/*
 * Checks the templates typed into the field rows and reports faults through the prompter.
 * CheckFieldRules walks the rows in order and hands each to CheckFieldRule, which picks the rule
 * by the exact type text; a failed rule lets the walk go on unless its outcome also says stop.
 * Rules may rewrite the row's template in place, so the caller has to take the texts back from the
 * rows. CheckAuditField stands apart and judges one field index against the list of type texts.
 */
#include "quillmark/options/field_rules.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "common/file_tools.h"

namespace quillmark {

namespace {

const QString kTitle = QStringLiteral("Quillmark");

void Warn(common::Prompter& prompter, const QString& text) {
  prompter.Message(text, kTitle, common::MsgButtons::OK, common::MsgIcon::Exclamation);
}

// An empty text passes, so a Numbers field may go without a default; a sign or decimal point
// fails, as in "-3" or "1.5".
bool AllDigits(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Unlike AllDigits this turns down an empty text; the C locale fixes the decimal point whatever
// the user's locale, and infinities and NaN are refused.
bool ReadsAsNumber(const QString& text) {
  bool ok = false;
  const double value = QLocale::c().toDouble(text.trimmed(), &ok);
  return ok && std::isfinite(value);
}

// The order of day, month and year in the locale's short date format, as
// the letters 'd', 'M' and 'y'.
QString DateOrder(const QLocale& locale) {
  // Keeps each letter's first appearance: "dd/MM/yyyy" gives "dMy". A format lacking one falls
  // back to "Mdy", so callers can index three letters.
  QString order;
  for (const QChar c : locale.dateFormat(QLocale::ShortFormat)) {
    const QChar letter = c == QLatin1Char('y') || c == QLatin1Char('M') || c == QLatin1Char('d') ? c : QChar();
    if (!letter.isNull() && !order.contains(letter)) order += letter;
  }
  return order.size() == 3 ? order : QStringLiteral("Mdy");
}

FieldRuleOutcome ListRule(FieldRowCheck& row, const FieldRuleContext& context, common::Prompter& prompter) {
  const bool databaseList = !context.dbSource.isEmpty() || !row.dbColumn.isEmpty();
  if (row.templ.isEmpty()) {
    if (databaseList) return {};
    Warn(prompter, QStringLiteral("Please type a path and filename in the \"Template\" Field or select a database "
                                  "field for your List Index Type"));
    return {false, false};
  }
  // The full path stays in the template even when the file turns out to be missing and the rule
  // fails.
  if (!common::IsFullPath(row.templ)) row.templ = common::JoinPath(context.programFolder, row.templ);
  const bool exists = context.fileExists ? context.fileExists(row.templ) : QFileInfo(row.templ).isFile();
  if (exists) return {};
  if (databaseList) {
    row.templ.clear();  // the list comes from the database
    return {};
  }
  Warn(prompter, QStringLiteral("Please type a valid path and filename in the \"Template\" Field for your List Index "
                                "Type and/or create the file in the specified location"));
  return {false, false};
}

}  // namespace

QDate ReadTypedDate(const QString& text, const QLocale& locale) {
  const QString trimmed = text.trimmed();
  const QDate iso = QDate::fromString(trimmed, Qt::ISODate);
  if (iso.isValid()) return iso;
  static const QRegularExpression numeric(QStringLiteral(R"(^(\d{1,4})[/.\- ](\d{1,4})[/.\- ](\d{1,4})$)"));
  const QRegularExpressionMatch match = numeric.match(trimmed);
  if (match.hasMatch()) {
    const QString order = DateOrder(locale);
    int day = 0, month = 0, year = 0;
    // Years of one or two digits pivot at 30: with the order "Mdy", "3/4/29" gives 4 March 2029
    // and "3/4/30" gives 1930. Longer years are taken as typed.
    for (int part = 0; part < 3; ++part) {
      const QString digits = match.captured(part + 1);
      const int value = digits.toInt();
      if (order[part] == QLatin1Char('d')) day = value;
      if (order[part] == QLatin1Char('M')) month = value;
      if (order[part] == QLatin1Char('y'))
        year = digits.size() <= 2 ? (value < 30 ? 2000 + value : 1900 + value) : value;
    }
    // Three numbers settle the matter here: an impossible date such as month 13 comes back invalid
    // without trying the formats below.
    return QDate(year, month, day);
  }
  for (const QLocale::FormatType format : {QLocale::LongFormat, QLocale::ShortFormat}) {
    const QDate date = locale.toDate(trimmed, format);
    if (date.isValid()) return date;
  }
  return {};
}

FieldRuleOutcome CheckFieldRule(FieldRowCheck& row, const FieldRuleContext& context, common::Prompter& prompter) {
  const QString& type = row.type;
  if (type == QLatin1String("Numbers")) {
    if (AllDigits(row.templ)) return {};
    Warn(prompter, QStringLiteral("Only numeric default values can be entered in \"Template\" (Default) Field of Type "
                                  "\"Numbers\""));
    return {false, true};
  }
  if (type == QLatin1String("Date")) {
    // These two words are compared with case and stay in the template unresolved.
    if (row.templ.isEmpty() || row.templ == QLatin1String("TODAY") || row.templ == QLatin1String("FILE")) return {};
    const QDate date = ReadTypedDate(row.templ, context.locale);
    if (date.isValid()) {
      // Once in ISO form the template reads the same on a later check, whatever the locale's
      // order.
      row.templ = date.toString(QStringLiteral("yyyy-MM-dd"));
      return {};
    }
    Warn(prompter,
         QStringLiteral("Please type a valid date in the \"Template\" (Default) Field for your Date Index Type "));
    return {false, false};
  }
  if (type == QLatin1String("List")) return ListRule(row, context, prompter);
  if (type == QLatin1String("Autonumber")) {
    FieldRuleOutcome outcome;
    if (row.templ.isEmpty()) {
      Warn(prompter, QStringLiteral("Default value required for Autonumber field."));
      outcome.ok = false;
    }
    // Only the last character counts, so "A-001" passes and "001A" fails; an empty template shows
    // both messages and ends the checks.
    if (row.templ.isEmpty() || !AllDigits(row.templ.right(1))) {
      Warn(prompter, QStringLiteral("Rightmost character in \"Template\" (Default) Field of Type \"Autonumber\" must "
                                    "be numeric."));
      return {false, true};
    }
    return outcome;
  }
  if (type == QLatin1String("Autofill")) {
    if (!row.templ.isEmpty()) return {};
    Warn(prompter, QStringLiteral("Autofill fields must have the name of the corresponding database field in the "
                                  "Template setting."));
    return {false, false};
  }
  if (type == QLatin1String("OMR")) {
    // This rule never fails the row: a template that is no number is replaced by "0" after the
    // message.
    if (ReadsAsNumber(row.templ)) return {};
    prompter.Message(QStringLiteral("Template for OMR fields must be set to minimum number of pixels to consider field "
                                    "checked.  Use Set OCR/Zoom region to set OMR zone coordinates and get pixel "
                                    "counts."),
                     QStringLiteral("OMR Template Not Set"), common::MsgButtons::OK, common::MsgIcon::Information);
    row.templ = QStringLiteral("0");
  }
  return {};
}

FieldRuleOutcome CheckFieldRules(std::vector<FieldRowCheck>& rows, const FieldRuleContext& context,
                                 common::Prompter& prompter) {
  FieldRuleOutcome all;
  for (FieldRowCheck& row : rows) {
    const FieldRuleOutcome outcome = CheckFieldRule(row, context, prompter);
    // A failure sticks while the walk goes on, so one apply can show messages for several rows.
    all.ok = all.ok && outcome.ok;
    if (outcome.stop) {
      all.stop = true;
      break;
    }
  }
  return all;
}

bool CheckAuditField(qint16 auditField, const QStringList& types, bool& preIndexChecked, common::Prompter& prompter) {
  if (auditField < 0 || auditField >= types.size()) return true;  // None, Batch
  const QString title = QStringLiteral("Cannot save settings");
  if (types[auditField] != QLatin1String("List")) {
    prompter.Message(QStringLiteral("Audit fields must be of type 'List'"), title, common::MsgButtons::OK,
                     common::MsgIcon::Critical);
    return false;
  }
  if (preIndexChecked) {
    prompter.Message(QStringLiteral("Audit field cannot be used with Pre-Indexed batches.  Pre-Indexing will be turned "
                                    "off."),
                     title, common::MsgButtons::OK, common::MsgIcon::Critical);
    // The switch is cleared yet the check still fails, so a further apply with the box off gets
    // past this point.
    preIndexChecked = false;
    return false;
  }
  return true;
}

}  // namespace quillmark
