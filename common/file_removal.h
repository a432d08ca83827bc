#pragma once
// Removal through descriptors, and the one checked removal: an entry is
// moved to a private name in its folder, checked there to be the entry the
// caller accepted, and only then removed, so nothing put under its name
// meanwhile is ever removed. A removal stopped between its move and its end
// is put back from the private name.

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "common/file_identity.h"

struct stat;

namespace common {

// The lock file of a folder (platform/system/lock_file.h). The removals here
// never remove it: a lock held in a lock file that its name no longer leads
// to guards nothing.
inline constexpr QLatin1StringView kLockFileName{".qmlocks"};

// The names of the entries of the folder open at `fd` (O_PATH will do), as
// the system gives them, "." and ".." left out. `error`, when given, is set
// to the errno of a folder that could not be read (0 when it was read
// whole).
std::vector<QByteArray> NamesAt(int fd, int* error = nullptr);

// Removes the entry at the path through a descriptor of its folder: a link
// is removed as a link, never followed; a folder is emptied through a
// descriptor opened O_DIRECTORY | O_NOFOLLOW, each entry found there removed
// with unlinkat, its sub-folders likewise, so an entry swapped for a link at
// any moment is removed as that link and nothing it names is touched.
void RemoveEntry(const QString& path);

// Removes every entry of `folder` but its sub-folders, the same way: through
// a descriptor of the folder, each entry found there that is no folder
// removed with unlinkat, never by a path after a check. The folder's lock
// file goes only while no lock is held in it, here and in RemoveEntry.
void RemoveFilesIn(const QString& folder);

// Removes the entry `name` of `folder` through a descriptor of the folder
// when it is no folder (a link is removed as a link). False, with errno set,
// when it could not be removed.
bool RemoveFileIn(const QString& folder, const QString& name);

// Removes the entry `name` of `folder` the same way, only while `still`
// accepts what is there now (as fstatat sees it, a link not followed): the
// entry is checked, entered in the user's removal record (removal_record.h),
// moved to a private name in the same folder (a rename that replaces
// nothing), checked there to be the very entry accepted, and only then
// removed; otherwise it goes back. So nothing put in its place
// meanwhile is removed. With `folderMayBeLink` false a folder that is
// itself a link is refused too. 0 when removed, kEntryChanged when `still`
// refused it or it was replaced, else the system's error.
inline constexpr int kEntryChanged = -1;
int RemoveFileInIf(const QString& folder, const QString& name, const std::function<bool(const struct stat&)>& still,
                   bool folderMayBeLink = true);
// The same through a descriptor of the folder already open.
int RemoveCheckedAt(int folderFd, const QByteArray& name, const std::function<bool(const struct stat&)>& still);

// The one checked removal, for a name in a folder other accounts may write
// (output, log and input folders) and for a record's file wherever it is:
// the entry at `path` is removed only while it still holds the file the
// program read or wrote, by the identity recorded then (StillTheFileRead
// before the move to a private name, MovedFileIsTheOneRead after it). A
// step that removes a file later journals that identity and passes it
// back here. 0 when removed, kEntryChanged when another file (or nothing
// that was read) is there now, which is left alone, else the system's error.
int RemoveTheFileRead(const QString& path, const FileIdentity& read);

// What RemoveTheFileRead's or RemoveFileInIf's result leaves: empty when
// nothing stays under the name (it was removed, or was not there); else a
// line for the user naming the file that stays and why.
QString WhyLeft(const QString& path, int result);

// A file the program made for itself (a hidden temporary, an aside, its
// own note) removed from any folder, through the same checked removal,
// only while it passes the own-file trust test (common/file_trust.h) and,
// where `made` is known, is still the file made (its device and inode: for
// a file whose size and time of change were not yet known when its name was
// recorded). Empty when it was removed or is not there; else why it stays,
// naming it.
QString RemoveOwnFile(const QString& path, const std::optional<FileId>& made = std::nullopt);

// Removal by path, only for the job's own temporary folder and the user's
// own private folders (state, journals, records of work), where no other
// account can put a file under the name. True when nothing is left under
// the name (it was removed or was not there); false with errno set.
bool RemoveInOwnFolder(const QString& path);

// Puts back under their whole names the entries of `folder` that a removal
// stopped between its move and its end left under a private name (where the
// name is free again), by the user's removal record (removal_record.h): only
// the very file of the very folder each entry was made for, whoever owns it,
// and never one that a removal running now holds. The user's own entries
// that no record names go back by the name their private name keeps. A
// caller that removes from a folder calls it once before.
void PutBackHalfRemoved(const QString& folder);

// The same for a folder other accounts may write (an input, output or log
// folder), at a run's start: what the record names goes back as above; of
// the rest, only the user's own regular file with one link goes back, by the
// name its private name keeps (a plain file name, checked), never over an
// entry (renameat2 with RENAME_NOREPLACE) and never a file `held` names by
// identity (one a record of work in progress keeps for its own put-back).
// A text for each entry under a private name that stays (another account's,
// a link, a second link, one held, one whose name is taken), naming it, for
// the program to show; nothing for one a removal running now holds.
QStringList PutBackHalfRemovedInShared(const QString& folder, const std::vector<FileId>& held = {});

// The same for every entry the user's removal record names, in whichever
// folder, for each program's start: a removal stopped in a folder nothing
// removes from again (an input, output or log folder) leaves nothing hidden
// there. A text for each entry that stays aside because another file has
// come under its name since, naming both, for the program to show.
QStringList PutBackStoppedRemovals();

// Removes a record's folder (a journal or a record of work in the user's
// own state folder) so that a stop at any call leaves either the whole
// folder under its name or nothing there: it is renamed first to a private
// name beside it (".NAME.<32 hex>.qmclosed"), the rename flushed to disk,
// and only then emptied and removed as RemoveEntry removes. A reader thus
// finds the record whole or not at all, never the half a stop left. What
// an earlier removal left under such a name goes too (RemoveClosedRecords).
// False, with errno set, when the folder could not be renamed aside: it is
// still there whole. Throws QmError when the rename could not be flushed:
// the folder is left whole under its private name (a power loss may bring
// it back under its own), and the next start removes it.
bool RemoveRecordFolder(const QString& path);

// Removes what removals of the record folder at `path` left under their
// private names when a stop cut them short: only folders of the user's own
// under names of that form, each through a descriptor. A program calls it
// at its start, before it looks for the record.
void RemoveClosedRecords(const QString& path);

}  // namespace common
