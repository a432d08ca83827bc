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

// The program folder when the running user may write it, else the user's
// data folder of `program`.
QString WritableProgramFolder(const QString& programFolder, const QString& program);

}  // namespace common
