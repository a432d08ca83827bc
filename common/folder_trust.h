#pragma once
// Whether accounts other than this one may change a folder: one test, on the
// folder's descriptor, for every folder the programs judge (a job's
// temporary folder, the state folders of the records, the folders kept
// pages go to, the levels a transfer walks, the sub-folders of an output).
//
// An account may change a folder's entries when it owns the folder, when
// the folder's mode lets every account write it, when it is a member of the
// folder's group and the group may write it, or when an access-control
// list entry names it (or a group it is a member of) with the right to
// write. Root may change anything anyway, so a folder of root's is judged
// as one of this account's.

#include <QString>

// GroupHasOtherMembers, the count the test makes, was declared here.
#include "common/file_writers.h"

namespace common {

// What the folder is for, which decides what a sticky bit is worth.
enum class FolderUse {
  // Every entry in it must be of this account's making (a job's temporary
  // folder, the folder of its records): an account that may add an entry
  // is one too many, sticky bit or not.
  OwnEntries,
  // It holds or leads to this account's entries among others' (a folder
  // above the records, /tmp, a folder of kept pages): a sticky bit keeps
  // the others from renaming or removing what is not theirs. Its owner is
  // never kept from it.
  SharedEntries,
};

// The answer of the one test.
struct FolderChangers {
  // Empty when no account but this one and root may change the folder's
  // entries; else why, naming the folder, its owner, its mode and, for an
  // access-control list, the entry: "/scans/temp may be written by qmtemp
  // through its access-control list entry user:qmtemp:rwx (owner ann, mode
  // 0770)".
  QString why;
  // It belongs to this account; to an account that is neither this one
  // nor root.
  bool ownFolder = false;
  bool otherOwner = false;
  // Its mode lets every account write it (a sticky bit notwithstanding).
  bool everyAccount = false;

  bool Nobody() const { return why.isEmpty(); }
};

// The one test, on the folder open as `folderFd` (O_PATH will do; its path
// may lead elsewhere by now, `folderPath` only names it).
// The access-control list is read through the descriptor
// (system.posix_acl_access); a file system without them has none. A folder
// whose status cannot be read is answered as one others may change.
FolderChangers OthersMayChangeFolder(int folderFd, const QString& folderPath, FolderUse use);

// The one test, as OwnEntries, on the folder at `path` (a link there
// followed): its `why`. Empty too when nothing or no folder is there.
QString FolderOthersMayChange(const QString& path);

// The same for the folder open at `folderFd`; `folderPath` names it.
QString OpenFolderOthersMayChange(int folderFd, const QString& folderPath);

// The folder at `path` for this account's own entries, reached by the one
// walk from / (common/level_walk.h, WalkToOwnFolder): every level above it
// nobody else may change or passing by its sticky bit alone, the folder
// itself nobody else may write, a link followed only by the walk's one
// rule, missing levels made for the user alone (0700, no inherited
// access-control list). A link at the folder's own name to nothing is
// refused, never made. The descriptor (O_PATH; the caller closes it), or
// -1 with `why` naming the folder or the level refused. `refusedLevel`,
// when given, is set to the level the folder test refused (the folder
// itself or one above it); it stays empty when the walk failed otherwise.
int OpenOwnFolder(const QString& path, QString& why);
int OpenOwnFolder(const QString& path, QString& why, QString* refusedLevel);

}  // namespace common
