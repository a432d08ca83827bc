#pragma once
// The file side of saving a record in "Update" mode: where the record's image
// file goes, the path the record stores for it, and the move itself, done so
// that no page is lost whatever fails or stops the program. For the job's
// input and output folders, which stations of several accounts share, and
// the user's own state folder, where a save keeps the record of its steps.
//
// The new file is first built under a temporary name in the target's folder
// (a copy of the record's file, or the existing target with the record's
// pages appended), text side files alike, and put in place before the record
// is stored; the record's old file is removed only after the record names
// the new one. One regime undoes a save that no row took: every page it adds
// carries its mark (NewSaveMark), which names the job, the record and the
// save. A record appended into a TIFF becomes TIFF pages there (as the
// release's AppendImage converts it), a PDF into a PDF, so an appended page
// always carries the mark, and undoing the save removes exactly the pages
// with it, whatever other stations wrote since. A Move or Replace carries
// the record's file over as it is; one whose pages cannot carry a mark is
// judged by the device and inode of the placed file, kept in the save's own
// record. The document a Replace replaces is kept aside under a name of the
// save's own (".~NAME.kept.TOKEN.ext") until the row is stored, and put back
// only while the name still holds the file the save placed; no copy kept
// aside is ever put back over a document that others may have written, and
// nothing is judged by sizes or equal bytes. The record's old file and its
// text are removed, by the save or by whoever finishes it, only while each is
// the very file the save read (its common::FileIdentity, which the save's
// own record and its note keep); a new page put under the name since stays,
// named.
//
// A mark is judged only by a station of the job that made it, against its
// own table: the save was taken when the record of the mark's key names the
// document. The one thing read back from a folder other accounts may write is
// a save's note beside the record's own file (NoteMarkedSave): one per
// account, read only through common::OpenInSharedFolder, and it can lead to
// nothing but the removal of pages that carry a mark of the reader's own job
// whose row is not stored.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/file_identity.h"
#include "platform/system/document_lock.h"
#include "platform/system/lock_file.h"
#include "quillmark/engine/database/save_job.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class RecordFileMove;

// Appends every page of source to target (the release's AppendImage without
// deleting the source); 0 done, anything else failed with target as it was.
using ImageAppender = std::function<qint32(const QString& source, const QString& target)>;

// The record's file name after its index values: under the output folder, in
// the folder-field sub-folders (created on every call), with the output
// type's extension. A name the values make that holds a folder is taken as
// it is (under the output folder unless it is a full path). `imageText` is
// the image column's text, whose file name serves when no name is made.
QString UpdateTargetName(QuillmarkState& qm, const QString& imageText);

// The path the image column stores: `path` without a leading output folder
// (letter case ignored; "/out/A/B.TIF" with output folder "/out" gives
// "/A/B.TIF"). An output folder of that name deeper in the path stays.
QString StoredImagePath(const QString& path, const QString& outputFolder);

// Throws common::QmError kPathFileAccessError unless the path lies
// inside the job's input or output folder once links and ".." are resolved:
// the program moves and deletes only files there, whatever a record names.
void RequireInsideJobFolders(const QuillmarkState& qm, const QString& path);

// The program's AppendImage for a record save: every page of source appended
// to exactly target (a temporary that keeps the existing document's own
// extension), a PDF to a PDF and an image file to an image file. Throws
// common::QmError with target as it was.
qint32 AppendRecordImage(QuillmarkState& qm, const QString& source, const QString& target);

// The mark a record save gives the pages it adds to a document: it names the
// job, the record (its key columns' values and the image column's text
// before the save) and this save, so that a station of the job can later
// tell which pages a save that no record took added, and remove exactly
// those.
QString NewSaveMark(const QString& job, const QStringList& key, const QString& imageText);
// What a save mark names. `job` is empty for a mark of the older form
// ("qmsave TOKEN KEY IMAGE"), which only the station whose own save record
// holds it judges. False for any other mark.
struct SaveMark {
  QString token;
  QString job;
  QStringList key;
  QString imageText;
};
bool ReadSaveMark(const QString& mark, SaveMark& read);

// Removes from `document` exactly the pages that carry `mark` (the file
// itself when they are all its pages) and, from its text side file, the
// last copy of `text` (the record's text that the save appended there). The
// pages of a TIFF (a private tag) and of a PDF (a page key) are told apart;
// anything else is left as it is. Returns how many pages were removed. The
// caller holds the document's lock.
int RemoveMarkedPages(const QString& document, const QString& mark, const QByteArray& text);

// The image column's text of the record `key` (its primary key's values as
// text) in the station's own table; nothing when there is no such record.
using RecordImageOf = std::function<std::optional<QString>(const QStringList& key)>;

