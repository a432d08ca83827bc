#pragma once
// The paths the file side of an update save acts on: a stored path's
// separators, the folder entry a rename or removal reaches, and whether a
// path lies in the job's input or output folder (the only folders a save
// moves or removes files in). Writes nothing.
#include <sys/stat.h>

#include <QFileInfo>
#include <QString>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Stored paths may come from Windows files; the program's own use "/".
QString Slashed(const QString& path);

// The folder entry a rename or removal of `path` acts on: its folder
// resolved, its own name kept (a link there is the link itself). Empty when
// the name is none.
QString ResolvedEntry(const QString& path);

// Whether `path` (the job's spelling) lies in the job's input or output
// folder, links and ".." resolved; a folder the batch holds is the one it
// walked to, wherever its name leads now.
bool InsideJobFolders(const QuillmarkState& qm, const QString& path);
// The same for a path already through a folder the batch holds.
bool InsideJobFolders(const QuillmarkState& qm, const common::HeldFile& path);

// A regular file, not a link to one.
bool IsPlainFile(const common::HeldFile& path);

// ".ext" of a file with an extension, else nothing.
QString DotExtension(const QFileInfo& info);
// An empty hidden file ".~BASE" + `tail` + ".EXT" beside `near`, made
// exclusively (the X's of `tail` become a unique part): a save's temporary
// or the reservation of an aside's name, reached the way `near` is. Throws
// QmError.
common::HeldFile MakeHiddenFileBeside(const common::HeldFile& near, const QString& tail);

// The status of the entry at `path` itself; nothing when there is none.
std::optional<struct stat> EntryStatusAt(const common::HeldFile& path);

}  // namespace quillmark
