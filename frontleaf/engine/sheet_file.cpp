/*
 * Turns a sheet into the lines of a cover sheet file and back. Writing goes from SaveFile through
 * SheetFileText to FieldLine, which escapes the texts so that a comma in a line only parts fields;
 * reading splits each line at its commas first and unescapes the texts afterwards. The order of
 * the fields in FieldLine and the positions used in ReadSheetFile must match. The read helpers
 * throw QmError on a bad field, and OpenFile turns that into a message and an empty result.
 */
#include "frontleaf/engine/sheet_file.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

#include "common/qm_error.h"
#include "common/text_file.h"

namespace frontleaf {
namespace {

const QString kComma = QStringLiteral("%@$");

// A line break inside a text would split the record: it is written as a blank.
QString OneLine(const QString& text) {
  QString line = text;
  // The two characters are replaced one by one, so CR LF becomes two blanks, and reading does not
  // bring the break back.
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line;
}

QString Escaped(const QString& text) {
  return OneLine(text).replace(QLatin1Char(','), kComma);
}

QString Unescaped(const QString& field) {
  QString text = field;
  return text.replace(kComma, QStringLiteral(","));
}

QString Flag(bool value) {
  return value ? QStringLiteral("1") : QStringLiteral("0");
}

[[noreturn]] void Fail(int number) {
  throw common::QmError(number, common::DescriptionOf(number));
}

// A whole number as the file's readers take it: blanks around it allowed,
// a fraction rounded to the nearest (half to even), 16 bits.
int ReadInteger(const QString& field) {
  bool ok = false;
  const double number = field.trimmed().toDouble(&ok);
  if (!ok || field.trimmed().isEmpty()) Fail(common::kTypeMismatch);
  // Rounding comes before the range test: 2.5 gives 2, 3.5 gives 4, 32767.4 passes as 32767, and
  // 32767.5 becomes 32768 and overflows.
  const double rounded = std::nearbyint(number);
  if (rounded < std::numeric_limits<qint16>::min() || rounded > std::numeric_limits<qint16>::max())
    Fail(common::kOverflow);
  return static_cast<int>(rounded);
}

// "True" or "False" in any case, or a number: 0 false, any other true.
bool ReadBoolean(const QString& field) {
  const QString text = field.trimmed();
  if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (!ok || text.isEmpty()) Fail(common::kTypeMismatch);
  return number != 0;
}

// A bar code line has the display name as a seventh field, whatever the
// node's type: the list decides which line it is.
QString FieldLine(const fieldInfo& node, bool barCode) {
  // A label of type 1 named City with the value "Bonn, Rhein", no extra information, Cursor 1 and
  // no Cycle gives 1,City,Bonn%@$ Rhein,,1,0.
  QStringList fields{QString::number(node.FieldType), Escaped(node.Name),           Escaped(node.value),
                     Escaped(node.ExtraInfo),         QString::number(node.Cursor), Flag(node.Cycle)};
  if (barCode) fields << Flag(node.DisplayName);
  return fields.join(QLatin1Char(','));
}

}  // namespace

bool HoldsPassword(const QString& text) {
  // The key must open the text or follow a semicolon: "DSN=a;pwd = b" matches, "MyPWD=b" does not.
  static const QRegularExpression password(QStringLiteral("(^|;)\\s*(PWD|Password)\\s*="),
                                           QRegularExpression::CaseInsensitiveOption);
  return password.match(text).hasMatch();
}

QString SheetFileText(int mode, const QString& title, const csData& sheet) {
  // The title keeps its commas, since its line is read whole and not split.
  QStringList lines{QString::number(mode), OneLine(title)};
  for (const auto& node : sheet.FillIns()) lines << FieldLine(*node, false);
  for (const auto& node : sheet.BarCodes()) lines << FieldLine(*node, true);
  return common::JoinLines(lines);
}

void SaveFile(const QString& fileName, int mode, const QString& title, const csData& sheet) {
  bool secret = false;
  for (const auto* list : {&sheet.FillIns(), &sheet.BarCodes()}) {
    for (const auto& node : *list) secret = secret || HoldsPassword(node->ExtraInfo);
  }
  common::WriteTextFile(fileName, SheetFileText(mode, title, sheet),
                        secret ? common::FileAccess::OwnerOnly : common::FileAccess::Shared);
}

StoredSheet ReadSheetFile(const QString& fileName, common::Prompter& prompter) {
  const QStringList lines = common::ReadTextLines(fileName);
  if (lines.size() < 2) Fail(common::kInputPastEndOfFile);
  StoredSheet stored{ReadInteger(lines[0]) == 0 ? 0 : 1, lines[1], csData(prompter)};
  csData& sheet = stored.sheet;
  for (qsizetype i = 2; i < lines.size(); ++i) {
    const QStringList fields = lines[i].split(QLatin1Char(','));
    // The type is read before the fields are counted, so an empty line fails as a type mismatch
    // and a short one with a valid type as a subscript out of range.
    const int type = ReadInteger(fields[0]);
    if (fields.size() < 6) Fail(common::kSubscriptOutOfRange);
    const QString name = Unescaped(fields[1]);
    const QString value = Unescaped(fields[2]);
    const QString extra = Unescaped(fields[3]);
    const int cursor = ReadInteger(fields[4]);
    const bool cycle = ReadBoolean(fields[5]);
    if (type < kFirstBarCodeKind) {
      // Inserting after the last node appends: an empty list gives Index -1, the front, and a list
      // of three gives 2.
      sheet.InsertFieldInfo(sheet.CountFillIns() - 1, type, name, value, extra, cursor, cycle);
    } else {
      // With any number of fields but seven, the display name is off and no error is raised.
      const bool displayName = fields.size() == 7 && ReadBoolean(fields[6]);
      sheet.InsertBarCodeInfo(sheet.CountBarCodes() - 1, type, name, value, extra, cursor, cycle, displayName);
    }
  }
  return stored;
}

std::optional<StoredSheet> OpenFile(const QString& fileName, common::Prompter& prompter) {
  try {
    // Only QmError becomes a message; any other exception passes on to the caller.
    return ReadSheetFile(fileName, prompter);
  } catch (const common::QmError& e) {
    prompter.Message(QStringLiteral("There was an error loading your cover sheet:  The file may be invalid or "
                                    "corrupt.\r\n\r\nAdditional Information: ") +
                         e.description() + QStringLiteral(" (Run-time Error No.") + QString::number(e.number()) +
                         QLatin1Char(')'),
                     QString(), common::MsgButtons::OK);
    return std::nullopt;
  }
}

}  // namespace frontleaf
