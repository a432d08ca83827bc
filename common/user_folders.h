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

// Where a program keeps its record of one job's work in progress (a
// release's journal, what intake took): a folder of the user's state folder
// of `program`, "jobs/<job file name>-<key>", the key taken from the job
// file's full path and the temporary folder it runs in, so two jobs never
// share one and a job always finds its own. Nothing is made.
QString JobStateFolder(const QString& program, const QString& jobFile, const QString& tempFolder);

// Makes `folder` and every missing level above it, each readable by the user
// alone (0700), and checks that every level from the program's state folder
// down is the user's and that no other account may write it, so nothing
// another account put there can stand in for it. Throws common::QmError.
void MakeJobStateFolder(const QString& program, const QString& folder);

// The program folder when the running user may write it, else the user's
// data folder of `program`.
QString WritableProgramFolder(const QString& programFolder, const QString& program);

}  // namespace common
