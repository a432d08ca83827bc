#pragma once
// Small helpers for paths, file names, numbers and case that all four programs
// use. Stored paths may come from Windows files, so the name and folder
// helpers accept "\" as well as "/"; paths this program builds use "/".

#include <QLatin1StringView>
#include <QString>
#include <functional>

#include "common/file_identity.h"

struct stat;

namespace common {

// The lock file of a folder (platform/system/lock_file.h). The removals here
// never remove it: a lock held in a lock file that its name no longer leads
// to guards nothing.
inline constexpr QLatin1StringView kLockFileName{".qmlocks"};

// True for "/..." and, in values that come from Windows files, for a drive
// letter with a colon ("C:...") or a UNC path ("\\server\...").
bool IsFullPath(const QString& path);

// The extension of the file name (never of a dotted folder), upper case, cut
// to its first three characters; empty when the name has no ".".
QString GetFileExtension(const QString& path);

// The text after the last "/" or "\"; the whole text when it has neither.
QString GetFileNamePart(const QString& path);

// The text before the last "/" or "\", without it; empty when there is none.
QString GetFolderPart(const QString& path);

// The folder a path names its entry in, for a call on that folder: "." for
// a bare name, "/" for an entry at the root, else GetFolderPart.
QString FolderOfEntry(const QString& path);

// folder + "/" + name, without doubling a separator the folder ends with.
QString JoinPath(const QString& folder, const QString& name);

// Where a path leads once links and ".." are resolved as the system does:
// the longest leading part that exists, resolved, with the rest after it ("\"
// read as "/"; a relative path from the current folder). A folder that is a
// link to elsewhere leads elsewhere; a link as the last part leads to what it
// names.
QString ResolvedPath(const QString& path);

// The path lies, once resolved, inside the folder (resolved too), not the
// folder itself. False for an empty path or folder.
bool PathInside(const QString& path, const QString& folder);

// A file name that stays in its folder: not empty, ".", "..", and without
// "/", "\" or NUL.
bool IsPlainFileName(const QString& name);

// Whether anything is at the path, a link included (not what it names).
bool EntryExists(const QString& path);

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
// entry is checked, moved to a private name in the same folder (a rename
// that replaces nothing), checked there to be the very entry accepted, and
// only then removed; otherwise it goes back. So nothing put in its place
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

// Puts back under their whole names the user's own entries of `folder` that
// a removal stopped between its move and its end left under a private name
// (where the name is free again): a name too long to be kept in the private
// name is taken from the removal's record in the user's state folder, and
// only for the very file and folder it was written for. A caller that
// removes from a folder calls it once before.
void PutBackHalfRemoved(const QString& folder);

// The path of the entry of `folder` named `name` without regard to case; the
// exact spelling wins where several match. When none matches, the path as
// spelt, so a caller can create it.
QString FindFileNoCase(const QString& folder, const QString& name);

// The same for a whole path: its file name looked up in its folder.
QString FindPathNoCase(const QString& path);

// Whether a file answers to the path without regard to case.
bool ExistsNoCase(const QString& path);

QString ZeroString(int n);

// The decimal text of value preceded by as many zeros as width exceeds its
// length; never shortened. A negative value gets its zeros in front of the
// minus sign ("00-7"), as the file names made with it always had.
QString PadNumber(qint32 value, qint32 width);

int ToCheckboxValue(int flag);

// The text without leading and trailing blanks (spaces only; tabs and line
// breaks stay).
QString TrimBlanks(const QString& text);

// First letter of the text and of every word after a blank upper case, the
// rest lower case; leading and trailing blanks removed.
QString ProperCase(const QString& text);

// True when the folder exists at the end, creating every missing level.
bool CreateFolderPath(const QString& path);

// The same; on failure `reason` holds the system's reason ("Permission
// denied"), followed by the folder that could not be made when it is one
// above `path` ("Permission denied (/srv/scans)"), for a message that tells
// the user what to fix.
bool CreateFolderPath(const QString& path, QString& reason);

// Appends the whole content of source to target (created when missing), byte
// for byte, the source read through the one way into a shared folder
// (OpenInSharedFolder: a link or pipe there is refused). Nothing happens
// when source does not exist. Throws QmError.
void AppendTextFile(const QString& source, const QString& target);

// Whether two files hold the same bytes (false when either cannot be read,
// is a link or is not a regular file).
bool SameBytes(const QString& a, const QString& b);

}  // namespace common
