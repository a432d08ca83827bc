#pragma once
// Small helpers for paths, file names, numbers and case that all four programs
// use. Stored paths may come from Windows files, so the name and folder
// helpers accept "\" as well as "/"; paths this program builds use "/".

#include <QString>
#include <QStringList>

// The removals through descriptors were declared here; callers still reach
// them through this header.
#include "common/file_removal.h"

namespace common {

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

// Why this account cannot add an entry to `folder` (the system's reason,
// as access(2) judges it with the account's own rights): "/out cannot be
// written: Permission denied". Empty when it can, or when nothing says it
// cannot.
QString WhyFolderCannotBeWritten(const QString& folder);

// folder + "/" + name, without doubling a separator the folder ends with.
QString JoinPath(const QString& folder, const QString& name);

// Where a path leads, as the one walk (common/level_walk.h, the rule of
// WalkToNamedFolder) takes it, for a name two spellings of one file or
// folder share: links followed by the one link rule, ".." taken along the
// real folders, a link as the last part leading to what it names (where it
// would be, when nothing is there). Where the walk stops (a level missing,
// a file, a level that cannot be searched, a link the rule does not
// follow) the rest is kept as spelt after the real path of where it
// stopped, its "." and ".." taken as text: a refused link keeps its own
// name, and nothing is looked up through it. "\" is read as "/"; a
// relative path is taken from the current folder.
QString ResolvedPath(const QString& path);

// The same; `refused` says why a link on the way was not followed (the
// link, its owner, the folder that holds it and the folder it leads to),
// for a caller that must not go on with the name as spelt; empty when none
// was refused.
QString ResolvedPath(const QString& path, QString& refused);

// The path lies, once resolved, inside the folder (resolved too), not the
// folder itself. False for an empty path or folder.
bool PathInside(const QString& path, const QString& folder);

// A file name that stays in its folder: not empty, ".", "..", and without
// "/", "\" or NUL.
bool IsPlainFileName(const QString& name);

// Whether anything is at the path, a link included (not what it names).
bool EntryExists(const QString& path);

// The names of the entries of `folder` that are no folder (a link judged
// by what it leads to), each as the system holds it (common/name_bytes.h),
// in the order of their bytes (of the working folder when `folder` is
// empty); none when the folder cannot be read.
QStringList FileNamesIn(const QString& folder);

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

// True when the folder exists at the end, creating every missing level by
// the one walk (common::MakeNamedFolder): links followed by its rule only.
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
