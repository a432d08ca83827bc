#pragma once
// The file moves of intake. Each throws common::QmError (58 when the target
// exists, else the system's error) and leaves the source where it was when
// it fails; a copy appears under its name only once it is complete.

#include <QString>

namespace quillmark {

// Copies to a new file; an existing target is an error.
void CopyNewFile(const QString& source, const QString& target);
// Copies, replacing any file at target.
void CopyFileOver(const QString& source, const QString& target);
// Moves (renames, or copies and removes across file systems); an existing
// target is an error.
void MoveNewFile(const QString& source, const QString& target);
void RemoveFile(const QString& path);

}  // namespace quillmark