// Takes out of `document` what every save of this station's job put there
// and no row took: a mark whose record exists and names another file. A
// Replace's document goes back from its aside while the name holds only the
// save's pages; otherwise the save's pages go. Marks of other jobs, and of
// the older form, are left alone. The caller holds the document's lock, so
// no save to it is under way. Returns the asides left beside (a Replace
// whose document was written since), and the document itself where it holds
// pages of the older form that look untaken, for the caller to name; `takenFrom`
// gets the old file of each save its row took.
// What may be taken back on the word of the evidence that led to
// `document`: the station's own (its own save record, this account's own
// note, a document it holds to save into) may put an aside back and remove
// a document that is all a save's pages; another account's note only the
// marked pages among others, the document left whole and named otherwise.
enum class TakeBack { Whole, MarkedPagesOnly };
QStringList RemoveUntakenSaves(const QuillmarkState& qm, const QString& document, const RecordImageOf& recordImage,
                               QStringList* takenFrom = nullptr, TakeBack takeBack = TakeBack::Whole);

// Where the saves of a record mark pages: a note beside the record's own
// file (".~NAME.UID.qmsaves", one an account, a line "JOB DOCUMENT" for each
// document, with the identities the save read of the record's file and its
// text) that every station reads, so that a station of any user or machine
// that claims or saves the record finds the pages of a save of it that no
// record took. Written whole (a new note gets 0666 & ~umask, so stations of
// other accounts can read it), under the file's lock, after `move` is
// prepared and before its pages are placed; it goes with the record's file.
// Never fails a save: a note that cannot be written leaves the save's own
// record to finish it.
void NoteMarkedSave(const QuillmarkState& qm, const RecordFileMove& move);

// Takes the marks of saves off every page of a copy made for a new record
// (Duplicate Page): its pages are that record's, which no save marked.
void ClearSaveMarks(const QString& file);

// Takes the lock of a document, waiting as the caller's station waits.
using DocumentLocker = std::function<std::unique_ptr<platform::system::DocumentLock>(const QString& document)>;

// For the record whose own file is `file`: RemoveUntakenSaves on each
// document of this job that a note beside it names (inside the job's
// folders), each under its lock, none held while another is waited for; the
// lines done leave this account's note. Another account's note is read,
// never written. When a document shows that a save of the record was taken
// by its row and `file` is still there, no record naming it (`named`), the
// save stopped before its old file went: the file and its text go, each only
// while it is the very file the save read as this account's own note says,
// and this account's note goes. Returns the notes that cannot be read
// (nothing is removed on their word), the asides left beside, and what was
// found under the record's file's or text's name and left (a file put there
// since, or one no note of this account's identifies), for the caller to
// name.
QStringList RemoveUntakenSavesOfRecord(const QuillmarkState& qm, const QString& file,
                                       const RecordImageOf& recordImage, const DocumentLocker& lock,
                                       const std::function<bool(const QString& file)>& named = {});

// Each note beside the files of `folder` (not its sub-folders): the record
// files they stand beside, for the job start's sweep.
QStringList FilesWithNotes(const QString& folder);

// Removes the program's own hidden temporaries (".~" names made beside a
// target, and the move helper's) in `folder` last written before `before`:
// what a save that was stopped left behind. Only files of this account are
// removed, and none of a document whose lock another station or program
// holds now (its save is under way). What a save keeps aside
// (".~NAME.kept.TOKEN.ext", only of a document it replaces) is never removed
// here, only by that save or this
// station's next one, from the save's own record, or by a station of its job
// that takes the save back.
void SweepTemporaries(const QString& folder, const QDateTime& before);

// Finishes or undoes a save of this station's own to `target` that was
// stopped, from its record (OwnSaveRecord: RecordFileMove::Journal, "image="
// the image column's text before that save, "key." the record's key, "text="
// the record's text it appended). When the record of the key names the
// target, the row was stored: what the save left (the old file, its text,
// its note, what was kept aside) goes. Otherwise, when the record still names
// its old file and the document holds every page the save marked, `store`
// stores the record with the values the save recorded (never for a
// Replace); failing that the save is undone: a Replace's document goes back
// from its aside while the name still holds the file the save placed,
// otherwise the pages with the save's mark go (an unmarked file by the
// device and inode it had when placed). A save of the older form without a
// mark is finished when `store` stores it, else its pages stay where they
// are: a kept copy is never put back over a document others may have
// written since.
// Only as far as the record concerns that save's own files: paths are
// resolved before the check that they lie inside the job's folders, and
// only the target, its text side file and asides under the program's own
// temporary names beside them are acted on, never through a link. `named`
// says whether a record of the job's table holds a text in its image column,
// `recordImage` what the record of a key holds (without it, a record naming
// the target counts as this save's row).
// True when the record was dealt with, or asks nothing of this station;
// false when it names files outside the job's folders as they are now (the
// job ran with other folders): it is kept for a run that has them. Throws
// what `named` or `store` throws, with the save unfinished. `left` gets the
// asides left beside and what was found under the name of a file the save
// would remove and was not the file it read (a new page put under the
// record's old name since), for the caller to name.
// The record's old file, its text and what was kept aside go only by the
// identities the journal holds ("sourceIdentity=", "sourceTextIdentity=",
// a placement's fourth field). A journal of the older form holds none:
// then a file there is taken for the save's only when it was last changed
// before `journalWrittenNs` (the journal's own change time; 0: unknown,
// and then nothing is).
bool RepairInterruptedSave(const QuillmarkState& qm, const QString& target, const QByteArray& journal,
                           const std::function<bool(const QString& image)>& named,
                           const std::function<bool(const QByteArray& journal)>& store = {},
                           const RecordImageOf& recordImage = {}, QStringList* left = nullptr,
                           qint64 journalWrittenNs = 0);

