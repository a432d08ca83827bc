#pragma once
// The one way a page or document moves in all four programs, and the flushes
// that make a written file durable before the step that depends on it.
//
// A move never loses the file: within one file system it is a rename(2);
// across file systems the data is copied to a hidden temporary file beside
// the target, every write checked, flushed with fsync and its size compared
// with the source's, renamed into place, the folder flushed, and only then is
// the source removed. Any failure removes the partial copy, leaves the source
// where it was and throws QmError naming both paths (the library's text in
// detail()). Qt's QFile::rename must not be used for this: across file
// systems it removes the source before a failed write is noticed.

#include <QString>

namespace common {

enum class ExistingTarget {
  Refuse,   // an existing target fails the move with "File already exists"
  Replace,  // an existing target is replaced in one step
};

void MoveFile(const QString& source, const QString& target, ExistingTarget existing = ExistingTarget::Refuse);

// Flushes a written file's data and size to disk. Throws QmError.
void SyncFile(const QString& path);

// Flushes a folder's entries (names created, renamed or removed in it) to
// disk. Throws QmError.
void SyncFolder(const QString& folder);

// Whether a file name is one of the move's own temporary copies (".NAME.~mv"
// followed by six characters): a kill during a copy across file systems can
// leave one beside its target, and a folder listing must not take it for a
// page.
bool IsMoveTemporary(const QString& fileName);

}  // namespace common
