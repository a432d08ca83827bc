#pragma once
// What a save keeps aside and what it places, and the record's old file it
// removes, each judged by its file identity, never by its name or bytes.
// Evidence: the aside of a Replace (".~NAME.kept.TOKEN.ext", beside it: the
// very document found, exchanged with the new file, or where the file
// system cannot exchange, a copy of it), and the identity of each file
// placed and kept, which the save's own record journals. An aside is
// put back, and a placed file, an aside or the record's old file removed,
// only on the word of the station's own save record or this account's own
// note, and only while the name still holds the very file named there.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "common/file_identity.h"
#include "common/held_path.h"

namespace quillmark {

// Files a save left as they are, as the run reaches them: named for the
// user once spelt as the job names them (QuillmarkState::AsNamed).
using HeldFiles = QList<common::HeldFile>;

// The name the file a target held is kept under while its save is
// undecided, beside it: told apart from the temporaries by ".kept", so that
// no sweep takes it for what a killed save left. Reserved, not made.
common::HeldFile MakeAsideName(const common::HeldFile& near);

// The name a save keeps what `near` held under: ".~NAME.kept.TOKEN.ext",
// after the save's own token, so that any station of the job that takes the
// save back finds it beside the document.
common::HeldFile SaveAsideName(const common::HeldFile& near, const QString& token);

// An aside's name: ".~NAME.kept.XXXXXX.ext", or with a save's token.
bool IsAsideName(const QString& name);

// The identity of the regular file a name holds (not of what a link names),
// as a journal or note keeps it; empty when there is none.
QString IdentityText(const common::HeldFile& path);

// Where a file a save placed lives, from its identity's text; journals
// written before the whole identity was kept hold "DEVICE:INODE" alone. A
// rename keeps the device and inode (and sets a new change time), so they
// are the evidence that a name still holds the file a save placed there.
std::optional<common::FileId> PlacedIdOf(const QString& text);

// Whether the entry at `path` is the regular file a save placed (`placedAs`):
// its device and inode, and where the identity holds them its size, birth
// time or generation and modification time (a file made later on a reused
// inode number, or written since, is not it).
bool HoldsPlaced(const common::HeldFile& path, const QString& placedAs);

// Removes a file a save placed or kept aside only while `path` still holds
// it (`judged`, its device and inode: the save's own rename set it a new
// change time after its journal named it): whatever another account put
// under the name in the shared folder meanwhile stays. 0 when removed.
int RemoveJudged(const common::HeldFile& path, const std::optional<common::FileId>& judged);

// Puts what a save kept aside back at `target`; a failed flush of the
// folder alone leaves it in place, which nothing here mends. An aside that
// is a second name of the file at `target` (nothing was placed there) only
// goes: a rename between two names of one file leaves both.
void PutAsideBack(const common::HeldFile& aside, const common::HeldFile& target);

// What a save placed and kept, by identity ("DEVICE:INODE:..." each, whole),
// as this account's note keeps it for the account's other stations: the
// document a Replace found (kept under its aside's name once exchanged with
// the new file) and the new document placed, and the document's text file
// as found and as placed (empty where there was none). Where the file
// system could not exchange, what was kept is a copy: `documentThere` and
// `textThere` are then the files the save found at their names, which stay
// there until the new ones are renamed over them.
struct NotedSave {
  QString keptDocument;
  QString documentPlaced;
  QString textFound;
  QString textPlaced;
  QString documentThere;
  QString textThere;
};

// An aside a save kept of `document`. Judged by the identity the save's own
// record or this account's note journaled (`keptAs`): the aside is the very
// file the save found at the document's name, whoever owns it. Without a
// journaled identity (a mark alone, or a record of the older form): a file
// as the shared-folder trust test takes it, of the document's own account.
// Anything else under that name is no aside of the save's.
bool IsKeptAside(const common::HeldFile& aside, const QString& keptAs, const common::HeldFile& document);

// A document's text file as a save placed it, from the save's journal: its
// name, the aside the old text was kept under, the identity of the text
// file placed and of the old text as found (empty where there was none).
struct PlacedText {
  common::HeldFile target;
  common::HeldFile aside;
  QString placedAs;
  QString found;
};

// Takes back a save's text, its row not stored, by identity alone: while
// the name holds the very text file the save placed, the old text goes back
// from its aside (or, where there was none, the placed file goes); an aside
// that is still a second name of the text as found only goes. Where the
// text file was written since, nothing is changed: returned for the caller
// to name are the aside and the text file that holds the record's text
// twice.
HeldFiles TakeBackText(const PlacedText& text);

// Removes what a save of the record left at `path` (the record's old file or
// its text side file) only while it is still the very file the save read
// (`read`; where it knows the birth and modification times, by what a
// rename keeps, for a file a stopped removal put back under its name);
// anything else found there, or a file the save did not read, is left alone
// and named in `left`.
void RemoveWhatTheSaveRead(const common::HeldFile& path, const std::optional<common::FileIdentity>& read,
                           HeldFiles& left);

// Removes a deleted record's file and its text side file (`side`, the file
// itself where it has none), each only while it is the file read under the
// record's lock (`fileRead`, `sideRead`; nothing read: left as it is).
// Returned are those another file was put under meanwhile, left where they
// are; any other failure throws.
HeldFiles RemoveDeletedRecordFiles(const common::HeldFile& file, const std::optional<common::FileIdentity>& fileRead,
                                   const common::HeldFile& side, const std::optional<common::FileIdentity>& sideRead);

}  // namespace quillmark
