#pragma once
// Files a program keeps for its own user alone: opened without following a
// link someone else may have put in their place, made readable by nobody
// else.

#include <QFile>
#include <QString>

#include "common/file_identity.h"  // AccountName, for the reasons given here

namespace common {

// Opens `file` (its name already set) for appending, creating it with
// read and write for its owner only. A final symbolic link is not followed
// and anything but a regular file is refused, so a planted link or pipe
// cannot send the lines elsewhere or hold the program; a file of another
// account is refused too. Empty on success, else the reason.
QString OpenOwnerOnlyForAppend(QFile& file);

// Makes the user's own file at `path` readable and writable by its owner
// only, through a descriptor of the file checked: a link there is not
// followed and a file of another account is not touched. False with errno
// set when it could not be done.
bool RestrictFileToOwner(const QString& path);

// Reads a regular file that is the running user's alone, without following a
// final link; the check is made on the file opened, so nothing can be
// swapped in between. Empty `why` on success, else the reason.
QByteArray ReadOwnFile(const QString& path, QString& why);

// Whether some account other than the running user may act as a member of
// the group: a private group of the user's own is not shared.
bool GroupHasOtherMembers(unsigned gid);

// Why the folder at `path` (a link there followed) is not one that only the
// running user may change: owned by another account, writable by others,
// or writable by a group some other account belongs to. Empty when it is
// the user's alone (or is not there).
QString FolderOthersMayChange(const QString& path);

// The same for the folder open at `folderFd`, judged through its
// descriptor (its path may lead elsewhere by now); `folderPath` only where
// the system shows no descriptors.
QString OpenFolderOthersMayChange(int folderFd, const QString& folderPath);

}  // namespace common
