#include "quillmark/engine/database/update_save.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/batch/batch_log.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/database/data_events.h"
#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/database/station_lock.h"
#include "quillmark/engine/database/update_targets.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/indexing/batch_watch.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/engine/intake/intake_files.h"
#include "quillmark/engine/intake/side_files.h"
#include "quillmark/engine/names/page_names.h"

namespace quillmark {
namespace {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;
using common::QmError;
using platform::data::ColumnValue;
using platform::data::RecordSet;

// While the record save runs, Save Index only writes the boxes into the
// record: the record is stored once, with its image path and revision.
class BoxesOnlyCommit {
 public:
  BoxesOnlyCommit(QuillmarkState& qm, UpdateRecords& records) : seam_(qm.seams.CommitRecord) {
    saved_ = seam_;
    seam_ = [&records](QuillmarkState&) { records.CommitBoxes(); };
  }
  ~BoxesOnlyCommit() { seam_ = saved_; }
  BoxesOnlyCommit(const BoxesOnlyCommit&) = delete;
  BoxesOnlyCommit& operator=(const BoxesOnlyCommit&) = delete;

 private:
  std::function<void(QuillmarkState&)>& seam_;
  std::function<void(QuillmarkState&)> saved_;
};

bool HasCurrentRecord(UpdateRecords& records) {
  return records.IsOpen() && !records.Records().Bof() && !records.Records().Eof();
}

QString Text(const RecordSet& rs, const QString& column) {
  return column.isEmpty() ? QString() : rs.Value(column).toString();
}

// A record another station took over since it was read is never written.
void GuardRevision(QuillmarkState& qm, RecordSet& rs) {
  if (!qm.job.DbRevisionColumn.isEmpty()) rs.SetGuardColumns({qm.job.DbRevisionColumn});
}

// Which way the record's file goes to its new name; nothing when it stays.
// A target that is the record's own file under another letter case (or
// another name of it) is that file renamed, never appended onto itself.
std::optional<RecordFileMove::Kind> ChooseMove(QuillmarkState& qm, QString& target, const QString& current) {
  const QString existing = common::FindPathNoCase(qm.Held(target).ToOpen());
  if (!QFile::exists(existing) || common::SameFile(existing, qm.Held(current).ToOpen()))
    return RecordFileMove::Kind::Move;
  target = qm.AsNamed(existing);
  if (qm.job.OutputMultiPage) return RecordFileMove::Kind::Append;
  const MsgResult answer = qm.services.prompter().Message(
      QStringLiteral("Please choose yes to replace, no to append or cancel to abort rename."),
      QStringLiteral("Replace ") + target, MsgButtons::YesNoCancel, MsgIcon::Question, common::kNoByDefault);
  if (answer == MsgResult::Yes) return RecordFileMove::Kind::Replace;
  if (answer == MsgResult::No) return RecordFileMove::Kind::Append;
  return std::nullopt;
}

// Whether the target is still as it was when the move was chosen: another
// station may have made or removed it while the question was open.
bool StillChosen(RecordFileMove::Kind kind, const common::HeldFile& target, const common::HeldFile& current) {
  if (kind != RecordFileMove::Kind::Move) return QFile::exists(target.ToOpen());
  const QString existing = common::FindPathNoCase(target).ToOpen();
  return !QFile::exists(existing) || common::SameFile(existing, current.ToOpen());
}

// The lock a save takes on a file it writes, moves or removes: waits,
// keeping the window alive, while another station saves to it; gives up
// with an error saying what it waited for. The lock is the document's own,
// which every writer of the file takes, the program's appender among them,
// together with its text side file's own: the release adds a page's text to
// a PDF document's text file holding the text's lock and the document's
// TIFF, never the PDF, so only the text's lock makes the two meet.
// While it waits the record it saves stays current: the record bar and the
// moves of Data1 do nothing.
std::unique_ptr<platform::system::DocumentLock> TakeFileLock(QuillmarkState& qm, const common::HeldFile& document) {
  DataControl& data = qm.Data1();
  struct Waiting {
    DataControl& data;
    explicit Waiting(DataControl& d) : data(d) {
      ++data.SaveWaiting;
      if (data.Changed) data.Changed();
    }
    ~Waiting() {
      --data.SaveWaiting;
      if (data.Changed) data.Changed();
    }
  } waiting(data);
  try {
    return platform::system::LockDocumentWith(document.ToOpen(),
                                              {ChangeExtension(document, QStringLiteral("TXT")).ToOpen()},
                                              platform::system::kLockWaitBound, [&qm] { qm.services.pump().Yield(); });
  } catch (const QmError& e) {
    if (e.number() != common::kFileAlreadyOpen) throw;
    throw QmError(common::kFileAlreadyOpen, qm.AsNamed(e.detail()) + QStringLiteral("; try again"),
                  qm.AsNamed(document));
  }
}

// Files as the held folders reach them, named as the job does.
QStringList NamedLines(const QuillmarkState& qm, const HeldFiles& files) {
  QStringList lines;
  for (const common::HeldFile& file : files) lines << qm.AsNamed(file);
  return lines;
}

// Whether a record of the job's table still holds `image` in its image
// column: a save that was stopped did not store its record.
bool ImageStillNamed(QuillmarkState& qm, platform::data::Connection& db, const QString& image) {
  const QString table = db.ResolveTable(qm.job.DbTable);
  RecordSet rows;
  rows.Open(db,
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                .arg(db.Quote(table), db.QuotedColumn(table, qm.job.DbImageColumn)),
            {image}, platform::data::RecordSetOptions{1, true});
  return !rows.Bof() && rows.Value(0).toLongLong() > 0;
}

QStringList ImageTextsFor(const QuillmarkState& qm, const QString& file, const QString& imageText);

// Whether a record of the job's table names `file`, in any form its image
// column may hold it.
bool FileNamedByARecord(QuillmarkState& qm, platform::data::Connection& db, const QString& file) {
  for (const QString& text : ImageTextsFor(qm, file, QString()))
    if (ImageStillNamed(qm, db, text)) return true;
  return false;
}

// The record's primary key as the record set holds it.
std::vector<ColumnValue> RecordKey(QuillmarkState& qm, RecordSet& rs) {
  platform::data::Connection& db = rs.connection();
  std::vector<ColumnValue> key;
  for (const QString& column : db.PrimaryKey(db.ResolveTable(qm.job.DbTable))) key.push_back({column, rs.Value(column)});
  return key;
}

QStringList KeyTexts(const std::vector<ColumnValue>& key) {
  QStringList texts;
  for (const ColumnValue& column : key) texts << column.value.toString();
  return texts;
}

}  // namespace

std::optional<QString> RecordImageByKey(const QuillmarkState& qm, platform::data::Connection& db,
                                        const QStringList& key) {
  const QString table = db.ResolveTable(qm.job.DbTable);
  const QStringList columns = db.PrimaryKey(table);
  if (columns.isEmpty() || columns.size() != key.size()) return std::nullopt;
  QStringList conditions;
  QVariantList params;
  for (int k = 0; k < columns.size(); ++k) {
    conditions << QStringLiteral("CAST(%1 AS VARCHAR(200)) = ?").arg(db.QuotedColumn(table, columns[k]));
    params << key[k];
  }
  RecordSet rows;
  rows.Open(db,
            QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                .arg(db.QuotedColumn(table, qm.job.DbImageColumn), db.Quote(table),
                     conditions.join(QStringLiteral(" AND "))),
            params, platform::data::RecordSetOptions{1, true});
  if (rows.Bof() || rows.Eof()) return std::nullopt;
  return rows.Value(0).toString();
}

namespace {

// The pages a save of the record whose own file is `file`, at any station,
// added to a document and no record took go, each document under its lock
// taken as a save takes it: the record is saved again whole.
// The notes, documents and files are reached in the folders the batch holds
// (`file` through them); records name them as the job does.
QStringList RemoveUntakenSavesOf(QuillmarkState& qm, platform::data::Connection& db, const common::HeldFile& file) {
  return NamedLines(qm,
                    RemoveUntakenSavesOfRecord(
                        qm, file, [&](const QStringList& key) { return RecordImageByKey(qm, db, key); },
                        [&qm](const common::HeldFile& document) { return TakeFileLock(qm, document); },
                        [&](const common::HeldFile& named) { return FileNamedByARecord(qm, db, qm.AsNamed(named)); }));
}

// The same for a document about to be moved, copied, removed or saved into,
// whose lock the caller holds: what no row took goes first, so it never
// travels with the document or is taken for another record's pages.
void RemoveUntakenSavesIn(QuillmarkState& qm, platform::data::Connection& db, const common::HeldFile& document) {
  RemoveUntakenSaves(qm, document, [&](const QStringList& key) { return RecordImageByKey(qm, db, key); });
}

// What a stopped save recorded of its row: "key.", "was." and "set." lines,
// column and value.
std::vector<ColumnValue> RowLines(const QByteArray& journal, const QString& prefix) {
  std::vector<ColumnValue> values;
  for (const QByteArray& raw : journal.split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (!line.startsWith(prefix)) continue;
    const QString rest = line.mid(prefix.size());
    const qsizetype equals = rest.indexOf(u'=');
    if (equals > 0)
      values.push_back({QUrl::fromPercentEncoding(rest.left(equals).toLatin1()),
                        QUrl::fromPercentEncoding(rest.mid(equals + 1).toLatin1())});
  }
  return values;
}

QString RowLine(const QString& prefix, const QString& column, const QString& value) {
  return prefix + QString::fromLatin1(QUrl::toPercentEncoding(column)) + u'=' +
         QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The saves of this station's own that were stopped (their records are in
// the user's own state folder), each finished or undone under its target's
// lock before this station moves or removes a file again. A repair that
// fails ends this save, its record kept for the next. `saving` is the key of
// the record being saved now, which is saved again whole with the values
// now shown. Returns what was left beside for the user to see.
QStringList FinishOwnStoppedSaves(QuillmarkState& qm, platform::data::Connection& db,
                                  const std::vector<ColumnValue>& saving = {}) {
  QStringList left;
  ForEachStoppedSave(qm, [&](const QString& target, const QByteArray& record, qint64 writtenNs,
                             const std::function<void(const QByteArray&)>& rewrite) {
    // Not even a lock goes into a folder the save was not made in: it is
    // taken in the folder judged, through its descriptor.
    const SaveFoldersHeld folders(qm, SaveRecordRead::Of(record));
    if (!folders.elsewhere().isEmpty()) {
      left << folders.elsewhere();
      return false;
    }
    std::unique_ptr<platform::system::DocumentLock> lock;
    try {
      lock = TakeFileLock(qm, folders.Held(target).value_or(qm.Held(target)));
    } catch (const QmError& e) {
      throw QmError(e.number(), folders.AsNamed(e.description()), folders.AsNamed(e.path()),
                    folders.AsNamed(e.detail()));
    }
    // The stopped save's row stored as it meant to: only while the row still
    // holds what that save read.
    const auto store = [&](const QByteArray& journal) {
      const std::vector<ColumnValue> key = RowLines(journal, QStringLiteral("key."));
      const std::vector<ColumnValue> set = RowLines(journal, QStringLiteral("set."));
      std::vector<ColumnValue> where = RowLines(journal, QStringLiteral("was."));
      if (key.empty() || set.empty() || where.empty()) return false;
      bool current = !saving.empty();
      for (const ColumnValue& column : key)
        for (const ColumnValue& now : saving)
          if (now.column == column.column) current = current && now.value.toString() == column.value.toString();
      if (current) return false;
      where.insert(where.end(), key.begin(), key.end());
      return db.UpdateWhere(qm.job.DbTable, set, where) == 1;
    };
    return RepairInterruptedSave(
        qm, target, record, [&](const QString& image) { return ImageStillNamed(qm, db, image); }, store,
        [&](const QStringList& key) { return RecordImageByKey(qm, db, key); }, &left, writtenNs, rewrite);
  });
  return left;
}

// Another record of the job's table whose image column leads to the file a
// save moves or removes.
struct SharingRecord {
  std::vector<ColumnValue> key;
  QString image;
  QVariant revision;  // null without a revision column
  // "ID=4" for the messages that name it.
  QString Describe() const {
    QStringList parts;
    for (const ColumnValue& column : key) parts << column.column + u'=' + column.value.toString();
    return parts.join(QStringLiteral(", "));
  }
};

// The texts an image column may hold for `file`: its full path, and its
// path under the input or output folder as the record set shows it (with a
// leading separator or without, and with the separators of Windows).
QStringList ImageTextsFor(const QuillmarkState& qm, const QString& file, const QString& imageText) {
  QStringList texts{imageText, file};
  for (const QString& folder : {qm.InputFolder(), qm.OutputFolder()}) {
    const QString relative = StoredImagePath(file, folder);
    if (relative == file) continue;
    texts << relative << relative.mid(1) << QString(relative).replace(u'/', u'\\');
  }
  texts.removeAll(QString());
  texts.removeDuplicates();
  return texts;
}

// The other records whose image column names `file` (the current record,
// whose image column holds `imageText`, left out).
std::vector<SharingRecord> OtherRecordsNaming(QuillmarkState& qm, RecordSet& rs, const QString& file,
                                              const QString& imageText) {
  const JobSettings& job = qm.job;
  if (job.DbImageColumn.isEmpty()) return {};
  platform::data::Connection& db = rs.connection();
  const QString table = db.ResolveTable(job.DbTable);
  const QStringList keys = db.PrimaryKey(table);
  if (keys.isEmpty()) return {};  // the record set cannot store a row of it either
  const QStringList texts = ImageTextsFor(qm, file, imageText);
  QStringList columns;
  for (const QString& key : keys) columns << db.QuotedColumn(table, key);
  const QString image = db.QuotedColumn(table, job.DbImageColumn);
  columns << image;
  if (!job.DbRevisionColumn.isEmpty()) columns << db.QuotedColumn(table, job.DbRevisionColumn);
  QStringList markers;
  QVariantList params;
  for (const QString& text : texts) {
    markers << QStringLiteral("?");
    params << text;
  }
  RecordSet rows;
  rows.Open(db,
            QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4)")
                .arg(columns.join(QStringLiteral(", ")), db.Quote(table), image, markers.join(QStringLiteral(", "))),
            params, platform::data::RecordSetOptions{0, true});
  std::vector<SharingRecord> found;
  for (; !rows.Bof() && !rows.Eof(); rows.MoveNext()) {
    SharingRecord row;
    bool current = true;
    for (int k = 0; k < keys.size(); ++k) {
      row.key.push_back({keys[k], rows.Value(k)});
      current = current && rows.Value(k).toString() == rs.Value(keys[k]).toString();
    }
    if (current) continue;
    row.image = rows.Value(int(keys.size())).toString();
    if (!job.DbRevisionColumn.isEmpty()) row.revision = rows.Value(int(keys.size()) + 1);
    found.push_back(std::move(row));
  }
  return found;
}

// Whether a station has the record open for editing: its revision column
// holds a user ID rather than a level. Such a record shows its image path
// as it read it, so the path cannot change under it.
bool HeldByAStation(const SharingRecord& row) {
  if (row.revision.isNull()) return false;
  const QString revision = row.revision.toString().trimmed();
  bool level = false;
  revision.toLongLong(&level);
  return !revision.isEmpty() && !level;
}

// Refuses to move or remove a file that another record open at a station
// names: that record would be left naming a file that is gone.
void RequireNoneHeld(const std::vector<SharingRecord>& rows, const QString& file, const QString& what) {
  for (const SharingRecord& row : rows) {
    if (!HeldByAStation(row)) continue;
    throw QmError(common::kFileAlreadyOpen,
                  QStringLiteral("The image file %1 is also named by the record %2, which %3 holds; %4. "
                                 "Nothing was changed")
                      .arg(file, row.Describe(), row.revision.toString(), what),
                  file);
  }
}

// Points the other records that named the record's old file at its new
// place, each only while it still holds what was read.
void MoveSharingRecords(QuillmarkState& qm, RecordSet& rs, const std::vector<SharingRecord>& rows,
                        const QString& stored) {
  const JobSettings& job = qm.job;
  platform::data::Connection& db = rs.connection();
  for (const SharingRecord& row : rows) {
    std::vector<ColumnValue> where = row.key;
    where.push_back({job.DbImageColumn, row.image});
    if (!job.DbRevisionColumn.isEmpty()) where.push_back({job.DbRevisionColumn, row.revision});
    if (db.UpdateWhere(job.DbTable, {{job.DbImageColumn, stored}}, where) != 1)
      throw QmError(common::kFileAlreadyOpen,
                    QStringLiteral("The record %1 names the same image file and was changed at another station "
                                   "meanwhile. Nothing was changed")
                        .arg(row.Describe()),
                    stored);
  }
}

// The records of Data1: its moves show the row in the bound boxes and raise
// MoveComplete.
class Data1Records : public UpdateRecords {
 public:
  explicit Data1Records(DataControl& data) : data_(data) {}
  bool IsOpen() const override { return data_.IsOpen(); }
  RecordSet& Records() override { return data_.Records(); }
  void CommitBoxes() override { data_.CommitBoxes(); }
  void SetImageFileText(const QString& text) override { data_.ImageFileBox().text = text; }
  void MoveNext() override { data_.MoveNext(); }
  void MovePrevious() override { data_.MovePrevious(); }
  // The boxes have no row to go into. The last row deleted leaves the rows
  // at their end already, with nothing to move past.
  void MoveOffDeleted() override {
    if (!data_.Records().Eof()) data_.Records().MoveNext();
    data_.RowMoved(MoveReason::MoveNext);
  }
  void Requery() override { data_.Refresh(); }

