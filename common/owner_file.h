#pragma once
// Files a program keeps for its own user alone: opened without following a
// link someone else may have put in their place, made readable by nobody
// else.

#include <QFile>
#include <QString>

namespace common {

// Opens `file` (its name already set) for appending, creating it with
// read and write for its owner only. A final symbolic link is not followed
// and anything but a regular file is refused, so a planted link or pipe
// cannot send the lines elsewhere or hold the program. Empty on success,
// else the reason.
QString OpenOwnerOnlyForAppend(QFile& file);

}  // namespace common
