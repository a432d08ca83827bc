/*
 * Turns the entered number of index fields into the highest field index and adapts what depends on
 * it: the zone entries, the scrolling of the rows and the lists that offer fields. Indexes count
 * from 0 while the labels users see count from 1, and the functions here convert between the two.
 * Nothing is remembered between calls; zone entries cut off by a smaller count go into a map the
 * caller owns.
 */
#include "quillmark/options/field_count.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace quillmark {

namespace {

// A decimal number, possibly with an exponent; too large a number still
// counts as one, so that it can be lowered to the largest count.
std::optional<double> CountNumber(const QString& text) {
  // The pattern decides what is a number, so words such as "inf" or "nan" are refused, while "5.",
  // ".5" and "1e1" pass.
  static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
  const QString trimmed = text.trimmed();
  if (!number.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = QLocale::c().toDouble(trimmed, &ok);
  if (ok) return value;
  return trimmed.startsWith(QLatin1Char('-')) ? -HUGE_VAL : HUGE_VAL;
}

}  // namespace

// Returns the highest index, one less than the count: "12.5" rounds to 12 and gives 11. Text that
// is no number yields no value and stays in the box; a count out of range is replaced in the box
// by the nearest limit.
std::optional<qint16> FieldCountStep(QString& boxText, common::Prompter& prompter) {
  const std::optional<double> number = CountNumber(boxText);
  if (!number) {
    prompter.Message(QStringLiteral("Maximum Index Fields must be numeric."), QStringLiteral("Field Validation Error"),
                     common::MsgButtons::OK, common::MsgIcon::Exclamation);
    return std::nullopt;
  }
  const double count = std::nearbyint(*number);  // the default rounding mode rounds half to even
  if (count < kMinFieldCount) {
    prompter.Message(QStringLiteral("Minimum of 5 index fields is required.  If you are using fewer than 5 fields, set "
                                    "type to 'Unusued' for extra fields."),
                     QStringLiteral("Minimum Maximum Exceeded"), common::MsgButtons::OK, common::MsgIcon::Information);
    boxText = QString::number(kMinFieldCount);
  } else if (count > kMaxFieldCount) {
    prompter.Message(QStringLiteral("Maximum of 99 index fields exceeded.  Setting to 99."),
                     QStringLiteral("Maximum Maximum Exceeded"), common::MsgButtons::OK, common::MsgIcon::Information);
    boxText = QString::number(kMaxFieldCount);
  }
  // Clamping comes before the conversion because the count may be infinite here, and converting
  // that to an integer is undefined.
  const double kept = std::clamp(count, double{kMinFieldCount}, double{kMaxFieldCount});
  return static_cast<qint16>(kept - 1);
}

// A new entry is filled with "0" and "False" texts, so IsEmptyZoneEntry does not take it for an
// empty one.
ZoneEntry NewZoneEntry() {
  const QString zero = QStringLiteral("0");
  const QString no = QStringLiteral("False");
  return ZoneEntry{zero, zero, zero, zero, no, QString(), zero, zero, no, no, no};
}

bool IsEmptyZoneEntry(const ZoneEntry& entry) {
  return std::all_of(entry.begin(), entry.end(), [](const QString& value) { return value.isEmpty(); });
}

// Going from maximum index 9 to 4 sets entries 5 to 9 aside. Going on to 6 brings back 5 and 6 and
// leaves 7 to 9 waiting. An index never set aside gets a new entry.
void ResizeZoneBuffer(ZoneBuffer& buffer, qint16 maxFieldIndex, std::map<int, ZoneEntry>& keptAside) {
  const int size = std::max(0, maxFieldIndex + 1);
  // The surplus has to be saved before the resize, which destroys it.
  for (int i = size; i < static_cast<int>(buffer.size()); ++i) keptAside[i] = buffer[i];
  const int oldSize = static_cast<int>(buffer.size());
  buffer.resize(size);
  for (int i = oldSize; i < size; ++i) {
    const auto kept = keptAside.find(i);
    buffer[i] = kept != keptAside.end() ? kept->second : NewZoneEntry();
    // A restored entry leaves the map, so an outdated copy cannot linger beside the one being
    // edited.
    if (kept != keptAside.end()) keptAside.erase(kept);
  }
}

// Up to index 4 there is nothing to scroll; index 5 gives 2 and index 9 gives 6.
int RowScrollMaximum(qint16 maxFieldIndex) {
  return maxFieldIndex > 4 ? maxFieldIndex - 3 : 0;
}

// Tops of 0 and 1200 with 5 rows give a step of 240. Without rows the step is 0, which avoids a
// division by zero.
int RowScrollStep(int firstTop, int lastTop, int createdRows) {
  if (createdRows <= 0) return 0;
  return static_cast<int>(std::nearbyint(static_cast<double>(lastTop - firstTop) / createdRows));
}

// Scrolling down moves the rows up: from top 0 with step 240, value 2 puts the first row at -480.
int RowScrollTarget(int firstRowTop, int step, int value) {
  return firstRowTop - step * value;
}

// Accepts both label forms: "Field 3" and "3 Name" give 2. "Batch" is the index just past the last
// field, and other text without a blank, such as "None", gives -1.
qint16 GetField(const QString& label, qint16 maxFieldIndex) {
  if (label == QLatin1String("Batch")) return static_cast<qint16>(maxFieldIndex + 1);
  const qsizetype blank = label.indexOf(QLatin1Char(' '));
  if (blank < 0) return -1;
  const QString number = label.left(5) == QLatin1String("Field") ? label.mid(blank + 1) : label.left(blank);
  return static_cast<qint16>(ToInt16(number) - 1);
}

FieldList DefaultFieldList(const QStringList& types, qint16 keep) {
  FieldList list;
  for (int i = 0; i < types.size(); ++i) {
    const QString& type = types[i];
    if (type == QLatin1String("Filename") || type == QLatin1String("Fixed") || type == QLatin1String("Unused"))
      continue;
    // Skipped types make list positions differ from field indexes: for Text, Fixed, List and keep
    // 2, the entries are "Field 1" and "Field 3", and position 1 is selected.
    if (i == keep) list.selected = static_cast<int>(list.entries.size());
    list.entries << QStringLiteral("Field %1").arg(i + 1);
  }
  if (list.selected < 0) {
    list.entries << QStringLiteral("Field 1");
    list.selected = 0;
  }
  return list;
}

FieldList AuditFieldList(const QStringList& types, const QString& keepText) {
  FieldList list;
  list.entries << QStringLiteral("None") << QStringLiteral("Batch");
  for (int i = 0; i < types.size(); ++i)
    if (types[i] == QLatin1String("List")) list.entries << QStringLiteral("Field %1").arg(i + 1);
  // A text no longer in the list is found at -1, which is raised to 0 and so selects "None".
  list.selected = std::max(0, static_cast<int>(list.entries.indexOf(keepText)));
  return list;
}

// The reverse of GetField for the same maximum: with 9, index 10 is "Batch" and index 2 is "Field
// 3".
QString AuditFieldLabel(qint16 auditField, qint16 maxFieldIndex) {
  if (auditField < 0) return QStringLiteral("None");
  if (auditField == maxFieldIndex + 1) return QStringLiteral("Batch");
  return QStringLiteral("Field %1").arg(auditField + 1);
}

}  // namespace quillmark
