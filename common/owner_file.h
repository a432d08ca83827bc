#pragma once
// Files a program keeps for its own user alone: opened without following a
// link someone else may have put in their place, made readable by nobody
// else.
//
// Whatever the umask, such a file is made 0600. One found with more mode
// bits in a folder that is the user's own and that nobody else may enter
// (mode 0700 or less, as the programs make their state folders) was made
// there under the umask by an earlier run of the user's, as nobody else can
// reach it: it is set to 0600 and used.

#include <QFile>
#include <QString>

#include "common/file_identity.h"  // AccountName, for the reasons given here
#include "common/folder_trust.h"   // the folder tests that moved from here

namespace common {

// Opens `file` (its name already set) for appending, creating it with
// read and write for its owner only. A final symbolic link is not followed
// and anything but a regular file is refused, so a planted link or pipe
// cannot send the lines elsewhere or hold the program; a file of another
// account is refused too, and so is one of this account's that another
// account may write (common/file_writers.h: its mode with its group's
// members, its access-control list) where it is not mended as above. Empty
// on success, else the reason, naming the file and, where others may
// write it, who and how to go on.
QString OpenOwnerOnlyForAppend(QFile& file);

// Appends `bytes` to the user's own file at `path` as OpenOwnerOnlyForAppend
// opens it, and flushes it to disk: one flush per call, so a caller appends
// a whole entry at once. A file other accounts may write is refused, as
// ReadOwnFile refuses it. A write cut short leaves the file as it was.
// Throws common::QmError naming the file and the reason.
void AppendToOwnFile(const QString& path, const QByteArray& bytes);

// Makes the user's own file at `path` readable and writable by its owner
// only, through a descriptor of the file checked: a link there is not
// followed and a file of another account is not touched. False with errno
// set when it could not be done.
bool RestrictFileToOwner(const QString& path);

// Reads a regular file that is the running user's alone, without following a
// final link; the check is made on the file opened, so nothing can be
// swapped in between. A file another account may write is refused. Empty
// `why` on success, else the reason, naming the file.
QByteArray ReadOwnFile(const QString& path, QString& why);

}  // namespace common
