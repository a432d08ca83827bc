#pragma once
// The steps of a batch that other subsystems own, reached through one table
// so the driver, the auto-indexer and the field-value routines never include
// those subsystems (they build on the engine, not the other way round).
// Each subsystem installs its entry when it is linked in, e.g. the main
// window does `qm.seams.Finalize = quillmark::Finalize;`.
//
// A seam that is reached while nobody installed it throws common::QmError
// kBatchStepNotAvailable naming the step (RequireSeam), so the batch ends
// through the driver's error handler with that message: it never hangs and
// never passes as done. The few seams whose "nothing installed" state is a
// correct answer say so below.

#include <QString>
#include <functional>
#include <memory>

namespace quillmark {

struct QuillmarkState;
class UserRecordsHold;

enum class RecordCommand { SaveRecord, SaveAll, DeleteRecord, DuplicateRecord };

struct DriverSeams {
  // --- Release -----------------------------------------------------------
  // Writes the batch out (Finalize): entered with every file indexed and
  // JobIdle True; sets JobIdle True again when it is done.
  std::function<void(QuillmarkState&)> Finalize;
  // Finishes a release that a kill cut short before a new batch starts;
  // false when it could not be finished.
  std::function<bool(QuillmarkState&)> FinishRelease;

  // --- Audit ---------------------------------------------------------------
  // The audit dialog, modal, for a pre-indexed batch whose job has an audit
  // field. True when it was finished (it sets JobIdle True and the batch goes
  // to release), False when it was cancelled (manual indexing from file 0).
  std::function<bool(QuillmarkState&)> ShowAudit;

  // --- Database modes ("Update" and "Retrieve") --------------------------
  // Opens the job's record set (RefreshDB). True when it holds a record.
  std::function<bool(QuillmarkState&)> RefreshDB;
  // Takes the lock on the records checked out under a user ID for as long as
  // the result is kept (the batch log's check-in, outside an "Update" batch
  // that holds it already). Throws common::QmError kFileAlreadyOpen while
  // another station holds it; null where no folder can keep it. Nothing
  // installed: no station can hold it either.
  std::function<std::shared_ptr<UserRecordsHold>(QuillmarkState&, const QString& user)> HoldUserRecords;
  // At the start of a batch in the database modes, before anything runs for
  // it: an "Update" batch that claims records under the login takes that
  // user ID's lock into the batch state (BatchState::UserRecords). Throws
  // common::QmError kFileAlreadyOpen while another station holds it.
  // Nothing installed: RefreshDB takes it, or nothing does.
  std::function<void(QuillmarkState&)> HoldBatchUserRecords;
  // The text of a column of the current record ("Update": the batch ID column).
  std::function<QString(QuillmarkState&, const QString& column)> CurrentRecordValue;
  // Save All with the current values (mIndexAll_Click).
  std::function<void(QuillmarkState&)> IndexAll;
  // Writes the edits of the bound field boxes into the current record.
  // Nothing installed: no record set can be open, so there is nothing to write.
  std::function<void(QuillmarkState&)> CommitRecord;
  // Unbinds the boxes and closes the record set and its connection; called
  // with whether a batch is still in progress. Nothing installed: nothing open.
  std::function<void(QuillmarkState&, bool batchInProgress)> CloseRecordSet;
  // The index commands in "Update" mode act on the record set: Save Index
  // saves the current record, Save All walks the records, Mark deletes the
  // file and its record, Duplicate adds `count` records. Called before the
  // command changes anything, so with nothing installed the command ends
  // with the seam's error and the batch is as it was.
  std::function<void(QuillmarkState&, RecordCommand command, qint16 count)> UpdateModeRecords;

  // --- Login -----------------------------------------------------------------
  // The login dialog, modal: OK sets LoginUserId (and LoginPassword). False
  // when it cannot ask anyone (no display), so a required login ends the
  // batch instead of asking forever.
  std::function<bool(QuillmarkState&)> ShowLogin;

  // --- Auto-fill ------------------------------------------------------------
  // Fills the boxes of the Autofill fields from the look-up table, keyed by
  // the key field's box. Installed: quillmark::RunAutoFill (engine/autofill).
  std::function<void(QuillmarkState&)> RunAutoFill;

  // --- Field entry checks ----------------------------------------------------
  // The change handler of a field box (completes, checks and colours it).
  // Nothing installed: the box keeps the text and colour it was given.
  std::function<void(QuillmarkState&, int field)> FieldBoxChanged;
};

// The installed seam, or a throw of kBatchStepNotAvailable naming `step`.
template <typename F>
const F& RequireSeam(const F& seam, const char* step);

[[noreturn]] void ThrowSeamMissing(const char* step);

template <typename F>
const F& RequireSeam(const F& seam, const char* step) {
  if (!seam) ThrowSeamMissing(step);
  return seam;
}

}  // namespace quillmark
