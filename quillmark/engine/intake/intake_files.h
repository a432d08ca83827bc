#pragma once
// The file moves of intake, from the input folder (which other accounts may
// write) into the job's own temporary folder, and the removals there. Each
// throws common::QmError (58 when the target exists, else the system's
// error) and leaves the source where it was when it fails; a copy appears
// under its name only once it is complete.

#include <QString>

struct stat;

namespace quillmark {

// Copies to a new file; an existing target is an error.
void CopyNewFile(const QString& source, const QString& target);
// Copies, replacing any file at target.
void CopyFileOver(const QString& source, const QString& target);
// Moves (renames, or copies and removes across file systems); an existing
// target is an error.
void MoveNewFile(const QString& source, const QString& target);
// Removes a file of the job's own temporary folder by its name: only there,
// where no other account can put a file under the name.
void RemoveFromOwnTempFolder(const QString& path);

// Removes an input file (or its side file) from the input folder, which
// other accounts may write, only while its name still holds the file intake
// read (`read`, its status then, after intake's own last change to it):
// common::RemoveTheFileRead. A file put in its place since is another
// input, and stays for the next batch. Throws common::QmError when the
// removal itself fails.
void RemoveInputFile(const QString& path, const struct stat& read);

}  // namespace quillmark
