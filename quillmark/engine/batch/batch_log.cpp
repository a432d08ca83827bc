#include "quillmark/engine/batch/batch_log.h"

#include <QDir>
#include <QFileInfo>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/data/connection.h"
#include "quillmark/engine/batch/batch_second.h"
#include "quillmark/engine/batch/csv_line.h"
#include "quillmark/engine/batch/database.h"
#include "quillmark/engine/batch/log_folder_lock.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {
namespace {

using platform::data::ColumnValue;
using platform::data::Connection;
using platform::data::DbError;

const QString kDefaultUser = QStringLiteral("Default");

// The user a batch is logged under: the login, or "Default" without one. The
// start row and its completion both use it, so the row is always found.
QString BatchUser(const QuillmarkState& qm) {
  return qm.batch.LoginUserId.isEmpty() ? kDefaultUser : qm.batch.LoginUserId;
}

bool HasRevisionColumn(const QuillmarkState& qm) {
  return !qm.job.DbRevisionColumn.isEmpty();
}

// The revision the start row carries: the job's level + 1, as text.
QString StartRevision(const QuillmarkState& qm) {
  return QString::number(qint32(qm.job.DbRevisionLevel) + 1);
}

// Times are kept to the second, as the log and the table show them.
QDateTime ToSecond(const QDateTime& time) {
  return QDateTime(time.date(), QTime(time.time().hour(), time.time().minute(), time.time().second()));
}

TrackingRowKey CurrentKey(const QuillmarkState& qm) {
  TrackingRowKey key;
  key.batchId = qm.batch.CurrentBatchId;
  key.user = BatchUser(qm);
  key.start = ToSecond(qm.batch.BatchStartTime);
  if (HasRevisionColumn(qm)) key.revision = StartRevision(qm);
  return key;
}

std::vector<ColumnValue> KeyConditions(const TrackingRowKey& key) {
  std::vector<ColumnValue> where{{QStringLiteral("Username"), key.user},
                                 {QStringLiteral("BatchID"), key.batchId},
                                 {QStringLiteral("BatchStart"), key.start}};
  if (key.revision) where.push_back({QStringLiteral("Revision"), *key.revision});
  return where;
}

// Runs `step`; returns false when the user cancels after a failure. Retry
// runs the failed step again.
bool RunStep(QuillmarkState& qm, const std::function<void()>& step) {
  for (;;) {
    try {
      step();
      return true;
    } catch (const std::exception& e) {
      const common::QmError error = ToQmError(e);
      const auto answer = qm.services.prompter().Message(
          QStringLiteral("%1 - %2\nPlease check log file path and/or database connection and retry.")
              .arg(error.number())
              .arg(error.description()),
          QStringLiteral("Log File Error"), common::MsgButtons::RetryCancel, common::MsgIcon::Critical);
      if (answer != common::MsgResult::Retry) return false;
    }
  }
}

// Whether the batch log already holds a line whose last field is `id` (a
// batch ID is the batch's own among the stations of a log folder).
// `start`, where given, is the line's beginning up to its end time (user
// and start): a second not claimed in the log folder may be another
// station's too, so its ID alone does not make a line this batch's.
bool HasLineOf(const QString& logPath, const QString& id, const QString& start = {}) {
  // The log folder is every station's: its log is read through the one way
  // in, a link or pipe put there named, never followed or waited on.
  for (QString line : common::SplitLines(common::DecodeText(common::ReadSharedFile(logPath)))) {
    line = line.trimmed();
    const QString last = line.section(QLatin1Char(','), -1);
    if ((last == id || last == QLatin1Char('"') + id + QLatin1Char('"')) && line.startsWith(start)) return true;
  }
  return false;
}

}  // namespace

