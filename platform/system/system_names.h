#pragma once
// The names the system knows the running user and this computer by.

#include <QString>

namespace platform::system {

// Login name of the user running the program (the password database's entry
// for the effective user; $USER when the database has none).
QString UserName();

// This computer's host name.
QString ComputerName();

}  // namespace platform::system
