#pragma once
// Paths through a folder this process holds open. A run walks to its job's
// folders once and then works in each through its descriptor
// (DescriptorPath(fd) + "/" + the rest, which the kernel resolves to the very
// folder held, whatever its name leads to now); what it records or shows
// keeps the job's spelling. These are the one way between the two: the
// job's spelling is cleaned one way wherever it is matched against a held
// folder, and every message made while working through a descriptor is
// turned back into that spelling by one replacement.
//
// The two kinds never share a type. In Quillmark's engine and release a
// path parameter or value of plain QString is the job's spelling: what
// records, rows, log lines and messages hold, and what a function that
// maps it to the held folder itself (QuillmarkState::Held) takes. A path
// the run opens, makes, renames, removes or lists by is a HeldFile, and a
// function that works through a held folder takes one. Its text goes only
// to the file functions of common/ and platform/, which open what they are
// given, through ToOpen(); it turns into no QString by itself, so it cannot
// reach a record, row, line or message unnoticed: a text made from it goes
// back to the job's spelling first (QuillmarkState::AsNamed).

#include <QString>
#include <optional>
#include <utility>

namespace common {

// A path to work on a file or folder by: through a folder the run holds
// (/proc/self/fd/N/...), or, outside the folders held, as it is named.
class HeldFile {
 public:
  HeldFile() = default;
  explicit HeldFile(QString path) : path_(std::move(path)) {}
  // The text to hand to the system for opening, making, renaming, removing
  // or listing; never to record or show.
  const QString& ToOpen() const { return path_; }
  bool IsEmpty() const { return path_.isEmpty(); }
  // The entry `name` in this folder.
  HeldFile Entry(const QString& name) const;
  friend bool operator==(const HeldFile& a, const HeldFile& b) { return a.path_ == b.path_; }
  friend bool operator<(const HeldFile& a, const HeldFile& b) { return a.path_ < b.path_; }

 private:
  QString path_;
};

// The job's spelling cleaned for matching: repeated "/" and "/./" collapsed
// and a final "/" dropped. ".." is left as it is: only the level walker
// resolves it, along the real folders.
QString CleanSpelling(const QString& path);

// What follows `folder` in `path` ("" for the folder itself, else starting
// with "/"), both cleaned by CleanSpelling; nothing when `path` is not in it.
std::optional<QString> RestUnder(const QString& folder, const QString& path);

// The path by which this process reaches `rest` (as RestUnder gives it) in
// the folder it holds open at `fd`.
HeldFile HeldPath(int fd, const QString& rest);

// The entry that answers to `path` without regard to case
// (FindPathNoCase), reached the same way.
HeldFile FindPathNoCase(const HeldFile& path);

// `text` with every path this process spelt through `fd` spelt through
// `named` instead ("/proc/self/fd/1" never matches the start of
// "/proc/self/fd/12").
QString SpeltAs(QString text, int fd, const QString& named);

}  // namespace common
