#pragma once

#include <QString>

namespace platform::system {

// Result codes of ShellOpen: above 32 means the file was handed to a program.
inline constexpr int kShellOpenDone = 42;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellNoAssociation = 31;

// Opens a file, folder or web address with the program the desktop associates
// with it (through xdg-open, found on PATH).
int ShellOpen(const QString& file);

}  // namespace platform::system