QString BatchLogTimeText(const QDateTime& time) {
  return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

float BatchElapsedMinutes(const QDateTime& start, const QDateTime& end) {
  const QTime t1 = start.time();
  const QTime t2 = end.time();
  const int h2 = t2.hour() < t1.hour() ? t2.hour() + 24 : t2.hour();
  const qint16 whole = static_cast<qint16>((h2 - t1.hour()) * 60 + (t2.minute() - t1.minute()));
  return static_cast<float>(whole + (t2.second() - t1.second()) / 60.0);
}

QString BatchMinutesText(float minutes) {
  return QString::number(static_cast<double>(minutes), 'f', 2);
}

void WriteDBBatchStart(QuillmarkState& qm) {
  if (qm.job.DbBatchLogTable.isEmpty()) return;
  Connection db;
  OpenDataSource(qm, db, qm.job.DbSource);
  for (;;) {
    const TrackingRowKey key = CurrentKey(qm);
    std::vector<ColumnValue> values{{QStringLiteral("BatchID"), key.batchId},
                                    {QStringLiteral("Username"), key.user},
                                    {QStringLiteral("BatchStart"), key.start}};
    if (key.revision) values.push_back({QStringLiteral("Revision"), *key.revision});
    qint64 inserted = 0;
    try {
      // The table decides whose the batch ID is: a row of it is another
      // station's batch of the same second.
      inserted = db.InsertUnless(qm.job.DbBatchLogTable, values, {{QStringLiteral("BatchID"), key.batchId}});
    } catch (const DbError& e) {
      throw ToQmError(e);
    }
    if (inserted != 0) {
      qm.batch.TrackingRow = key;
      return;
    }
    MoveToNextSecond(qm);
  }
}

void DeleteAbortedBatchRecord(QuillmarkState& qm) {
  if (qm.job.DbBatchLogTable.isEmpty() || qm.batch.JobIdle) return;
  // Only the row this batch inserted; another station's batch may carry the
  // same ID when both started in the same second.
  if (!qm.batch.TrackingRow) return;
  try {
    Connection db;
    OpenDataSource(qm, db, qm.job.DbSource);
    db.DeleteWhere(qm.job.DbBatchLogTable, KeyConditions(*qm.batch.TrackingRow));
    qm.batch.TrackingRow.reset();
  } catch (const std::exception&) {
  }
}

void WriteBatchLog(QuillmarkState& qm, const std::optional<QDateTime>& endAt, bool resumed) {
  const JobSettings& job = qm.job;
  BatchState& batch = qm.batch;

  if (!RunStep(qm, [&] {
        if (QFileInfo(qm.Held(job.LogFolder).ToOpen()).isDir()) return;
        // One level only: a missing parent is the user's to mend.
        if (job.LogFolder.isEmpty() || !QDir().mkdir(job.LogFolder))
          throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound));
      }))
    return;

  common::HeldFile logPath;
  // Written in the log folder the run holds.
  if (!RunStep(qm, [&] { logPath = qm.Held(common::JoinPath(job.LogFolder, GetBatchName(qm, kBatchLogName))); }))
    return;

  const bool updateMode = job.DbMode == QStringLiteral("Update");
  if (!RunStep(qm, [&] {
        if (updateMode) {
          batch.LastFileIndex = std::max<qint32>(batch.LastFileIndex - 1, 0);
        } else {
          batch.IndexLogPath = common::JoinPath(job.LogFolder, GetBatchName(qm, kIndexLogName));
        }
      }))
    return;

  const QString user = BatchUser(qm);
  // The start may be a second a station was given ahead of its clock (the
  // stations of a log folder never share one): a batch still never ends
  // before it began.
  const QDateTime end = std::max(ToSecond(endAt ? *endAt : qm.services.clock().Now()), ToSecond(batch.BatchStartTime));
  const QString minutesText = BatchMinutesText(BatchElapsedMinutes(batch.BatchStartTime, end));
  const QString pagesText = QString::number(batch.LastFileIndex + 1);

  if (job.LoggingEnabled) {
    if (!RunStep(qm, [&] {
          const bool q = job.LogQuotes;
          QString line = AppendCsvField(user, QString(), q);
          line = AppendCsvField(BatchLogTimeText(batch.BatchStartTime), line, q);
          const QString begun = batch.BatchSecondUnclaimed ? line + QLatin1Char(',') : QString();
          line = AppendCsvField(BatchLogTimeText(end), line, q);
          line = AppendCsvField(minutesText, line, q);
          if (HasRevisionColumn(qm)) line = AppendCsvField(QString::number(job.DbRevisionLevel), line, q);
          line = AppendCsvField(pagesText, line, q);
          const QString id = GetBatchName(qm, kBatchId);
          line = AppendCsvField(id, line, q);
          // Under the log folder's lock, as every writer there: a line
          // found there is there for good.
          const auto lock = LockInLogFolder(qm, logPath);
          if (resumed && HasLineOf(logPath.ToOpen(), id, begun)) return;
          common::AppendTextLine(logPath.ToOpen(), line);
        }))
      return;
  }

  if (job.DbBatchLogTable.isEmpty() || job.DbMode == QStringLiteral("Disabled")) return;

  Connection db;
  if (!RunStep(qm, [&] {
        OpenDataSource(qm, db, job.DbSource);
        // The row as it was inserted; without one (the start was not
        // written by this run) the batch's own values.
        const TrackingRowKey key = batch.TrackingRow.value_or(CurrentKey(qm));
        db.UpdateWhere(job.DbBatchLogTable,
                       {{QStringLiteral("BatchEnd"), end},
                        {QStringLiteral("BatchTime"), minutesText},
                        {QStringLiteral("BatchPages"), batch.LastFileIndex + 1}},
                       KeyConditions(key));
        batch.TrackingRow.reset();
      }))
    return;

  if (HasRevisionColumn(qm) && job.DbRevisionLevel >= 0) {
    // Records held under the user ID are this station's to hand back only
    // while it holds the ID's lock: the batch's own, or one taken for the
    // check-in. Otherwise they are another station's, which works on them.
    std::shared_ptr<UserRecordsHold> hold = batch.UserRecords;
    if (hold && !hold->StillHeld()) {
      qm.services.prompter().Message(hold->LostText() + QStringLiteral("  They were not checked in here."),
                                     QStringLiteral("Records Not Checked In"), common::MsgButtons::OK,
                                     common::MsgIcon::Exclamation);
      return;
    }
    bool inUse = false;
    const auto takeHold = [&] {
      try {
        hold = qm.seams.HoldUserRecords(qm, user);
      } catch (const common::QmError& e) {
        if (e.number() != common::kFileAlreadyOpen) throw;
        inUse = true;
      }
    };
    if (!hold && qm.seams.HoldUserRecords && !RunStep(qm, takeHold)) return;
    if (inUse) return;
    // Records the user checked out and did not save go back to the level
    // they were taken at.
    if (!RunStep(qm, [&] {
          db.UpdateWhere(job.DbTable, {{job.DbRevisionColumn, QString::number(job.DbRevisionLevel)}},
                         {{job.DbRevisionColumn, user}});
        }))
      return;
  }
  db.Close();
}

}  // namespace quillmark
