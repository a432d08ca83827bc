#pragma once
// The document locks of the files one edit touches. Another station (or
// another window) may append to or rewrite any of them at any time, so an
// edit compares each file with what was shown, counts its pages and writes
// it only while it holds these locks. None is held while another is waited
// for, so two edits over the same two files (a paste each way), or an edit
// and a release, cannot each hold one and wait for the other.

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/system/lock_wait.h"

namespace platform::system {
class DocumentLock;
}

namespace proofloom {

class EditLocks {
 public:
  // Takes the lock of every file given (a file named twice is locked once),
  // waiting by the suite's one policy while another holder has one (the
  // window stays alive and says which file it waits for). Throws
  // platform::system::DocumentBusy when a lock does not come in time.
  explicit EditLocks(const QStringList& files,
                     std::chrono::milliseconds wait = platform::system::kLockWaitBound);
  ~EditLocks();
  EditLocks(const EditLocks&) = delete;
  EditLocks& operator=(const EditLocks&) = delete;

 private:
  std::vector<std::unique_ptr<platform::system::DocumentLock>> locks_;
};

// The one spelling of a file that two spellings of it (links, "..") share.
QString SameFileKey(const QString& path);

}  // namespace proofloom
