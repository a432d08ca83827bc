#include "quillmark/release/database_export.h"

#include <QFileInfo>
#include <optional>
#include <vector>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "platform/system/shell_open.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/names/connection_string.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/index_log.h"

namespace quillmark {
namespace {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;
using platform::data::ColumnValue;

QStringList& RowOf(QuillmarkState& qm, qint32 i) {
  IndexRow& row = qm.batch.IndexValues.value().at(size_t(i));
  if (!row) row.emplace();
  return *row;
}

QString FieldColumn(const QuillmarkState& qm, qint16 field) {
  return qm.FieldDefs.at(size_t(field))[Field::FieldDbColumn];
}

// The columns of the row in the order the job gives them.
std::vector<ColumnValue> RowValues(QuillmarkState& qm, qint32 i, const QString& imagePath) {
  const JobSettings& job = qm.job;
  const QString document = qm.batch.CurrentFile;
  std::vector<ColumnValue> values;
  if (!job.DbRevisionColumn.isEmpty() && job.DbRevisionLevel >= 0)
    values.push_back({job.DbRevisionColumn, QString::number(job.DbRevisionLevel)});
  if (!job.DbBatchIdColumn.isEmpty()) values.push_back({job.DbBatchIdColumn, GetBatchName(qm, kBatchId)});
  if (!job.DbFullTextColumn.isEmpty() && job.OcrEnabled) {
    const QString text = common::FindPathNoCase(ChangeExtension(document, QStringLiteral("TXT")));
    if (QFileInfo::exists(text)) values.push_back({job.DbFullTextColumn, common::ReadTextFile(text)});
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
  const QString document = qm.batch.CurrentFile;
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
                       const QString& imagePath) {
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
  for (const ColumnValue& value : RowValues(qm, i, imagePath))
    records.SetValue(connection.ResolveColumn(table, value.column), value.value);
  records.Update();
  records.Close();
  return Matched::Stored;
}

}  // namespace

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
                 {ReleasedDocumentName(qm, qm.batch.CurrentFile, finalFile), GetBatchName(qm, kBatchId)});
    const qint64 count = records.Eof() ? 0 : records.Value(0).toLongLong();
    records.Close();
    return count > 0;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void ExportToDatabase(QuillmarkState& qm, qint32 i, const QString& finalFile) {
  const JobSettings& job = qm.job;
  const QString imagePath = ReleasedDocumentName(qm, qm.batch.CurrentFile, finalFile);
  if (job.DbSource.isEmpty() || job.DbTable.isEmpty() || job.DbImageColumn.isEmpty()) return;
  for (;;) {
    try {
      platform::data::Connection connection;
      connection.Open(BuildConnectionString(qm, job.DbSource));
      const QString table = connection.ResolveTable(job.DbTable);
      if (job.DbMode == QStringLiteral("Match")) {
        while (MatchAndUpdate(qm, connection, table, i, imagePath) == Matched::AskedAgain) {
        }
      } else {
        connection.Insert(table, RowValues(qm, i, imagePath));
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
