#pragma once
// The job's temporary folder (the user's own, which no other account may
// write) emptied at a batch's start and end, and the folders an ended
// batch's files are kept in: Kept/<batch> under the input folder (which
// other accounts may write) or the aborted-batch folder, entered only
// through the descriptor of the folder checked (KeptFolder).

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>

#include "common/file_identity.h"
#include "common/held_path.h"
#include "common/level_walk.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

enum class ClearOutcome {
  Cleared,     // every file is gone (or there was none)
  Incomplete,  // some files stayed; the error box was shown once
  Refused,     // the folder may not be cleared; "Cannot Run Batch" was shown
};

// Empties the files of a folder (sub-folders are left alone): deletes them
// when forceDelete is on or AbortedBatchFolder is exactly "DELETE", else
// moves them into AbortedBatchDestination, a name that is
// taken there getting a " (2)", " (3)"... suffix. A file that cannot be
// deleted or moved (read-only files are not forced) stays, the others are
// still cleared, and the first failure is shown once ("Clear Temp Folder").
// When KeptFolder refuses the aborted-batch folder nothing is moved:
// the files stay, and "Files Not Released" says why.
// Refuses a folder whose clearing would destroy what is not the batch's:
// none set, "/", the home folder, or the input, output, log or
// configuration folder or a folder holding one of them.
ClearOutcome ClearTempFolder(QuillmarkState& qm, const QString& folder, bool forceDelete);

// "name.ext", else "name (2).ext", "name (3).ext"... : the first name not
// taken in the folder, whatever its letter case.
QString FreeName(const common::HeldFile& folder, const QString& fileName);

// The sub-folder of AbortedBatchFolder for the running batch: its batch ID
// made safe as a folder name, or, without one, BatchStartTime as
// 2005-03-07@140509.
QString AbortedBatchSubfolder(QuillmarkState& qm);

// AbortedBatchFolder is "DELETE", exactly: files of a batch the operator
// chose to clear are deleted. Any other spelling is a folder name.
bool AbortedBatchesDeleted(const QuillmarkState& qm);

// Where the files of a batch that ends unreleased are put when they are not
// deleted: AbortedBatchFolder's sub-folder for the batch when that setting is
// a full path; else (it is "DELETE", or a relative name that would land
// wherever the program was started) the sub-folder "Kept" of the input
// folder, which intake never lists, in the same sub-folder for the batch.
QString AbortedBatchDestination(QuillmarkState& qm);

// The folder `destination` (AbortedBatchDestination: Kept/<batch>, or the
// aborted-batch folder's sub-folder) for the operator's kept files, made and
// held open. The folder above the one that holds it is reached by the one
// walk from / (common::WalkToNamedFolder), a link on the way followed only
// by its one rule; the folder that holds it and the batch's own are made by this account
// where missing, never entered through a link, and used only when they are
// this account's own or root's (a folder root lets every account write
// must be sticky): the owner of a folder may rename or remove anything in
// it. Files go in through the descriptor of the folder so checked, never by
// its path again: a link another account swaps in for it, or for the
// folder that holds it, after the check is never followed.
class KeptFolder {
 public:
  explicit KeptFolder(const QString& destination);
  // The same in a run: the folder above the one that holds it, when it is a
  // folder the run holds (the input folder), is used through the
  // descriptor the run holds rather than walked to again.
  KeptFolder(const QString& destination, const QuillmarkState& qm);
  ~KeptFolder();
  KeptFolder(const KeptFolder&) = delete;
  KeptFolder& operator=(const KeptFolder&) = delete;

  // Empty when the folder may be used, else why not, naming the refused
  // folder, its owner and mode.
  const QString& refused() const { return refused_; }
  // Moves `source` into the folder under `name`, or under the first name
  // free there ("name (2).ext"...), as the user's new file; returns its path
  // there as the job spells the folder, for the run's lines and boxes.
  // Throws common::QmError naming the source and that path, the source
  // staying where it was.
  QString MoveIn(const common::HeldFile& source, const QString& name) const;
  // The first name free in the folder for `name` ("name (2).ext"...).
  QString FreeNameFor(const QString& name) const;
  // Adds `bytes` at the end of the folder's file `name`, made as the user's
  // new file where missing; only a file of the user's own with one link is
  // written to. Returns its path there; `identity`, where given, gets the
  // file's identity as the append left it. Throws common::QmError naming it.
  QString AppendTo(const QString& name, const QByteArray& bytes, common::FileIdentity* identity = nullptr) const;
  // The bytes of the folder's file `name` while it is still the file
  // `identity` recorded (opened without following a link or waiting on a
  // pipe); nothing when it is not, or cannot be read.
  std::optional<QByteArray> ReadIfStill(const QString& name, const common::FileIdentity& identity) const;

 private:
  // The folder as this process holds it open (common::HeldPath).
  common::HeldFile Held() const;
  // The folder above the one that holds it, as the job spells it, and the
  // levels from there to it.
  std::pair<QString, QString> Levels() const;
  // Walks to the folder above the one that holds it, and opens below it.
  void WalkAndOpen();
  // Opens the folder that holds it, and it, below the one open as `above`.
  void OpenBelow(common::FolderWalk above);

  QString path_;
  QString refused_;
  int fd_ = -1;
};

// The files of an ended batch that nobody asked to delete: everything in the
// folder moves to AbortedBatchDestination (never deleted; the OCR scratch
// file is no page and goes). The operator is told where in one box, and the
// run keeps one loss line for each file, naming where it is kept, so an
// automatic run ends with a failure status. Files that cannot be moved stay where they
// are and are named as left there; so do all of them when KeptFolder
// refuses the folder, and the box says why. Returns the folder the files are in now.
// Files named in `released` went into their documents and only wait to be
// removed: they are left where they are, neither kept nor named.
QString KeepBatchFiles(QuillmarkState& qm, const QString& folder, const QStringList& released = {});

// Whether a batch may run in the job's temporary folder: not when another
// account owns it or may write it (sticky or not), for then its files or
// links there would be taken as the batch's pages; nor when another account
// may change a folder above it without a sticky bit keeping it from the
// user's entries, for then it could put another folder in its place while
// the batch runs. The folder is reached from / down and made, with any
// missing folder above it, for the user alone (common::OpenOwnFolder); the
// folder judged is held for the run (BatchState::TempFolderChecked). Shows
// "Cannot Run Batch" naming the folder refused, its owner and mode and how
// to mend it, and returns false then, with the cause in `refusal` (for the
// run's summary) where given.
bool TempFolderIsSafe(QuillmarkState& qm, QString* refusal = nullptr);

// Records an earlier version kept in the temporary folder itself (folders
// "ReleaseJournal", "ReleaseJournal.part", "BatchIntake") are never read:
// the user's own are removed, through descriptors, after the input files
// one set aside are kept where an aborted batch's files go and named; one
// of another account is left alone.
void RemoveOldRecords(QuillmarkState& qm);

}  // namespace quillmark
