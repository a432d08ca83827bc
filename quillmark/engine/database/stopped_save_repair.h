#pragma once
// The repair of a save of this station's own that was stopped, on the word
// of its own save record (own_save_record.h) alone: finished when its row
// was stored (the record's old file, its text, its note and its aside go,
// each only while it is the file the record names), stored as it meant to
// when every page it marked is there, else undone (a Replace's document put
// back from its aside, the marked pages or the placed file removed). Writes
// no evidence of its own; acts only on the target, its text file and the
// save's own asides and temporaries beside them, inside the job's folders.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "quillmark/engine/database/untaken_saves.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Finishes or undoes a save of this station's own to `target` that was
// stopped, from its record (OwnSaveRecord: RecordFileMove::Journal, "image="
// the image column's text before that save, "key." the record's key). When
// the record of the key names the target, the row was stored: what the save
// left (the old file, its text, its note, what was kept aside) goes; for a
// Replace only while the target is still the very file the save placed,
// else what it kept stays beside, named. Otherwise, when the record still
// names its old file, the document holds every page the save marked and its
// text file is the one placed, `store` stores the record with the values the
// save recorded (never for a Replace); failing that the save is undone: a
// Replace's document goes back from its aside (judged by the identity
// journaled, whoever owns it) while the name still holds the file the save
// placed, otherwise the pages with the save's mark go (an unmarked file by
// the device and inode it had when placed); the text file goes back from
// its aside, or the one placed goes, by identity (TakeBackText). A save of the older form without a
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
// job ran with other folders), or a folder it was made in that its name no
// longer leads to (SaveFoldersHeld::elsewhere, each named in `left`): it is kept
// for a run that has them, and nothing is done meanwhile. Where they are the
// folders recorded, the repair works in them through the descriptors that
// check opened (a record of the older form names none: by name). Throws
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
// An undo writes each step of its take-back into the record through
// `rewrite` (the whole record, written whole and flushed; throws when it
// cannot) before making it, and finishes a take-back the record says was
// begun (TakeBackSaveAndText's TakeBackSteps).
bool RepairInterruptedSave(const QuillmarkState& qm, const QString& target, const QByteArray& journal,
                           const std::function<bool(const QString& image)>& named,
                           const std::function<bool(const QByteArray& journal)>& store = {},
                           const RecordImageOf& recordImage = {}, QStringList* left = nullptr,
                           qint64 journalWrittenNs = 0,
                           const std::function<void(const QByteArray& record)>& rewrite = {});

}  // namespace quillmark
