#pragma once
// Which file an entry is, whatever names lead to it: its device and inode.
// Two names with one identity are one file (a hard link, a bind mount, a
// case-folding file system); a file renamed over another is another file.
// It says nothing of the file's content: a caller that must know nobody
// wrote the file in between keeps its own stamp beside it (sizes, times,
// pages), and compares both.

#include <QString>
#include <optional>

struct stat;

namespace common {

struct FileId {
  quint64 device = 0;
  quint64 inode = 0;
  bool operator==(const FileId&) const = default;
};

FileId FileIdOf(const struct stat& info);

// The identity of what the path names, links followed; nothing when the
// path leads nowhere.
std::optional<FileId> FileIdAt(const QString& path);

// The identity of the entry at the path itself, a final link not followed.
std::optional<FileId> EntryIdAt(const QString& path);

// Whether two paths lead to one file (links followed). False when either
// leads nowhere.
bool SameFile(const QString& a, const QString& b);

// Whether the entry `now` is still the regular file `read` was taken of:
// the same identity, size and time of change. For a removal that must leave
// a file put under the name since.
bool StillReadFile(const struct stat& now, const struct stat& read);

// The login name of an account, or its number when it has none.
QString AccountName(unsigned uid);

// The login name of an account; empty when the system knows none.
QString KnownAccountName(unsigned uid);

}  // namespace common
