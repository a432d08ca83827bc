#pragma once
// Whether the program may trust a file it finds under a name, in two forms,
// one for each kind of file. A file that fails is named with its owner and
// kind and left alone: never read, written, moved or removed.
//
// - A file the program made for itself (an aside, a hidden temporary, its
//   own note, record or journal), in any folder: a regular file, not a
//   link, the running account's, with exactly one link.
// - A document or record file in a folder other accounts may write (an
//   output, log or input folder shared by stations): a regular file, not a
//   link, with exactly one link, of any owner (stations of several accounts
//   share documents; whether this account may write it is the mode's to
//   say, through the open).
//
// One link, because a hard link carries its victim's owner and mode: a
// link another account makes to the user's private file passes every other
// test and would lead the program to read or write that file.
//
// Give each test the status of the entry itself (lstat, fstatat with
// AT_SYMLINK_NOFOLLOW) or, better, of the descriptor the program then uses
// (fstat after an open with O_NOFOLLOW), so the file judged is the file used.

#include <QString>

struct stat;

namespace common {

// Empty when `info` is a file the program made for itself; else why not,
// naming `path`, its owner and kind: "/out/.a.qmconvert is a regular file
// with 2 links (owner ann); it is left alone".
QString WhyNotOwnFile(const QString& path, const struct stat& info);
bool IsOwnFile(const struct stat& info);

// Empty when `info` is a document or record file that may be trusted in a
// folder other accounts may write; else why not, as above.
QString WhyNotSharedFile(const QString& path, const struct stat& info);
bool IsSharedFile(const struct stat& info);

// What an entry is, for those messages: "a symbolic link", "not a regular
// file" (a folder, a pipe, a device), "a regular file with 2 links", "a
// regular file".
QString KindOfEntry(const struct stat& info);

}  // namespace common
