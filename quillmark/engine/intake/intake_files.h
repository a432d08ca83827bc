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
// Takes an input file into the job's own temporary folder (an existing
// target is an error) as the user's own file, before anything there reads
// it: the user's own is moved (MoveNewFile); a file of another account, or
// one with a second link, is copied whole and flushed and its original then
// removed by its identity (common::MoveAsCopy), so the batch never holds a
// page another account owns. `read`: the source's status as intake found
// it. Where the original could not go, the copy goes again and the error
// is thrown: the page is never taken twice.
void TakeNewFile(const QString& source, const struct stat& read, const QString& target);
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
