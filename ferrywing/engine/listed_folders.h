#pragma once
// The way from the first folder another account may change down to a file
// a run sends, as the listing (or, for a file named by itself, the
// gathering) saw it, and the walk along that way when the file's turn
// comes. A path is looked up afresh at each use: between the listing and
// the send another account that may write a folder on the way can rename a
// folder away (the folder a pattern lists included) and put a link (or
// another folder) in its place, and the path would then lead into the
// user's own private files. So the send enters the first folder another
// account may change by its path and every folder below it through the
// descriptor of the one above, never following a link, and only as the
// very folder (device and inode) seen there before.

#include <QString>
#include <vector>

#include "common/file_identity.h"

namespace ferrywing {

// One folder below the starting folder, as the listing found it.
struct ListedFolder {
  QString name;
  common::FileId id;
};

// Where the walk to a file starts and the folders it passes.
struct ListedWay {
  // Entered by its path, links followed: the first folder on the path that
  // another account may change, or where there is none the folder a
  // pattern lists. Empty: the file's own folder.
  QString root;
  std::vector<ListedFolder> folders;
  // Whether a listing found the folders (a folder pattern), or they were
  // only looked at on the way to a file named by itself; the refusals say
  // which.
  bool listed = false;
};

// The way to a file named by itself: from the first folder on its path
// that an account other than the user (or root) may change, each folder
// below it down to the file's own as it is now.
ListedWay WayToNamedFile(const QString& path);

// The way to a folder a pattern lists, the same way: from the first folder
// on its path another account may change down to the folder itself, or
// the folder itself where no folder on its path is one.
ListedWay WayToListedFolder(const QString& folder);

// The entry `name` of `folder` as the listing finds it, a link not
// followed (its identity is then the link's, which no walk will match).
ListedFolder ListedFolderAt(const QString& folder, const QString& name);

// The walk to the folder that holds `path`: the descriptor of that folder
// and, in `fileName`, the name to open in it; -1 with the reason in
// `refused` when the way is no longer the listed one (a folder on it is a
// link, no folder, or another folder than the one listed). The caller
// closes the descriptor.
int OpenListedFolder(const QString& path, const ListedWay& way, QString& fileName, QString& refused);

// Opens the entry `name` of the open folder for reading as a regular file:
// a link is not followed and a pipe is not waited on. -1 with the reason,
// naming `path`, when it is anything else or cannot be opened.
int OpenFileAt(int folderFd, const QString& name, const QString& path, QString& refused);

}  // namespace ferrywing
