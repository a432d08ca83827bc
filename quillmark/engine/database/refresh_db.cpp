#include "quillmark/engine/database/refresh_db.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "common/qm_error.h"
#include "platform/data/connection.h"
#include "platform/data/db_error.h"
#include "quillmark/engine/batch/database.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/database/data_events.h"
#include "quillmark/engine/database/record_checkout.h"
#include "quillmark/engine/database/record_sources.h"
#include "quillmark/engine/database/station_lock.h"
#include "quillmark/engine/database/update_save.h"
#include "quillmark/engine/names/connection_string.h"
#include "quillmark/engine/ports/module_error.h"

namespace quillmark {

namespace {

const FieldRow& FieldAt(QuillmarkState& qm, int field) {
  if (size_t(field) >= qm.FieldDefs.size()) qm.FieldDefs.resize(size_t(field) + 1, DefaultFieldRow());
  return qm.FieldDefs[size_t(field)];
}

// A name of the settings in the catalog's spelling; empty stays empty.
QString Resolved(platform::data::Connection& db, const QString& table, const QString& column) {
  return column.isEmpty() ? QString() : db.ResolveColumn(table, column);
}

QString Quoted(platform::data::Connection& db, const QString& name) {
  return name.isEmpty() ? QString() : db.Quote(name);
}

void Refresh(QuillmarkState& qm) {
  const JobSettings& job = qm.job;
  const bool retrieve = job.DbMode == QStringLiteral("Retrieve");
  DataControl& data = qm.Data1();
  data.Visible = data.Enabled = true;

  const QString connection = BuildConnectionString(qm, job.DbSource);
  platform::data::Connection db;
  OpenDataSource(qm, db, job.DbSource);
  const QString table = db.ResolveTable(job.DbTable);
  Resolved(db, table, job.DbFullTextColumn);  // a name the settings give must exist
  const QString image = db.ResolveColumn(table, job.DbImageColumn);
  RecordNames names{db.Quote(table), db.Quote(image), Quoted(db, Resolved(db, table, job.DbRevisionColumn)),
                    retrieve ? QString() : Quoted(db, Resolved(db, table, job.DbBatchIdColumn))};
  const QString fullText = job.DbFullTextColumn;

  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  data.UnbindAll();
  QStringList columns;
  std::vector<SearchTerm> terms;
  for (int field = 0; field <= qm.MaxFieldIndex; ++field) {
    const FieldRow& row = FieldAt(qm, field);
    FieldBox& box = qm.panel.box(field);
    const QString search = box.text.isEmpty() ? row[Field::FieldDbFilter] : box.text;
    const QString column = Resolved(db, table, row[Field::FieldDbColumn]);
    const bool isFullText =
        !fullText.isEmpty() && row[Field::FieldDbColumn].compare(fullText, Qt::CaseInsensitive) == 0;
    data.BindField(field, isFullText ? QString() : column);
    if (!column.isEmpty()) columns << db.Quote(column);
    box.enabled = !retrieve && IsSet(row[Field::FieldDbEditable]);
    if (!search.isEmpty() && !column.isEmpty())
      terms.push_back(SearchTerm{row[Field::FieldName].isEmpty() ? QString::number(field) : row[Field::FieldName],
                                 db.Quote(column), search, row[Field::FieldType] == QStringLiteral("Date")});
  }
  const BoundSql where = JoinConditions(terms, job.cboAndOr);

  BoundSql source;
  if (retrieve) {
    source = RetrieveSource(names, columns, where);
  } else if (!names.revision.isEmpty() && job.DbRevisionLevel >= 0) {
    if (qm.job.MaxFilesPerJob == 0) qm.job.MaxFilesPerJob = 100;
    const CheckoutResult checkout =
        CheckOut(db, CheckoutRequest{table, names, where, QString::number(job.DbRevisionLevel), qm.batch.LoginUserId,
                                     qm.job.MaxFilesPerJob});
    if (checkout.batchId.isValid()) qm.batch.CurrentBatchId = checkout.batchId.toString();
    source = HeldSource(names, where, qm.batch.LoginUserId);
  } else {
    source = UpdateSource(names, where);
  }
  if (!retrieve) {
    // What a stopped save of this job left, at any station, is finished or
    // taken back now, before a record is shown. Should a document stay
    // held, the record's next save does it instead.
    try {
      SweepStoppedSaves(qm, db);
    } catch (const std::exception& error) {
      ShowModuleError(qm, error, QStringLiteral("Refresh Database Connections"));
    }
  }
  db.Close();

  data.BindImageFile(image);
  data.ImageFileBox().enabled = true;
  data.Caption = retrieve ? QStringLiteral("DB Query Mode") : QStringLiteral("DB Update Mode");
  // A station that lost its user ID's lock writes none of the records: they
  // are the station's that took it over.
  std::function<void()> check;
  if (const std::weak_ptr<UserRecordsHold> hold = qm.batch.UserRecords; !hold.expired())
    check = [hold] {
      const QString lost = LostUserRecordsText(hold.lock().get());
      if (!lost.isEmpty()) throw platform::data::DbError(platform::data::Failure::RowChanged, lost);
    };
  data.CheckWritesWith(std::move(check));
  data.Open(connection, source.text, source.params, DataControlOptions{qm.job.MaxFilesPerJob, retrieve});
  // Every store of an "Update" row also requires the revision column to hold
  // what was read, so a record another station took meanwhile is never written.
  if (!retrieve && !job.DbRevisionColumn.isEmpty()) data.Records().SetGuardColumns({job.DbRevisionColumn});
  data.Visible = true;
}

}  // namespace

bool RefreshDB(QuillmarkState& qm) {
  if (qm.job.DbMode != QStringLiteral("Retrieve") && qm.job.DbMode != QStringLiteral("Update")) return false;
  // Before any claim: records held under this user ID are another station's
  // while that station runs. Refused, the job does not start (the driver
  // says why); there is nothing to search. Taken (usually at the batch's
  // start, before its pre-batch command), the lock is held until the batch
  // has checked its records in (ClearIndexAndCloseDB), so a check-in after a
  // failure below still runs under it.
  HoldBatchUserRecords(qm);
  try {
    Refresh(qm);
  } catch (const std::exception& error) {
    ShowModuleError(qm, error, QStringLiteral("Refresh Database Connections"));
  }
  platform::data::RecordSet* records = qm.Data1().OpenRecords();
  return records && records->RecordCount() > 0;
}

void InstallDatabaseModes(QuillmarkState& qm) {
  qm.seams.RefreshDB = RefreshDB;
  qm.seams.HoldUserRecords = [](QuillmarkState& state, const QString& user) { return LockUserRecords(state, user); };
  qm.seams.HoldBatchUserRecords = HoldBatchUserRecords;
  qm.seams.CurrentRecordValue = [](QuillmarkState& state, const QString& column) {
    DataControl& data = state.Data1();
    // Past the last record there is no record to read (not a Null column).
    if (data.IsOpen() && !data.HasCurrentRow())
      throw common::QmError(common::kNoCurrentRecord, common::DescriptionOf(common::kNoCurrentRecord));
    const QVariant value = data.CurrentValue(column);
    return value.isNull() ? QString() : value.toString();
  };
  // Save Index stores the shown record's boxes, so ending a job, or anything
  // else that saves first, keeps what was typed.
  qm.seams.CommitRecord = [](QuillmarkState& state) {
    DataControl& data = state.Data1();
    if (!data.HasCurrentRow() || data.Options.readOnly) return;
    RequireUserRecordsHeld(state);
    data.CommitBoxes();
    try {
      data.Records().Update();
    } catch (...) {
      data.Records().CancelUpdate();
      throw;
    }
  };
  qm.seams.CloseRecordSet = [](QuillmarkState& state, bool) {
    DataControl& data = state.Data1();
    data.UnbindAll();
    data.Close();
  };
  InstallDataEvents(qm);
}

}  // namespace quillmark
