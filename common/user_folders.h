#pragma once
// Where a program keeps what its user writes. An installed suite's program
// folder belongs to root, so a user's jobs, batches and scheduled-job
// scripts go under that user's home, as the XDG base-directory rules place
// them; a program folder the user can write (a build, a private copy) is
// used as it always was.

#include <QString>

namespace common {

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

// The program folder when the running user may write it, else the user's
// data folder of `program`.
QString WritableProgramFolder(const QString& programFolder, const QString& program);

}  // namespace common