 private:
  DataControl& data_;
};

// Save Index on the record now shown stores its values as the current row.
void StoreShownValues(QuillmarkState& qm, UpdateRecords& records) {
  const BoxesOnlyCommit commit(qm, records);
  SaveIndex(qm);
}

}  // namespace

RecordSaveOutcome SaveUpdateRecord(QuillmarkState& qm, UpdateRecords& records, const ImageAppender& append) {
  if (!HasCurrentRecord(records)) return RecordSaveOutcome::Nothing;
  BatchState& batch = qm.batch;
  const JobSettings& job = qm.job;
  RecordSet& rs = records.Records();
  // After each question the batch the save began on must still run (an End
  // Job may have come in while it waited).
  const BatchWatch watch(qm);
  GuardRevision(qm, rs);
  {
    const BoxesOnlyCommit commit(qm, records);
    if (!SaveIndex(qm)) return RecordSaveOutcome::Failed;
  }

  const QString imageText = Text(rs, job.DbImageColumn);
  QString target = UpdateTargetName(qm, imageText);
  // The record's file as the job names it (the batch shows the file it
  // holds); every step below reaches it through the held folders again.
  const QString current = qm.AsNamed(batch.CurrentFile);
  std::optional<RecordFileMove> move;
  // Saves to one target, from any station sharing the folder, one at a time.
  std::unique_ptr<platform::system::DocumentLock> lock;
  std::unique_ptr<platform::system::DocumentLock> currentLock;
  bool renamed = false;
  std::optional<OwnSaveRecord> record;
  if (!target.isEmpty() && !current.isEmpty() && QFile::exists(qm.Held(current).ToOpen()) && job.DbRenameFiles &&
      target != current) {
    RequireInsideJobFolders(qm, current);
    FinishOwnStoppedSaves(qm, rs.connection(), RecordKey(qm, rs));
    // A save of this record that another station or machine began and no
    // row took left pages wherever it went: they go before it is saved again.
    RemoveUntakenSavesOf(qm, rs.connection(), qm.Held(current));
    if (!watch.Runs() || !HasCurrentRecord(records)) return RecordSaveOutcome::Failed;
    for (;;) {
      QString chosen = target;
      const std::optional<RecordFileMove::Kind> kind = ChooseMove(qm, chosen, current);
      if (!watch.Runs() || !HasCurrentRecord(records)) return RecordSaveOutcome::Failed;
      if (!kind) {
        target = current;
        break;
      }
      RequireInsideJobFolders(qm, chosen);
      const QStringList saving = KeyTexts(RecordKey(qm, rs));
      lock = TakeFileLock(qm, qm.Held(chosen));
      // The record's own file too, which the move reads and then removes.
      if (!common::SameFile(qm.Held(chosen).ToOpen(), qm.Held(current).ToOpen()))
        currentLock = TakeFileLock(qm, qm.Held(current));
      if (!watch.Runs() || !HasCurrentRecord(records) || KeyTexts(RecordKey(qm, rs)) != saving)
        return RecordSaveOutcome::Failed;
      // Pages a stopped save of any station of the job added and no record
      // took go first, from the record's own file and from the target:
      // their records are saved again whole, and none travels with this one.
      RemoveUntakenSavesIn(qm, rs.connection(), qm.Held(current));
      RemoveUntakenSavesIn(qm, rs.connection(), qm.Held(chosen));
      if (StillChosen(*kind, qm.Held(chosen), qm.Held(current))) {
        target = chosen;
        SweepTemporaries(qm.Held(common::GetFolderPart(target)), batch.BatchStartTime);
        // The files are worked on in the folders the batch holds; what is
        // recorded of them names them as the job does.
        move.emplace(qm.Held(current), qm.Held(target), *kind, append,
                     NewSaveMark(SaveJobIdentity(qm), KeyTexts(RecordKey(qm, rs)), imageText));
        move->NameAsTheJobDoes(qm.HeldNaming());
        move->Prepare();
        renamed = true;
        break;
      }
      lock.reset();
      currentLock.reset();
    }
  }

  bool counted = false;
  // The record names its file's new place only once the file is there.
  const QString file = job.DbRenameFiles && (renamed || target == current) ? target : imageText;
  const QString stored = job.IndexLogFullPath ? file : StoredImagePath(file, qm.OutputFolder());
  try {
    RequireUserRecordsHeld(qm);
    // Other records naming the record's old file go with it, in the same
    // database step as the record; one a station holds stops the save.
    std::vector<SharingRecord> sharing;
    if (move) {
      sharing = OtherRecordsNaming(qm, rs, current, imageText);
      RequireNoneHeld(sharing, current, QStringLiteral("the file cannot be renamed while that record is open"));
    }
    std::optional<platform::data::Transaction> step;
    const QString revisionRead = Text(rs, job.DbRevisionColumn);
    if (!job.DbRevisionColumn.isEmpty()) {
      // Held by this operator: handed on to the next level.
      if (!batch.LoginUserId.isEmpty() && revisionRead == batch.LoginUserId) {
        counted = true;
        rs.SetValue(job.DbRevisionColumn, QString::number(qint32(job.DbRevisionLevel) + 1));
      }
    } else {
      counted = target != current;
    }
    if (!job.DbImageColumn.isEmpty()) rs.SetValue(job.DbImageColumn, stored);
    if (move) {
      // What this save is about to do, in this station's own record, for
      // its next save should this one be stopped: the files, and the row
      // as it is to be stored.
      QStringList lines = move->Journal() << QStringLiteral("image=") + imageText;
      // Which folders the save works in, so that a repair acts in no other.
      lines << SaveFolderLines(qm, {target, current});
      for (const ColumnValue& column : RecordKey(qm, rs))
        lines << RowLine(QStringLiteral("key."), column.column, column.value.toString());
      lines << RowLine(QStringLiteral("was."), job.DbImageColumn, imageText);
      if (!job.DbRevisionColumn.isEmpty())
        lines << RowLine(QStringLiteral("was."), job.DbRevisionColumn, revisionRead);
      QStringList columns{job.DbImageColumn, job.DbRevisionColumn};
      for (int k = 0; k <= qm.MaxFieldIndex && size_t(k) < qm.FieldDefs.size(); ++k)
        columns << qm.FieldDefs[size_t(k)][Field::FieldDbColumn];
      columns.removeAll(QString());
      columns.removeDuplicates();
      for (const QString& column : columns) lines << RowLine(QStringLiteral("set."), column, Text(rs, column));
      record.emplace(qm, target, lines);
      // Where the file system cannot exchange, what the save keeps aside is
      // a copy: its identity goes into the record and the note before the
      // copy is relied on.
      const QStringList rowLines = lines.mid(move->Journal().size());
      KeepSaveRecordsWithPlace(
          qm, *move, [&record, rowLines](const QStringList& journal) { record->Rewrite(journal + rowLines); });
      // Any station that claims or saves the record later finds where its
      // marked pages went, should this save stop before its row is stored.
      NoteMarkedSave(qm, *move);
      move->Place();
    }
    if (!sharing.empty()) {
      step.emplace(rs.connection());
      MoveSharingRecords(qm, rs, sharing, stored);
    }
    rs.Update();
    if (step) step->Commit();
  } catch (...) {
    // Not stored: the record keeps what it held, the target what it held;
    // the boxes keep what was typed.
    rs.CancelUpdate();
    if (move) move->Undo();
    if (record) record->Done();
    if (move && !move->leftBeside().isEmpty()) {
      // What a target held that could not go back stays beside it: said.
      const QString kept = NamedLines(qm, move->leftBeside()).join(QStringLiteral(", "));
      try {
        throw;
      } catch (const QmError& e) {
        throw QmError(e.number(), e.description(), e.path(),
                      e.detail() + QStringLiteral("; what the save replaced is kept beside as %1").arg(kept));
      }
    }
    throw;
  }
  if (!job.DbImageColumn.isEmpty()) records.SetImageFileText(stored);
  if (counted) ++batch.LastFileIndex;
  if (move) move->Finish();
  if (record) record->Done();
  currentLock.reset();
  lock.reset();
  // The page shown from now on, rescanned and edited is the file the save
  // placed in the folder the batch holds, whatever the name leads to later.
  batch.CurrentFile = qm.Held(file);

  records.MoveNext();
  if (!rs.Eof()) {
    StoreShownValues(qm, records);
    return RecordSaveOutcome::NextShown;
  }
  if (!batch.AutomaticProcessing &&
      qm.services.prompter().Message(QStringLiteral("Release this batch?"), QStringLiteral("Batch Complete!"),
                                     MsgButtons::YesNo, MsgIcon::Question) == MsgResult::No) {
    if (!watch.Runs() || !records.IsOpen()) return RecordSaveOutcome::Failed;
    records.MovePrevious();
    return RecordSaveOutcome::BatchKeptOpen;
  }
  if (!watch.Runs()) return RecordSaveOutcome::Failed;
  FinishUpdateBatch(qm);
  return RecordSaveOutcome::BatchFinished;
}

void SweepStoppedSaves(QuillmarkState& qm, platform::data::Connection& db) {
  const JobSettings& job = qm.job;
  if (job.DbImageColumn.isEmpty()) return;
  QStringList left = FinishOwnStoppedSaves(qm, db);
  // The records' files that notes stand beside in the input folder, and the
  // files of the records the user holds.
  // Each as the batch holds it.
  std::vector<common::HeldFile> files = FilesWithNotes(qm.Held(qm.InputFolder()));
  if (!job.DbRevisionColumn.isEmpty() && job.DbRenameFiles) {
    const QString table = db.ResolveTable(job.DbTable);
    RecordSet rows;
    rows.Open(db,
              QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                  .arg(db.QuotedColumn(table, job.DbImageColumn), db.Quote(table),
                       db.QuotedColumn(table, job.DbRevisionColumn)),
              {qm.batch.LoginUserId}, platform::data::RecordSetOptions{0, true});
    for (; !rows.Bof() && !rows.Eof(); rows.MoveNext()) {
      const QVariant image = rows.Value(0);
      if (!image.isNull() && !image.toString().isEmpty())
        if (const common::HeldFile file = qm.Held(RecordImagePath(qm, image.toString()));
            std::find(files.begin(), files.end(), file) == files.end())
          files.push_back(file);
    }
    rows.Close();
  }
  for (const common::HeldFile& file : files) left << RemoveUntakenSavesOf(qm, db, file);
  // What a save of this account stopped before its own record left beside
  // its target (the new files it was building): no record names them, so
  // their names do; each goes while no save holds its document, from the
  // folders the batch holds.
  for (const QString& folder : {qm.OutputFolder(), qm.InputFolder()})
    SweepTemporaries(qm.Held(folder), QDateTime::currentDateTime());
  left.removeDuplicates();
  if (!left.isEmpty())
    throw QmError(common::kPathFileAccessError,
                  QStringLiteral("Saves that were stopped left these files, which were not acted on: %1. A note "
                                 "that cannot be read removes nothing; a document a save replaced stays beside "
                                 "the one written since; a file put under a record's old name since its save "
                                 "read it stays; a document all of whose pages another account's note calls a "
                                 "stopped save's stays whole")
                      .arg(left.join(QStringLiteral(", "))),
                  left.front());
}

void FinishUpdateBatch(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  MainWindowPort& window = qm.services.window();
  WriteBatchLog(qm);
  window.SetupJobEndScreen();
  qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
  for (int field = 0; field <= qm.MaxFieldIndex && size_t(field) < qm.FieldDefs.size(); ++field)
    qm.panel.box(field).text = qm.FieldDefs[size_t(field)][Field::FieldDbFilter];
  // Closed while the batch still counts as running, so the connection goes too.
  ClearIndexAndCloseDB(qm);
  batch.JobIdle = true;
  batch.LetGoOfRunFolders();
  // The last record's file has just been renamed or appended away.
  window.ClearSurfaces();
  window.ClearStatusBar();
  batch.CurrentFileIndex = -1;
  batch.LastFileIndex = -1;
  batch.CurrentFile = {};
}

void DeleteUpdateRecord(QuillmarkState& qm, UpdateRecords& records) {
  if (!HasCurrentRecord(records)) return;
  RecordSet& rs = records.Records();
  GuardRevision(qm, rs);
  RequireUserRecordsHeld(qm);
  const QString file = qm.AsNamed(qm.batch.CurrentFile);
  // The files are read and removed in the folders the batch holds; what is
  // said of them names them as the job does.
  const common::HeldFile held = qm.Held(file);
  const bool exists = !file.isEmpty() && QFile::exists(held.ToOpen());
  std::unique_ptr<platform::system::DocumentLock> lock;
  bool shared = false;
  // The record's file and its text as read under the file's lock: the only
  // files removed under their names once the record is deleted.
  const common::HeldFile side = exists ? SideFileOf(held) : common::HeldFile();
  std::optional<common::FileIdentity> fileRead;
  std::optional<common::FileIdentity> sideRead;
  if (exists) {
    RequireInsideJobFolders(qm, file);
    FinishOwnStoppedSaves(qm, rs.connection(), RecordKey(qm, rs));
    RemoveUntakenSavesOf(qm, rs.connection(), qm.Held(file));
    lock = TakeFileLock(qm, held);
    // Pages a stopped save put into the file and no row took go first: they
    // are another record's, which is saved again whole.
    RemoveUntakenSavesIn(qm, rs.connection(), held);
    // The file stays while another record names it (its pages are that
    // record's too).
    shared = !OtherRecordsNaming(qm, rs, file, Text(rs, qm.job.DbImageColumn)).empty();
    fileRead = common::EntryIdentityAt(held.ToOpen());
    if (side != held) sideRead = common::EntryIdentityAt(side.ToOpen());
  }
  rs.Delete();
  // The record's text goes with its image: left behind, it would be taken
  // as the text of the next file of that name. Each goes only while it is
  // the file read; another file put under the name meanwhile stays, named.
  const QStringList left =
      exists && !shared ? NamedLines(qm, RemoveDeletedRecordFiles(held, fileRead, side, sideRead)) : QStringList();
  lock.reset();
  records.MoveOffDeleted();
  if (!left.isEmpty())
    throw QmError(common::kPathFileAccessError,
                  QStringLiteral("The record was deleted; another file was put under the name of its file "
                                 "meanwhile and is left where it is: %1")
                      .arg(left.join(QStringLiteral(", "))),
                  left.front());
}

void DuplicateUpdateRecord(QuillmarkState& qm, UpdateRecords& records, qint16 count) {
  if (!HasCurrentRecord(records)) return;
  BatchState& batch = qm.batch;
  const JobSettings& job = qm.job;
  MainWindowPort& window = qm.services.window();
  RecordSet& rs = records.Records();
  GuardRevision(qm, rs);
  RequireUserRecordsHeld(qm);
  batch.CurrentFileIndex = 0;
  records.CommitBoxes();
  rs.Update();
  // The record's file as the job names it; the batch works on the file it
  // holds (Held), and what is recorded or shown keeps the job's name.
  QString current = qm.AsNamed(batch.CurrentFile);
  const QString name = common::GetFileNamePart(current);
  BatchFileEntry entry;
  entry[BatchFile::Name] = name;
  entry[BatchFile::Extension] = qm.OutputFileType();
  batch.BatchFiles = BatchFileList{entry};
  batch.BatchFolder = common::GetFolderPart(current);
  const QString extension = common::GetFileExtension(name);
  const QString base = common::GetFileNamePart(name).remove(QStringLiteral(".") + extension, Qt::CaseInsensitive);
  if (!SaveIndex(qm)) return;

  // The file is renamed and copied under the lock a save takes; a file
  // another record also names keeps its name, so that record keeps its file.
  std::unique_ptr<platform::system::DocumentLock> lock;
  if (count >= 1 && QFile::exists(qm.Held(current).ToOpen())) {
    RequireInsideJobFolders(qm, current);
    FinishOwnStoppedSaves(qm, rs.connection(), RecordKey(qm, rs));
    RemoveUntakenSavesOf(qm, rs.connection(), qm.Held(current));
    lock = TakeFileLock(qm, qm.Held(current));
    // Pages a stopped save put into the file and no row took go first, so
    // that they are neither renamed with it nor copied.
    RemoveUntakenSavesIn(qm, rs.connection(), qm.Held(current));
    const std::vector<SharingRecord> sharing = OtherRecordsNaming(qm, rs, current, Text(rs, job.DbImageColumn));
    if (!sharing.empty())
      throw QmError(common::kFileAlreadyOpen,
                    QStringLiteral("The image file %1 is also named by the record %2; its pages cannot be "
                                   "duplicated under new names, and the file keeps its name")
                        .arg(current, sharing.front().Describe()),
                    current);
  }

  for (qint16 i = 1; i <= count && i > 0; ++i) {
    batch.BatchFolder = common::GetFolderPart(current);
    const QString targetName = base + FilenameSeparatorPart(qm) + common::PadNumber(i, 4) + u'.' + extension;
    const QString target = common::JoinPath(batch.BatchFolder, targetName);
    RequireInsideJobFolders(qm, current);
    RequireInsideJobFolders(qm, target);
    std::unique_ptr<platform::system::DocumentLock> targetLock = TakeFileLock(qm, qm.Held(target));
    // The files are moved and copied in the folders the batch holds; the
    // records name them as the job does.
    const common::HeldFile heldCurrent = qm.Held(current);
    const common::HeldFile heldTarget = qm.Held(target);
    if (i == 1) {
      // The record's text goes with its file, as a save's move takes it:
      // left under the old name it would be taken as the text of the next
      // file of that name. The copies get none.
      const common::HeldFile side = ExistingSideFile(heldCurrent);
      const common::HeldFile sideTarget =
          side.IsEmpty() ? common::HeldFile() : ChangeExtension(heldTarget, QStringLiteral("TXT"));
      // The file moves first and comes back when its text or the record
      // refuses the new name.
      MoveNewFile(heldCurrent.ToOpen(), heldTarget.ToOpen());
      try {
        if (!side.IsEmpty()) MoveNewFile(side.ToOpen(), sideTarget.ToOpen());
      } catch (...) {
        MoveNewFile(heldTarget.ToOpen(), heldCurrent.ToOpen());
        throw;
      }
      try {
        rs.SetValue(job.DbImageColumn, target);
        rs.Update();
      } catch (...) {
        rs.CancelUpdate();
        if (!side.IsEmpty()) MoveNewFile(sideTarget.ToOpen(), side.ToOpen());
        MoveNewFile(heldTarget.ToOpen(), heldCurrent.ToOpen());
        throw;
      }
      records.SetImageFileText(target);
      lock = std::move(targetLock);  // the copies are made from it
      current = target;
      batch.CurrentFile = heldTarget;
      window.SetStatusPanel(1, target);
      (*batch.BatchFiles)[0][BatchFile::Name] = targetName;
      window.SetCurrentFile(heldTarget);
      window.SetZoom();
      continue;
    }
    std::vector<ColumnValue> values{{job.DbImageColumn, StoredImagePath(target, qm.OutputFolder())}};
    if (!job.DbRevisionColumn.isEmpty()) values.push_back({job.DbRevisionColumn, rs.Value(job.DbRevisionColumn)});
    if (!job.DbBatchIdColumn.isEmpty()) values.push_back({job.DbBatchIdColumn, rs.Value(job.DbBatchIdColumn)});
    for (int k = 0; k <= qm.MaxFieldIndex && size_t(k) < qm.FieldDefs.size(); ++k) {
      const QString column = qm.FieldDefs[size_t(k)][Field::FieldDbColumn];
      const QString text = size_t(k) < qm.panel.boxes.size() ? qm.panel.box(k).text : QString();
      if (!column.isEmpty() && !text.isEmpty()) values.push_back({column, text});
    }
    CopyNewFile(heldCurrent.ToOpen(), heldTarget.ToOpen());
    // The copy as made, then as its marks were cleared: all that a failure
    // to store its record removes under its name.
    std::optional<common::FileIdentity> made = common::EntryIdentityAt(heldTarget.ToOpen());
    try {
      // The copy's pages are the new record's, which no save marked.
      ClearSaveMarks(heldTarget);
      made = common::EntryIdentityAt(heldTarget.ToOpen());
      rs.AddNew(values);
      rs.Update();
    } catch (...) {
      rs.CancelUpdate();
      if (made) common::RemoveTheFileRead(heldTarget.ToOpen(), *made);
      throw;
    }
  }
  window.SetStatusPanel(2, QStringLiteral("Destination: ") + current);
  records.Requery();
  if (records.IsOpen()) GuardRevision(qm, records.Records());
}

void InstallUpdateModeRecords(QuillmarkState& qm, RecordsOf records, RecordAppender append) {
  // What the last record save did, so Save All knows when to stop.
  auto last = std::make_shared<RecordSaveOutcome>(RecordSaveOutcome::Nothing);
  qm.seams.UpdateModeRecords = [records, append, last](QuillmarkState& state, RecordCommand command, qint16 count) {
    std::shared_ptr<UpdateRecords> control = records(state);
    // A save waiting for a document keeps its record current meanwhile.
    if (!control || state.Data1().SaveWaiting > 0) return;
    switch (command) {
      case RecordCommand::SaveRecord: {
        const ImageAppender bound = [&state, append](const QString& source, const QString& target) {
          return append ? append(state, source, target) : qint32(1);
        };
        *last = RecordSaveOutcome::Failed;
        *last = SaveUpdateRecord(state, *control, bound);
        return;
      }
      case RecordCommand::SaveAll:
        // Each record at most once; ends at the end of the records, after a
        // refused or failed save, or when the operator keeps the batch open.
        for (;;) {
          control = records(state);
          if (state.form.ValidationFailed || !control || !HasCurrentRecord(*control)) return;
          *last = RecordSaveOutcome::Failed;
          if (SaveIndexInCommand(state) != SaveOutcome::RecordSaved || *last != RecordSaveOutcome::NextShown) return;
          if (state.seams.RunAutoFill) state.seams.RunAutoFill(state);
        }
      case RecordCommand::DeleteRecord: DeleteUpdateRecord(state, *control); return;
      case RecordCommand::DuplicateRecord: DuplicateUpdateRecord(state, *control, count); return;
    }
  };
}

void InstallUpdateModeRecords(QuillmarkState& qm, RecordAppender append) {
  InstallUpdateModeRecords(
      qm,
      [](QuillmarkState& state) -> std::shared_ptr<UpdateRecords> {
        return std::make_shared<Data1Records>(state.Data1());
      },
      std::move(append));
}

}  // namespace quillmark
