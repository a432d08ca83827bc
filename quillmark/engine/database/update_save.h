#pragma once
// The index commands in "Update" mode, where the batch is the records the
// operator holds and each record names one image file: Save Index stores the
// record, renames its file after the index values and checks it in to the
// next revision level; Save All does that record after record; Mark for
// Deletion deletes the record and then its file; Duplicate Page makes
// numbered copies of the file as new records.
//
// Every store of a record also requires the revision column to still hold
// what was read, so a record another station took meanwhile is not written,
// and then no file moves either. Files are moved or deleted only inside the
// job's input and output folders.

#include <functional>
#include <memory>
#include <optional>

#include "platform/data/record_set.h"
#include "quillmark/engine/database/update_files.h"
#include "quillmark/engine/driver/seams.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// What the commands need of the data control that holds the records.
class UpdateRecords {
 public:
  virtual ~UpdateRecords() = default;
  virtual bool IsOpen() const = 0;
  virtual platform::data::RecordSet& Records() = 0;
  // Writes the bound boxes' texts into the current record, without storing.
  virtual void CommitBoxes() = 0;
  // The text of the image file box, bound to the image column.
  virtual void SetImageFileText(const QString& text) = 0;
  // Moves that show the record they reach (the move-complete handler runs).
  virtual void MoveNext() = 0;
  virtual void MovePrevious() = 0;
  // From a row just deleted to the next one, which is shown.
  virtual void MoveOffDeleted() = 0;
  // Reads the record source again and shows its first record.
  virtual void Requery() = 0;
};

// What one record save did.
enum class RecordSaveOutcome {
  Nothing,        // no current record
  Failed,         // stopped with the values shown (a message was shown)
  NextShown,      // stored; the next record is shown
  BatchFinished,  // stored the last record and the batch ended
  BatchKeptOpen,  // stored the last record; the operator keeps the batch open
};

// Save Index on the current record. Throws on failure; what was stored
// before the failure stays stored, and file and record are both old or both
// new.
RecordSaveOutcome SaveUpdateRecord(QuillmarkState& qm, UpdateRecords& records, const ImageAppender& append);

// The image column's text of the record of `key` (its primary key's values
// as text, in key order); nothing when there is no such record.
std::optional<QString> RecordImageByKey(const QuillmarkState& qm, platform::data::Connection& db,
                                        const QStringList& key);

// At the start of an "Update" job, before its records are shown: the saves
// this station's user stopped (the records in the user's own state folder)
// are finished or undone, and the pages a save of this job put anywhere and
// no row took go, found through the notes in the input folder and beside the
// files of the records the user holds, each document under its lock, waited
// for by the one policy. A save whose row is stored loses what it left (its
// old file, text and note). Throws common::QmError naming, once, what was
// left as it is (notes that cannot be read, documents kept aside).
void SweepStoppedSaves(QuillmarkState& qm, platform::data::Connection& db);

// The end of the records: finishes the batch (batch log and check-in of the
// records still held, the field boxes back to their search values, record set
// and connection closed, the window idle).
void FinishUpdateBatch(QuillmarkState& qm);

// Deletes the current record, then its file, and shows the next record.
void DeleteUpdateRecord(QuillmarkState& qm, UpdateRecords& records);

// Duplicate Page on the current record: the file takes the name ending
// 0001 and `count` - 1 numbered copies become new records.
void DuplicateUpdateRecord(QuillmarkState& qm, UpdateRecords& records, qint16 count);

// The release's AppendImage (the source kept), for a state.
using RecordAppender = std::function<qint32(QuillmarkState&, const QString& source, const QString& target)>;
// The records of a state's running batch.
using RecordsOf = std::function<std::shared_ptr<UpdateRecords>(QuillmarkState&)>;

// Installs the four commands as the UpdateModeRecords seam, with the
// program's appender (AppendRecordImage) unless another is given.
void InstallUpdateModeRecords(QuillmarkState& qm, RecordsOf records, RecordAppender append = AppendRecordImage);
// The same on the state's data control Data1: what the program installs.
void InstallUpdateModeRecords(QuillmarkState& qm, RecordAppender append = AppendRecordImage);

}  // namespace quillmark