// The record of a save's own steps, in a folder of the user's own state
// folder for the job (made mode 0700), never in a folder other accounts may
// write: what this station's next save needs to finish or undo a save of its
// own that was stopped. A kernel lock on it is held while its save runs, so
// that another station of the same user and job never takes a running save
// for a stopped one.
class OwnSaveRecord {
 public:
  // Writes the record for `target`, flushed, before anything is placed.
  // Throws common::QmError when the state folder refuses it.
  OwnSaveRecord(const QuillmarkState& qm, const QString& target, const QStringList& lines);
  // Lets go of the record's lock; a record the save did not mark Done stays.
  ~OwnSaveRecord();
  OwnSaveRecord(const OwnSaveRecord&) = delete;
  OwnSaveRecord& operator=(const OwnSaveRecord&) = delete;
  // The save is over, finished or undone: its record goes.
  void Done();

 private:
  QString path_;
  std::unique_ptr<platform::system::KernelLock> lock_;
};

// The folder of a job's save records: under the user's state folder, named
// after the job file and a hash of its full path.
QString OwnSaveRecordFolder(const QuillmarkState& qm);

// Each save record of the job that no running station holds: the target it
// was for, what it says and when it was written (its change time in
// nanoseconds), handed to `finish`, and removed when `finish` returns true.
void ForEachStoppedSave(
    const QuillmarkState& qm,
    const std::function<bool(const QString& target, const QByteArray& record, qint64 writtenNs)>& finish);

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
  RecordFileMove(QString source, QString target, Kind kind, ImageAppender append = {}, QString mark = {});
  ~RecordFileMove();
  RecordFileMove(const RecordFileMove&) = delete;
  RecordFileMove& operator=(const RecordFileMove&) = delete;

  // Builds the temporaries; throws common::QmError with nothing changed.
  void Prepare();
  // After Prepare: what Place will do, as "key=value" lines for the save's
  // own record (RepairInterruptedSave reads them): the kind, the mark, the
  // record's text, the identities of the record's file and its text as
  // read, and each target with its aside, the identity of the file placed
  // there and of the target as found.
  QStringList Journal() const;
  // Renames the temporaries into place, keeping what they replace aside.
  // Throws common::QmError with nothing changed when a target is no longer
  // what Prepare read (another program wrote it meanwhile) or a rename fails.
  void Place();
  // Removes the source and its side file (unless it is the target itself,
  // as on a file system that ignores letter case) and what was kept aside.
  // Throws common::QmError saying where the pages are when a removal fails.
  void Finish();
  // Takes back what Place did: the pages with the mark, or, while a name
  // still holds the file placed there, what it replaced or the file itself.
  void Undo();
  // Place and Finish.
  void Commit();

  const QString& source() const { return source_; }
  const QString& target() const { return target_; }
  // After Prepare: the record's file and its text side file as read (the
  // only files under their names that Finish removes).
  const std::optional<common::FileIdentity>& sourceRead() const { return sourceRead_; }
  const std::optional<common::FileIdentity>& sourceSideRead() const { return sourceSideRead_; }

 private:
  // One file of the move: the document or its text side file.
  struct Placement {
    QString temp;  // the new content, until placed
    QString target;
    std::optional<common::FileIdentity> found;  // the target when the temporary was built
    QString aside;                              // what the target held before, once placed
    QString placedAs;                           // the new file's identity (its device and inode count)
    bool placed = false;
    std::optional<common::FileId> asideId;  // the file kept aside, once made
  };
  // A temporary to place at `target` (found as it is now), or one that only
  // goes with the temporaries when `target` is empty.
  static Placement Placed(const QString& temp, const QString& target = {});
  void RemoveTemporaries();
  void MarkPages(const QString& file) const;
  bool UndoneByMark() const;

  QString source_;
  QString target_;
  Kind kind_;
  ImageAppender append_;
  QString mark_;
  std::vector<Placement> files_;
  QString sourceSide_;  // the source's text side file, as Prepare found it
  QByteArray sourceText_;  // its text, which an append adds to the target's
  // What the source and its side file were when Prepare read them: Finish
  // removes only those files, whatever was put under their names since.
  std::optional<common::FileIdentity> sourceRead_;
  std::optional<common::FileIdentity> sourceSideRead_;
  bool done_ = false;
};

}  // namespace quillmark
