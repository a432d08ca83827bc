#pragma once
// The notes of update saves: the one thing a save writes into a folder
// other accounts share that is ever read back, so that a station of any
// user or machine that claims or saves a record finds the pages a save of
// it left. A note lies beside the record's own file (".~NAME.UID.qmsaves",
// one an account), written whole through the one write-then-rename, a line
// "JOB DOCUMENT<TAB>FILE<TAB>TEXT" for each document (with the identities
// the save read of the record's file and of its text). Any account's note
// is read, only through the one way into a shared folder, and on its word
// a station removes nothing but untaken marked pages of its own job from
// among others; only this account's own note (a regular file, not a link,
// this account's, one link) can lead to a whole document going, an aside
// put back, or a stored save finished by removing the record's old file.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/system/document_lock.h"
#include "quillmark/engine/database/untaken_saves.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class RecordFileMove;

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

// Takes the lock of a document, waiting as the caller's station waits.
using DocumentLocker = std::function<std::unique_ptr<platform::system::DocumentLock>(const common::HeldFile& document)>;

// For the record whose own file is `file`: RemoveUntakenSaves on each
// document of this job that a note beside it names (inside the job's
// folders), each under its lock, none held while another is waited for; the
// lines done leave this account's note. Another account's note is read,
// never written, and leads only to marked pages among others (TakeBack::
// MarkedPagesOnly). When a document this account's own note names shows
// that a save of the record was taken by its row and `file` is still there,
// no record naming it (`named`), the save stopped before its old file went:
// the file and its text go, each only while it is the very file the save
// read as this account's own note says, and the lines done leave the note.
// Returns the notes that cannot be read (nothing is removed on their word),
// the asides left beside, and what was found under the record's file's or
// text's name and left (a file put there since, or one no note of this
// account's identifies), for the caller to name.
HeldFiles RemoveUntakenSavesOfRecord(const QuillmarkState& qm, const common::HeldFile& file,
                                     const RecordImageOf& recordImage, const DocumentLocker& lock,
                                     const std::function<bool(const common::HeldFile& file)>& named = {});

// What this account's own note beside the record's file `file` holds of the
// save `token` into `document` (of one of `jobs`; the job's spelling, as
// the note's lines name it, or another spelling that the folders the batch
// holds lead to the same file by): what it kept and placed, by identity.
// Nothing from any other note, or a line of the older forms.
std::optional<NotedSave> OwnNotedSave(const QuillmarkState& qm, const common::HeldFile& file, const QStringList& jobs,
                                      const QString& document, const QString& token);

// Each note beside the files of `folder` (not its sub-folders): the record
// files they stand beside, reached the way `folder` is, for the job start's
// sweep.
std::vector<common::HeldFile> FilesWithNotes(const common::HeldFile& folder);

// Whether a name is a note's (".~NAME[.UID].qmsaves").
bool IsNoteName(const QString& name);

// The lines of the save of `mark` into `document` (the job's spelling, as
// the save wrote it in the note) leave this account's note
// beside the record's file `file` (never another account's, nor anything
// else under its name), in the note's one write-then-rename: a stop leaves
// the note whole, or without them. The note goes only when no other save's
// line is left in it.
void RemoveSaveFromNote(const common::HeldFile& file, const QString& document, const QString& mark);

}  // namespace quillmark
