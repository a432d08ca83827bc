#pragma once
// One file move of a record save: the new file built under a hidden
// temporary beside the target, put in place in one rename, the record's old
// file removed once the row names the new. Evidence it writes: the save's
// mark in every page it adds (save_marks.h), for a Replace the aside of the
// document it replaces (kept_and_placed_files.h), and, through Journal(),
// the lines the save's own record keeps: the identities of the record's
// file and text as read and of each file placed and kept. Only the move
// itself, or the station's own record of it, ever acts on these.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "common/file_identity.h"
#include "common/held_path.h"
#include "quillmark/engine/database/kept_and_placed_files.h"

namespace quillmark {

struct QuillmarkState;

// Appends every page of source to target (the release's AppendImage without
// deleting the source); 0 done, anything else failed with target as it was.
using ImageAppender = std::function<qint32(const QString& source, const QString& target)>;

// One file move of a record save: Prepare builds the new file under a
// temporary name, Place puts it in place (the source stays), then Finish
// removes the source, or Undo puts back what was there before. The
// destructor removes what an unplaced move left and undoes a placed move
// that was neither finished nor undone.
class RecordFileMove {
 public:
  enum class Kind {
    Move,     // the target does not exist (or is the source's own file): it becomes the source
    Replace,  // the target exists and is replaced by the source
    Append,   // the target exists and gets the source's pages at its end
  };

  // With a `mark`, the pages the move adds to the target carry it
  // (NewSaveMark), written into the new copy, never into the source; what a
// Replace keeps aside is named after the mark's save.
  RecordFileMove(const common::HeldFile& source, const common::HeldFile& target, Kind kind, ImageAppender append = {},
                 QString mark = {});
  ~RecordFileMove();
  RecordFileMove(const RecordFileMove&) = delete;
  RecordFileMove& operator=(const RecordFileMove&) = delete;

  // Builds the temporaries; throws common::QmError with nothing changed.
  void Prepare();
  // After Prepare: what Place will do, as "key=value" lines for the save's
  // own record (RepairInterruptedSave reads them): the kind, the mark, the
  // identities of the record's file and its text as read, and each target
  // (the document, then its text file) with its aside, the identity of the
  // file placed there and of the target as found.
  QStringList Journal() const;
  // Renames the temporaries into place. A target that exists is kept aside
  // by an exchange: the new file is renamed to the aside's name and then
  // exchanged with the target in one step, so the very file found (whoever
  // owns it) lies under the aside's name and no file ever has two names.
  // Where the file system has no exchange, the target is copied aside (the
  // copy's identity told to the journal, SetJournalChanged) and the new
  // file renamed over it. Throws common::QmError with nothing changed when
  // a target is no longer what Prepare read (another program wrote it
  // meanwhile), or a rename or exchange fails (an exchange refused, EPERM
  // or EXDEV, names the target).
  void Place();
  // Removes the source and its side file (unless it is the target itself,
  // as on a file system that ignores letter case) and what was kept aside.
  // Throws common::QmError saying where the pages are when a removal fails.
  void Finish();
  // Takes back what Place did: the pages with the mark, or, while a name
  // still holds the file placed there, what it replaced or the file itself.
  void Undo();
  // After Undo: what a target held that stays beside it under its aside's
  // name (the target was written since), for the caller to name.
  const HeldFiles& leftBeside() const { return leftBeside_; }
  // Place and Finish.
  void Commit();
  // Told Journal()'s lines again whenever Place learns something a repair
  // needs that the first journal could not say (the identity of a copy kept
  // aside where the file system cannot exchange); it writes them to the
  // save's own record before Place goes on.
  void SetJournalChanged(std::function<void(const QStringList& journal)> changed) {
    journalChanged_ = std::move(changed);
  }

  const common::HeldFile& source() const { return source_; }
  const common::HeldFile& target() const { return target_; }
  // How the job names what the move works on through the folders the batch
  // holds (QuillmarkState::HeldNaming): the paths Journal() and
  // targetNamed() give are spelt so. Untold, the move works by the job's
  // names themselves, outside any folder held, and spells them as given.
  void NameAsTheJobDoes(std::function<QString(const QString&)> named) { named_ = std::move(named); }
  // The target as the job names it: what the note's lines say, and what
  // Finish matches them by.
  QString targetNamed() const { return Named(target_); }
  const QString& mark() const { return mark_; }
  // After Prepare: the record's file and its text side file as read (the
  // only files under their names that Finish removes).
  const std::optional<common::FileIdentity>& sourceRead() const { return sourceRead_; }
  const std::optional<common::FileIdentity>& sourceSideRead() const { return sourceSideRead_; }
  // After Prepare: what the move keeps and places, by identity, for this
  // account's note.
  NotedSave noted() const;

 private:
  // One file of the move: the document or its text side file.
  struct Placement {
    common::HeldFile temp;  // the new content, until placed
    common::HeldFile target;
    std::optional<common::FileIdentity> found;  // the target when the temporary was built
    common::HeldFile aside;                     // what the target held before, once placed
    QString placedAs;                           // the new file's identity (its device and inode count)
    bool placed = false;
    // The new file lies under the aside's name, not yet exchanged with the
    // target.
    bool atAside = false;
    // Where the file system cannot exchange two names: the copy of the
    // target kept aside, once made (the target as found is replaced).
    std::optional<common::FileIdentity> copied;
    std::optional<common::FileId> asideId;  // the file kept aside, once made
  };
  // `file` as the job names it (NameAsTheJobDoes).
  QString Named(const common::HeldFile& file) const;
  // Puts one file with an aside in place: the new file under the aside's
  // name, then exchanged with the target, or where the file system has no
  // exchange, the target copied aside and the new file renamed over it.
  void PlaceWithAside(Placement& file);
  // Renames the file's new content over its target. Once it is there (a
  // failed flush after the rename included), undoing must take it away again.
  static void RenameIn(Placement& file, const QString& whereThePagesAre);
  // The full identity of what an aside keeps: the copy's where one was made,
  // else the target as found.
  static QString KeptText(const Placement& file);
  // A temporary to place at `target` (found as it is now), or one that only
  // goes with the temporaries when `target` is empty.
  static Placement Placed(const common::HeldFile& temp, const common::HeldFile& target = {});
  void RemoveTemporaries();
  void MarkPages(const common::HeldFile& file) const;
  bool UndoneByMark() const;

  common::HeldFile source_;
  common::HeldFile target_;
  std::function<QString(const QString&)> named_;
  Kind kind_;
  ImageAppender append_;
  QString mark_;
  std::vector<Placement> files_;
  common::HeldFile sourceSide_;  // the source's text side file, as Prepare found it
  // What the source and its side file were when Prepare read them: Finish
  // removes only those files, whatever was put under their names since.
  std::optional<common::FileIdentity> sourceRead_;
  std::optional<common::FileIdentity> sourceSideRead_;
  bool done_ = false;
  std::function<void(const QStringList&)> journalChanged_;
  HeldFiles leftBeside_;
};

// A save's own record (`rewrite`, given Journal()'s lines) and this
// account's note beside the record's file (NoteMarkedSave) told again
// whenever Place learns what a repair needs that they could not say before
// (the identity of a copy kept aside where the file system cannot
// exchange), before Place relies on it: the account's other stations judge
// a stopped save by the note, the station itself by its record.
void KeepSaveRecordsWithPlace(const QuillmarkState& qm, RecordFileMove& move,
                              std::function<void(const QStringList& journal)> rewrite);

}  // namespace quillmark
