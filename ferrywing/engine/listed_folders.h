#pragma once
// The way from "/" down to a file a run sends, as the listing (or, for a
// file named by itself, the gathering) saw it, and the walk along that way
// when the file's turn comes.
//
// A path is never looked up again by its text: between the listing and the
// send another account that may write a folder on the way can rename a
// folder away (the folder a pattern lists included) and put a link (or
// another folder) in its place, and the path would then lead into the
// user's own private files. So the way is found once, by the one walk from
// "/" (common/level_walk.h): each level looked at as it is through its
// descriptor and judged with the one folder test, links and ".." taken as
// the system takes them, and a link followed only where no other account
// may point it elsewhere (never in a folder others may change without a
// sticky bit), so what is kept is the real folders, never a link's. The
// first level another account may change, or a sticky level whose next
// folder is another account's (that account's to rename), is where the
// walk at send time starts: the levels above it are entered by their real
// names without following a link, and every folder below it only as the
// very folder (device and inode) seen there before.

#include <QString>
#include <QStringList>
#include <vector>

#include "common/file_identity.h"

namespace ferrywing {

// The working folder as the system gives it, its bytes kept
// (common/name_bytes.h); empty when it cannot be told.
QString WorkingFolder();

// The path as given, made absolute from the working folder but not
// cleaned: ".." after a link leads where the system takes it.
QString AbsoluteAsGiven(const QString& path);

// One folder below the starting folder, as the listing found it.
struct ListedFolder {
  QString name;
  common::FileId id;
};

// Where the walk to a file starts and the folders it passes.
struct ListedWay {
  // The real names from "/" down to the first folder another account may
  // change, that folder included; where there is none, down to the file's
  // own folder (or the folder a pattern lists).
  QStringList trusted;
  // The real path those names spell, for the texts.
  QString root;
  // The folders below it, each as it was seen.
  std::vector<ListedFolder> folders;
  // Whether a listing found the folders (a folder pattern), or they were
  // only looked at on the way to a file named by itself; the refusals say
  // which.
  bool listed = false;
  // Why the way could not be found (a folder missing, a link another
  // account may change); the file is then not sent.
  QString refused;
  int refusedError = 0;
};

// The way to a file named by itself: to the folder that holds it, its own
// name not looked at.
ListedWay WayToNamedFile(const QString& path);

// The way to a folder a pattern lists, the folder itself included.
ListedWay WayToListedFolder(const QString& folder);

// Why the walk along a way stopped: the errno of the call that failed, or
// kWayChanged when the way is no longer the one seen (a folder on it is a
// link, no folder, or another folder than the one seen).
inline constexpr int kWayChanged = 0;

// The walk to the last folder of the way: its descriptor, or -1 with the
// reason in `refused` and its cause in `cause`. The caller closes it.
int OpenWayEnd(const ListedWay& way, QString& refused, int& cause);

// The walk to the folder that holds `path`: the descriptor of that folder
// and, in `fileName`, the name to open in it; -1 as OpenWayEnd.
int OpenListedFolder(const QString& path, const ListedWay& way, QString& fileName, QString& refused, int& cause);
int OpenListedFolder(const QString& path, const ListedWay& way, QString& fileName, QString& refused);

// Opens the entry `name` of the open folder for reading as a regular file:
// a link is not followed and a pipe is not waited on. -1 with the reason,
// naming `path`, when it is anything else or cannot be opened.
int OpenFileAt(int folderFd, const QString& name, const QString& path, QString& refused);

}  // namespace ferrywing
