#pragma once
// The document locks of the files one edit touches. Another station (or
// another window) may append to or rewrite any of them at any time, so an
// edit compares each file with what was shown, counts its pages and writes
// it only while it holds these locks. They are taken in one order, by the
// files' resolved paths, so two edits over the same two files (a paste each
// way) cannot each hold one and wait for the other.

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace platform::system {
class DocumentLock;
}

namespace proofloom {

class EditLocks {
 public:
  // Takes the lock of every file given (a file named twice is locked once),
  // waiting while another holder has one. Throws common::QmError when a
  // lock does not come.
  explicit EditLocks(const QStringList& files);
  ~EditLocks();
  EditLocks(const EditLocks&) = delete;
  EditLocks& operator=(const EditLocks&) = delete;

 private:
  std::vector<std::unique_ptr<platform::system::DocumentLock>> locks_;
};

// The one spelling of a file that two spellings of it (links, "..") share.
QString SameFileKey(const QString& path);

}  // namespace proofloom
