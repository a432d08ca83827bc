#pragma once
// Passwords given on a command line: every user of the machine can read a
// process's arguments (ps, /proc/PID/cmdline) for as long as it runs. Once
// the program has read its arguments, it overwrites the password's
// characters in its own argument memory, as common network tools do; an
// environment variable remains the way that never shows it at all.

#include <QByteArray>
#include <functional>

namespace common {

// Where a secret lies in one argument, in bytes; a length of 0: nowhere.
struct ByteSpan {
  qsizetype first = 0;
  qsizetype length = 0;
};

// Overwrites with "*" the bytes of each argument (1 .. argc - 1) that
// `secretOf` names. Call only after the arguments were read: what Qt and
// the program read from argv afterwards is the overwritten text.
void HideArgumentSecrets(int argc, char** argv, const std::function<ByteSpan(const QByteArray& argument)>& secretOf);

}  // namespace common
