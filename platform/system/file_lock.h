#pragma once

#include <QString>

namespace platform::system {

enum class OpenState { NotOpen, OpenElsewhere, Unknown };

// Whether another open file description holds the file. Linux has no share
// modes, so this asks for an exclusive lease (granted only while nobody else
// has the file open) and, where leases are refused (not the file's owner, a
// file system without them), for a non-blocking exclusive flock.
//
// What it cannot see: a program that opens the file only for moments at a
// time, files on network file systems (leases are local), and, on the flock
// path, readers or writers that take no lock of their own.
OpenState ProbeOpenState(const QString& path);

// True when another program holds the file open (as far as ProbeOpenState
// can see) or it cannot be probed; False when the file does not exist.
bool IsFileInUse(const QString& path);

}  // namespace platform::system
