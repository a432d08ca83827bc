#pragma once
// How the protocol clients open a local file they are given by name: never
// through a final symbolic link, and only a regular file (a pipe would
// hold the client, a device would never end).

#include <QString>
#include <functional>

namespace ferrywing {

// The descriptor for reading, or -1 with the reason in `error`.
int OpenSourceFile(const QString& path, QString& error);

// Opens the file so, hands `send` the descriptor (-1 with the reason when
// it could not be opened), closes it and gives back what `send` gave.
int SendSourceFile(const QString& path, const std::function<int(int fd, const QString& error)>& send);

}  // namespace ferrywing
