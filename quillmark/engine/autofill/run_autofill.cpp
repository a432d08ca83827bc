/*
 * Finds the records that match the key boxes and writes one of them into the Autofill boxes.
 * RunAutoFill checks the settings, resolves the names through the catalog, runs one query with
 * bound values, copies the rows as text and closes the connection; only then does it change a
 * box's text. With several matches the first is filled before the operator is asked, and
 * ChosenRecord turns the answer into the index of the record to fill.
 */
#include "quillmark/engine/autofill/run_autofill.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <cmath>
#include <limits>
#include <vector>

#include "common/qm_error.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/autofill/key_column.h"
#include "quillmark/engine/names/connection_string.h"

namespace quillmark {
namespace {

using platform::data::ColumnInfo;
using platform::data::Connection;
using platform::data::RecordSet;

const QString kAutofill = QStringLiteral("Autofill");

[[noreturn]] void RefuseSetting(const QString& detail) {
  const int number = common::kAutofillSettingInvalid;
  throw common::QmError(number, common::DescriptionOf(number) + QStringLiteral(": ") + detail);
}

// A key field setting that names a field of the job.
void RequireField(const QuillmarkState& qm, int field, const char* setting) {
  // A negative field fails here too, so a setting that may be None has to be handled before the
  // call.
  if (field >= 0 && field <= qm.MaxFieldIndex) return;
  RefuseSetting(QStringLiteral("%1 is %2, and the job has the fields 0 to %3")
                    .arg(QLatin1String(setting))
                    .arg(field)
                    .arg(qm.MaxFieldIndex));
}

// The type that KeyValue needs comes from the column list. If no entry there bears the resolved
// name, the result carries the name alone.
ColumnInfo CatalogColumn(Connection& db, const QString& table, const QString& column) {
  const QString resolved = db.ResolveColumn(table, column);
  for (const ColumnInfo& info : db.Columns(table))
    if (info.name == resolved) return info;
  return ColumnInfo{resolved};
}

// A value of the table as a box shows it.
QString CellText(const QVariant& value) {
  if (value.isNull()) return {};
  switch (value.typeId()) {
    case QMetaType::QDate: return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime: {
      const QDateTime t = value.toDateTime();
      // A date-time at exactly midnight is shown as a plain date, without a row of zeros.
      return t.time() == QTime(0, 0) ? t.date().toString(Qt::ISODate)
                                     : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::Double:
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 shows as 0.3, and the C locale
    // writes "." whatever the desktop uses.
    case QMetaType::Float: return QLocale::c().toString(value.toDouble(), 'g', 15);
    default: return value.toString();
  }
}

// A key condition of the statement, its value bound.
struct Condition {
  QString quotedColumn;
  QVariant value;
};

Condition KeyCondition(Connection& db, const QString& table, const KeyColumn& key, const QString& text,
                       const char* setting) {
  const ColumnInfo column = CatalogColumn(db, table, key.column);
  return Condition{db.Quote(column.name), KeyValue(key, text, column.sqlType, setting)};
}

struct FillField {
  int field;
  QString column;  // the catalog's spelling
};

using Record = std::vector<QString>;  // one text per FillField

// Record and fills run in parallel, entry i of one belonging to entry i of the other. An empty
// value is skipped and leaves its box as it was.
void Fill(QuillmarkState& qm, const std::vector<FillField>& fills, const Record& record) {
  for (size_t i = 0; i < fills.size(); ++i)
    if (!record[i].isEmpty()) qm.panel.box(fills[i].field).text = record[i];
}

// "1 - 1001,ACME,PARIS" CR "2 - 1001,ACME,LYON": each record's non-empty values.
QString ChoiceList(const QString& keyText, const std::vector<Record>& records) {
  QStringList lines;
  for (size_t r = 0; r < records.size(); ++r) {
    // The numbers start at 1, and ChosenRecord turns them back into an index from 0.
    QString line = QStringLiteral("%1 - %2").arg(r + 1).arg(keyText);
    for (const QString& value : records[r])
      if (!value.isEmpty()) line += ',' + value;
    lines << line;
  }
  return lines.join('\r');
}

}  // namespace

int ChosenRecord(const std::optional<QString>& answer, int records) {
  if (!answer) return 0;
  bool ok = false;
  double value = QLocale().toDouble(answer->trimmed(), &ok);
  if (!ok) value = QLocale::c().toDouble(answer->trimmed(), &ok);
  // "nan" can read as a number and would pass both range comparisons below, leaving the cast to
  // int without a defined result.
  if (!ok || !std::isfinite(value)) return 0;
  // The default rounding mode rounds halves to even, as the answer's
  // conversion to a 16-bit whole number does.
  const double whole = std::nearbyint(value);
  if (whole < std::numeric_limits<qint16>::min() || whole > std::numeric_limits<qint16>::max()) return 0;
  // The rounded number is compared here: of three records, 3.4 rounds to 3 and goes on, while 3.6
  // rounds to 4 and falls back to the first.
  if (whole >= records + 1) return 0;
  // One move for each whole number k >= 1 below the answer: 2 the second,
  // 2.5 the third. An answer that rounds into range but counts past the last
  // record (3.2 of three) would leave no record to read: it keeps the first.
  const int moves = value <= 1 ? 0 : int(std::ceil(value)) - 1;
  return moves < records ? moves : 0;
}

void RunAutoFill(QuillmarkState& qm) {
  const JobSettings& job = qm.job;
  if (job.AutofillSource.isEmpty() || job.AutofillKeyField < 0) return;
  RequireField(qm, job.AutofillKeyField, "AutofillKeyField");
  // The argument is a last index, not a count. With MaxFieldIndex 5, three boxes give 5 and eight
  // boxes give 7, so the panel grows where needed and loses no box.
  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  // Kept as a copy, because the choice list needs the key even if its box is itself an Autofill
  // field and is cleared below.
  const QString keyText = qm.panel.box(job.AutofillKeyField).text;
  if (keyText.isEmpty()) return;

  const KeyColumn key1 = SplitKeyColumn(job.AutofillKeyColumn);
  const KeyColumn key2 = SplitKeyColumn(job.AutofillKeyColumn2);
  RequireBindableClass(key1, "AutofillKeyColumn");
  // The second key counts only when its column is set: a field without a column is ignored, a
  // column without a field is refused.
  if (!key2.column.isEmpty()) {
    if (job.AutofillKeyField2 < 0)
      RefuseSetting(
          QStringLiteral("AutofillKeyColumn2 names the column %1 while AutofillKeyField2 is None").arg(key2.column));
    RequireField(qm, job.AutofillKeyField2, "AutofillKeyField2");
    RequireBindableClass(key2, "AutofillKeyColumn2");
  }

  // Every name is checked against the catalog before a box is touched.
  Connection db;
  db.Open(BuildConnectionString(qm, job.AutofillSource));
  const QString table = db.ResolveTable(job.AutofillTable);
  std::vector<Condition> conditions{KeyCondition(db, table, key1, keyText, "AutofillKeyColumn")};
  // An empty second key box does not end the look-up as an empty first one does. Its text goes to
  // KeyValue, which throws if the class is Numeric or Date.
  if (!key2.column.isEmpty())
    conditions.push_back(KeyCondition(db, table, key2, qm.panel.box(job.AutofillKeyField2).text, "AutofillKeyColumn2"));
  std::vector<FillField> fills;
  for (int field = 0; field <= qm.MaxFieldIndex && size_t(field) < qm.FieldDefs.size(); ++field) {
    const FieldRow& row = qm.FieldDefs[size_t(field)];
    // In an Autofill field the FieldTemplate cell names the look-up column that fills it.
    if (row[Field::FieldType] == kAutofill)
      fills.push_back(FillField{field, db.ResolveColumn(table, row[Field::FieldTemplate])});
  }

  // Names cannot be bound, so they go in quoted in the catalog's spelling. The values go in
  // through "?", which params must match in order.
  QString sql = QStringLiteral("SELECT * FROM ") + db.Quote(table) + QStringLiteral(" WHERE ");
  QVariantList params;
  for (size_t i = 0; i < conditions.size(); ++i) {
    if (i > 0) sql += QStringLiteral(" AND ");
    sql += conditions[i].quotedColumn + QStringLiteral(" = ?");
    params << conditions[i].value;
  }
  RecordSet rows;
  platform::data::RecordSetOptions options;
  options.readOnly = true;
  rows.Open(db, sql, params, options);
  // All rows are read before a box is cleared, so a failed read changes no text, and the
  // connection is closed before the prompt waits for the operator.
  std::vector<Record> records;
  for (; !rows.Eof(); rows.MoveNext()) {
    Record record;
    for (const FillField& fill : fills) record.push_back(CellText(rows.Value(fill.column)));
    records.push_back(record);
  }
  rows.Close();
  db.Close();

  // Cleared even when no record matched, so that values found for an earlier key do not stay.
  for (const FillField& fill : fills) qm.panel.box(fill.field).text.clear();
  if (!records.empty()) Fill(qm, fills, records.front());
  if (records.size() > 1) {
    const QString prompt =
        QStringLiteral("Please enter the number corresponding to the record that matches this file.\r\r") +
        ChoiceList(keyText, records);
    const auto answer = qm.services.prompter().Input(
        common::InputRequest{prompt, QStringLiteral("Multiple Matches Found"), QStringLiteral("1")});
    const int chosen = ChosenRecord(answer, int(records.size()));
    // Zero means the first record, a cancel or an unusable answer alike, and the first is already
    // in the boxes.
    if (chosen > 0) Fill(qm, fills, records[size_t(chosen)]);
  }
  // Also set when nothing matched; the early returns and exceptions above do not reach it.
  qm.form.AutofillDone = true;
}

}  // namespace quillmark
