#pragma once
// Paths through a folder this process holds open. A run walks to its job's
// folders once and then works in each through its descriptor
// (DescriptorPath(fd) + "/" + the rest, which the kernel resolves to the very
// folder held, whatever its name leads to now); what it records or shows
// keeps the job's spelling. These are the one way between the two: the
// job's spelling is cleaned one way wherever it is matched against a held
// folder, and every message made while working through a descriptor is
// turned back into that spelling by one replacement.

#include <QString>
#include <optional>

namespace common {

// The job's spelling cleaned for matching: repeated "/" and "/./" collapsed
// and a final "/" dropped. ".." is left as it is: only the level walker
// resolves it, along the real folders.
QString CleanSpelling(const QString& path);

// What follows `folder` in `path` ("" for the folder itself, else starting
// with "/"), both cleaned by CleanSpelling; nothing when `path` is not in it.
std::optional<QString> RestUnder(const QString& folder, const QString& path);

// The path by which this process reaches `rest` (as RestUnder gives it) in
// the folder it holds open at `fd`.
QString HeldPath(int fd, const QString& rest);

// `text` with every path this process spelt through `fd` spelt through
// `named` instead ("/proc/self/fd/1" never matches the start of
// "/proc/self/fd/12").
QString SpeltAs(QString text, int fd, const QString& named);

}  // namespace common
