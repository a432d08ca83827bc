#pragma once
// Where a program keeps what its user writes. An installed suite's program
// folder holds programs only, whoever owns it (root's under /usr/local, the
// user's own under ~/.local, where an uninstall would take the user's files
// with it), so a user's jobs, batches and scheduled-job scripts go under
// that user's home, as the XDG base-directory rules place them; only a
// build's own program folder keeps the sample's folders beside the
// programs.

#include <QString>

namespace common {

// The user's home folder as $HOME names it (its bytes, as the system gave
// them), else as the account database does.
QString HomeFolder();

// $XDG_DATA_HOME/<program>, else ~/.local/share/<program>.
QString UserDataFolder(const QString& program);

// $XDG_STATE_HOME/<program>, else ~/.local/state/<program>.
QString UserStateFolder(const QString& program);

// Where a program keeps its record of the work in progress in one job's
// temporary folder (a release's journal, what intake took): a folder of the
// user's state folder of `program`, "jobs/<folder names>-<key>", the key
// taken from the temporary folder's full path alone, links resolved. A
// temporary folder holds one batch at a time, so whichever job runs there
// next (the same job file under another spelling, a copy of it, the
// window's unsaved job, a link to the folder) finds that batch's record and
// finishes or puts back the batch. Where no such folder is there but one an
// earlier version kept for `jobFile` and the folder is, that one. Nothing
// is made.
QString JobStateFolder(const QString& program, const QString& tempFolder, const QString& jobFile = {});

// Makes `folder` and every missing level above it, each readable by the user
// alone (0700), and checks that every level from the program's state folder
// down is the user's and that no other account may write it, so nothing
// another account put there can stand in for it. Throws common::QmError.
void MakeJobStateFolder(const QString& program, const QString& folder);

// The file a build leaves in its program folder (bin/ of the build tree);
// an install never copies it, so an installed program folder lacks it
// whoever may write there (an install into ~/.local).
inline constexpr char kBuildFolderMarker[] = ".build-program-folder";

// Whether `programFolder` is a build's own program folder that the running
// user may write: only such a folder keeps the user's files beside the
// programs.
bool IsWritableBuildFolder(const QString& programFolder);

// Where a user's jobs and their folders go by default: a build's own
// program folder the user may write, else the user's data folder of
// `program`, whatever the install's prefix.
QString UserFilesFolder(const QString& programFolder, const QString& program);

}  // namespace common
