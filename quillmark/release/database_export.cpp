#include "quillmark/release/database_export.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/data/column_types.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "platform/system/shell_open.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/names/connection_string.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/index_log.h"
#include "quillmark/release/text_output.h"

namespace quillmark {
namespace {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;
using platform::data::ColumnInfo;
using platform::data::ColumnValue;
using platform::data::TypeClass;

QStringList& RowOf(QuillmarkState& qm, qint32 i) {
  IndexRow& row = qm.batch.IndexValues.value().at(size_t(i));
  if (!row) row.emplace();
  return *row;
}

QString FieldColumn(const QuillmarkState& qm, qint16 field) {
  return qm.FieldDefs.at(size_t(field))[Field::FieldDbColumn];
}

// The document's text beside it, for the full-text column: the file the
// release's text step wrote there, or the operator's text it kept where the
// batch's unreleased files go when that name was refused, else one that
// passes the text output's rule (ReadDocumentText); nothing when there is
// none or it may not be read. A name the release may not write in place
// (RefusedTextName: a link, a pipe, a folder, a second link, a file the
// user may not open, another account's file the user may not write, a file
// every account may write) holds no text of the document's and is never
// read. Where no text of this release's is had instead, only that column
// is left out: the row is stored without it (a matched row keeps the text
// it had), and the refusal is named in a box and in the run's losses.
std::optional<QString> DocumentText(QuillmarkState& qm, const ReleaseJournal* journal, const QString& document,
                                    const QString& imagePath) {
  const DocumentTextRead read = ReadDocumentText(qm, journal, qm.Held(document));
  if (read.bytes) return common::DecodeText(*read.bytes);
  if (!read.refused) return std::nullopt;
  const QString text = qm.AsNamed(read.path);
  const std::optional<common::QmError>& refused = read.refused;
  const QString reason = QStringLiteral("%1 - %2").arg(refused->number()).arg(refused->description());
  qm.services.prompter().Message(
      qm.AsNamed(QStringLiteral("%1\nThe database row of %2 is written without its full text: %3 is not read.")
                     .arg(reason, imagePath, text)),
      QStringLiteral("Database Export"), MsgButtons::OK, MsgIcon::Exclamation);
  qm.ReportLoss(QStringLiteral("the full text of %1 was not stored in its database row: %2 is not read (%3)")
                    .arg(imagePath, text, reason));
  return std::nullopt;
}

// The columns of the row in the order the job gives them.
std::vector<ColumnValue> RowValues(QuillmarkState& qm, qint32 i, const QString& imagePath,
                                   const ReleaseJournal* journal) {
  const JobSettings& job = qm.job;
  const QString document = qm.AsNamed(qm.batch.CurrentFile);
  std::vector<ColumnValue> values;
  if (!job.DbRevisionColumn.isEmpty() && job.DbRevisionLevel >= 0)
    values.push_back({job.DbRevisionColumn, QString::number(job.DbRevisionLevel)});
  if (!job.DbBatchIdColumn.isEmpty()) values.push_back({job.DbBatchIdColumn, GetBatchName(qm, kBatchId)});
  if (!job.DbFullTextColumn.isEmpty() && job.OcrEnabled) {
    if (const std::optional<QString> text = DocumentText(qm, journal, document, imagePath))
      values.push_back({job.DbFullTextColumn, *text});
  }
  if (!job.DbPageCountColumn.isEmpty())
    values.push_back({job.DbPageCountColumn, QString::number(GetExportPages(qm, document))});
  const QStringList row = RowOf(qm, i);
  for (qint16 f = 0; f <= qm.MaxFieldIndex && size_t(f) < qm.FieldDefs.size(); ++f) {
    if (qm.FieldDefs[size_t(f)][Field::FieldType] == QStringLiteral("Unused")) continue;
    const QString column = FieldColumn(qm, f);
    const QString value = row.value(f);
    if (!column.isEmpty() && !value.isEmpty()) values.push_back({column, value});
  }
  values.push_back({job.DbImageColumn, imagePath});
  return values;
}

enum class Matched { Stored, Skipped, AskedAgain };

// No row holds the key value: the operator may name another one.
Matched Skip(QuillmarkState& qm, const QString& text) {
  qm.services.prompter().Message(text, QStringLiteral("No Matching Record"));
  qm.ReportLoss(text);
  return Matched::Skipped;
}

Matched AskForKey(QuillmarkState& qm, qint32 i, const QString& key) {
  const QString document = qm.AsNamed(qm.batch.CurrentFile);
  const QString skipped = QStringLiteral("No database record matches %1; the record of %2 was not written.");
  if (qm.batch.AutomaticProcessing) return Skip(qm, skipped.arg(key, document));
  platform::system::ShellOpen(document);
  const std::optional<QString> answer = qm.services.prompter().Input(
      {QStringLiteral("No matching records found for value %1.  Please enter a value that matches a record in the "
                      "database.\nCurrent file is: %2")
           .arg(key, document),
       QStringLiteral("No Matching Record"), key});
  if (!answer || answer->isEmpty()) return Skip(qm, skipped.arg(key, document));
  RowOf(qm, i)[qm.job.AutofillKeyField] = *answer;
  return Matched::AskedAgain;
}

Matched MatchAndUpdate(QuillmarkState& qm, platform::data::Connection& connection, const QString& table, qint32 i,
                       const QString& imagePath, const ReleaseJournal* journal) {
  const qint16 keyField = qm.job.AutofillKeyField;
  if (keyField < 0 || size_t(keyField) >= qm.FieldDefs.size()) {
    throw common::QmError(common::kSubscriptOutOfRange, common::DescriptionOf(common::kSubscriptOutOfRange), {},
                          QStringLiteral("the job names no key field for the Match mode"));
  }
  while (RowOf(qm, i).size() <= keyField) RowOf(qm, i) << QString();
  const QString key = RowOf(qm, i).at(keyField);
  platform::data::RecordSet records;
  records.Open(connection,
               QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                   .arg(connection.Quote(table), connection.QuotedColumn(table, FieldColumn(qm, keyField))),
               {key}, platform::data::RecordSetOptions{100, false});
  if (records.Bof() && records.Eof()) return AskForKey(qm, i, key);
  records.MoveFirst();
  for (const ColumnValue& value : RowValues(qm, i, imagePath, journal))
    records.SetValue(connection.ResolveColumn(table, value.column), value.value);
  records.Update();
  records.Close();
  return Matched::Stored;
}

// Whether a row read back holds a value written: Unsure when the table keeps
// it in a form this cannot compare, so that only a row that surely differs
// is told apart.
enum class Alike { Same, Differs, Unsure };

// Values longer than this are kept in the journal by their digest (a
// document's full text).
constexpr qsizetype kKeptWhole = 256;

// A fixed-width text column pads what it is given with blanks.
QString WithoutTrailingBlanks(QString text) {
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return text;
}

QString DigestOf(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(WithoutTrailingBlanks(text).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QJsonArray RowRecord(const std::vector<ColumnValue>& values) {
  QJsonArray row;
  for (const ColumnValue& value : values) {
    const QString text = value.value.toString();
    QJsonObject o{{QStringLiteral("column"), value.column}};
    if (text.size() > kKeptWhole)
      o[QStringLiteral("sha256")] = DigestOf(text);
    else
      o[QStringLiteral("value")] = text;
    row.append(o);
  }
  return row;
}

// The digits after the point a number's text shows; all a double holds for
// a text in exponent form.
int DecimalsOf(const QString& number) {
  if (number.contains(QLatin1Char('e'), Qt::CaseInsensitive)) return 15;
  const qsizetype point = number.indexOf(QLatin1Char('.'));
  return point < 0 ? 0 : int(number.size() - point - 1);
}

// A number column may round what it was given to the places it keeps.
Alike CompareNumbers(const QVariant& read, const QString& written) {
  const QLocale c = QLocale::c();
  bool writtenOk = false;
  const double a = c.toDouble(written.trimmed(), &writtenOk);
  bool readOk = false;
  double b = 0;
  QString readText;
  if (read.typeId() == QMetaType::QString) {
    readText = read.toString().trimmed();
    b = c.toDouble(readText, &readOk);
  } else {
    b = read.toDouble(&readOk);
    readText = c.toString(b, 'g', 15);
  }
  if (!writtenOk || !readOk) return Alike::Unsure;
  if (std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)})) return Alike::Same;
  const int kept = DecimalsOf(readText);
  if (kept < DecimalsOf(written.trimmed()) && std::abs(a - b) <= 0.5 * std::pow(10.0, -kept) * (1 + 1e-9))
    return Alike::Same;
  return Alike::Differs;
}

Alike CompareDates(const QVariant& read, const QString& written, int sqlType) {
  const QVariant asColumn = platform::data::CoerceToColumn(written, sqlType);
  if (asColumn.typeId() == QMetaType::QDate) {
    const QDate date = read.toDate();
    if (!date.isValid()) return Alike::Unsure;
    return date == asColumn.toDate() ? Alike::Same : Alike::Differs;
  }
  if (asColumn.typeId() == QMetaType::QDateTime) {
    const QDateTime time = read.toDateTime();
    if (!time.isValid()) return Alike::Unsure;
    const QString form = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return time.toString(form) == asColumn.toDateTime().toString(form) ? Alike::Same : Alike::Differs;
  }
  // Text the database reads as a date in a form of its own.
  return Alike::Unsure;
}

Alike Compare(const QVariant& read, const QJsonObject& written, const ColumnInfo& column) {
  // Only a value that is not empty is written.
  if (read.isNull()) return Alike::Differs;
  if (written.contains(QStringLiteral("sha256")))
    return DigestOf(read.toString()) == written.value(QStringLiteral("sha256")).toString() ? Alike::Same
                                                                                           : Alike::Differs;
  const QString text = written.value(QStringLiteral("value")).toString();
  switch (column.typeClass) {
    case TypeClass::String:
      return WithoutTrailingBlanks(read.toString()) == WithoutTrailingBlanks(text) ? Alike::Same : Alike::Differs;
    case TypeClass::Numeric: return CompareNumbers(read, text);
    case TypeClass::Date: return CompareDates(read, text, column.sqlType);
    case TypeClass::Unsupported: break;
  }
  return Alike::Unsure;
}

struct RowsLike {
  qint64 same = 0;
  qint64 unsure = 0;
};

// The rows of the document's path and the batch's ID that hold every value
// of `row`, and those that may; none when they cannot be read.
std::optional<RowsLike> CountRowsLike(QuillmarkState& qm, const QString& imagePath, const QString& batchId,
                                      const QJsonArray& row) {
  const JobSettings& job = qm.job;
  try {
    platform::data::Connection connection;
    connection.Open(BuildConnectionString(qm, job.DbSource));
    const QString table = connection.ResolveTable(job.DbTable);
    const std::vector<ColumnInfo> columns = connection.Columns(table);
    platform::data::RecordSet records;
    records.Open(connection,
                 QStringLiteral("SELECT * FROM %1 WHERE %2 = ? AND %3 = ?")
                     .arg(connection.Quote(table), connection.QuotedColumn(table, job.DbImageColumn),
                          connection.QuotedColumn(table, job.DbBatchIdColumn)),
                 {imagePath, batchId}, platform::data::RecordSetOptions{0, true});
    // Each written column's place among the rows' columns, and its type.
    const QStringList names = records.ColumnNames();
    std::vector<std::pair<int, ColumnInfo>> places;
    for (const QJsonValue& value : row) {
      const QString name = connection.ResolveColumn(table, value.toObject().value(QStringLiteral("column")).toString());
      int at = -1;
      for (int n = 0; n < names.size() && at < 0; ++n)
        if (names[n].compare(name, Qt::CaseInsensitive) == 0) at = n;
      const auto info = std::find_if(columns.begin(), columns.end(), [&name](const ColumnInfo& c) {
        return c.name.compare(name, Qt::CaseInsensitive) == 0;
      });
      if (at < 0 || info == columns.end()) return std::nullopt;
      places.emplace_back(at, *info);
    }
    RowsLike count;
    for (; !records.Eof(); records.MoveNext()) {
      Alike alike = Alike::Same;
      for (size_t v = 0; v < places.size() && alike != Alike::Differs; ++v) {
        const Alike one = Compare(records.Value(places[v].first), row[qsizetype(v)].toObject(), places[v].second);
        if (one != Alike::Same) alike = one;
      }
      if (alike == Alike::Same) ++count.same;
      if (alike == Alike::Unsure) ++count.unsure;
    }
    records.Close();
    return count;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

const QString kCounted = QStringLiteral("counted");
const QString kImage = QStringLiteral("image");
const QString kBatch = QStringLiteral("batch");
const QString kRow = QStringLiteral("row");
const QString kSame = QStringLiteral("rowsLike");
const QString kUnsure = QStringLiteral("rowsMaybeLike");

}  // namespace

PlannedInsert PlanInsert(QuillmarkState& qm, qint32 i, const QString& finalFile, const ReleaseJournal* journal) {
  const JobSettings& job = qm.job;
  PlannedInsert plan;
  plan.record = {{kCounted, false}};
  if (job.DbSource.isEmpty() || job.DbTable.isEmpty() || job.DbImageColumn.isEmpty()) return plan;
  const QString imagePath = ReleasedDocumentName(qm, qm.AsNamed(qm.batch.CurrentFile), finalFile);
  plan.values = RowValues(qm, i, imagePath, journal);
  // Without the batch's ID the rows of every batch of the document would
  // count; a batch on a second of its own clock keeps the rule that its
  // resumed insert is written again and named.
  if (job.DbBatchIdColumn.isEmpty() || qm.batch.BatchSecondUnclaimed) return plan;
  const QString batchId = GetBatchName(qm, kBatchId);
  const QJsonArray row = RowRecord(plan.values);
  const std::optional<RowsLike> before = CountRowsLike(qm, imagePath, batchId, row);
  if (!before) return plan;
  plan.record = {{kImage, imagePath},
                 {kBatch, batchId},
                 {kRow, row},
                 {kSame, double(before->same)},
                 {kUnsure, double(before->unsure)}};
  return plan;
}

std::optional<bool> PlannedInsertWentIn(QuillmarkState& qm, const QJsonObject& record, const QString& finalFile) {
  if (!record.contains(kSame)) {
    if (record.contains(kCounted)) return std::nullopt;
    return BatchRowExists(qm, finalFile);
  }
  const std::optional<RowsLike> now = CountRowsLike(qm, record.value(kImage).toString(),
                                                    record.value(kBatch).toString(), record.value(kRow).toArray());
  if (!now) return std::nullopt;
  const auto same = qint64(record.value(kSame).toDouble());
  const auto unsure = qint64(record.value(kUnsure).toDouble());
  if (now->same + now->unsure <= same + unsure) return false;
  // Another station that wrote rows just like this one may have written
  // one more: the one that came cannot be told for this one then.
  if (same == 0 && now->same == 1 && now->unsure == unsure) return true;
  return std::nullopt;
}

std::optional<bool> BatchRowExists(QuillmarkState& qm, const QString& finalFile) {
  const JobSettings& job = qm.job;
  if (job.DbSource.isEmpty() || job.DbTable.isEmpty() || job.DbImageColumn.isEmpty() || job.DbBatchIdColumn.isEmpty())
    return std::nullopt;
  // A second of the batch's own clock may be another station's too: a row
  // with its ID may be that station's.
  if (qm.batch.BatchSecondUnclaimed) return std::nullopt;
  try {
    platform::data::Connection connection;
    connection.Open(BuildConnectionString(qm, job.DbSource));
    const QString table = connection.ResolveTable(job.DbTable);
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND %3 = ?")
                            .arg(connection.Quote(table), connection.QuotedColumn(table, job.DbImageColumn),
                                 connection.QuotedColumn(table, job.DbBatchIdColumn));
    platform::data::RecordSet records;
    records.Open(connection, sql,
                 {ReleasedDocumentName(qm, qm.AsNamed(qm.batch.CurrentFile), finalFile), GetBatchName(qm, kBatchId)});
    const qint64 count = records.Eof() ? 0 : records.Value(0).toLongLong();
    records.Close();
    return count > 0;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void ExportToDatabase(QuillmarkState& qm, qint32 i, const QString& finalFile, const PlannedInsert* planned,
                      const ReleaseJournal* journal) {
  const JobSettings& job = qm.job;
  const QString imagePath = ReleasedDocumentName(qm, qm.AsNamed(qm.batch.CurrentFile), finalFile);
  if (job.DbSource.isEmpty() || job.DbTable.isEmpty() || job.DbImageColumn.isEmpty()) return;
  for (;;) {
    try {
      platform::data::Connection connection;
      connection.Open(BuildConnectionString(qm, job.DbSource));
      const QString table = connection.ResolveTable(job.DbTable);
      if (job.DbMode == QStringLiteral("Match")) {
        while (MatchAndUpdate(qm, connection, table, i, imagePath, journal) == Matched::AskedAgain) {
        }
      } else {
        connection.Insert(table, planned ? planned->values : RowValues(qm, i, imagePath, journal));
      }
      return;
    } catch (const std::exception& e) {
      const common::QmError error = ToQmError(e);
      QString description = error.description();
      if (!error.detail().isEmpty()) description += QStringLiteral(" (") + error.detail() + ')';
      if (qm.services.prompter().Message(QStringLiteral("%1 - %2\nPlease check database connection and retry.")
                                             .arg(error.number())
                                             .arg(description),
                                         QStringLiteral("Database Export Error"), MsgButtons::RetryCancel,
                                         MsgIcon::Critical) != MsgResult::Retry) {
        qm.ReportLoss(QStringLiteral("the database row of %1 was not written: %2 - %3")
                          .arg(imagePath)
                          .arg(error.number())
                          .arg(description));
        return;
      }
    }
  }
}

}  // namespace quillmark
