#pragma once
// How the protocol clients open a local file they are given by name: never
// through a final symbolic link, and only a regular file (a pipe would
// hold the client, a device would never end).

#include <QString>

namespace ferrywing {

// The descriptor for reading, or -1 with the reason in `error`.
int OpenSourceFile(const QString& path, QString& error);

}  // namespace ferrywing
