#pragma once
// The lock every writer of a shared document takes: a kernel lock
// (KernelLock) in the lock file of the document's folder, on the byte of
// the document's name in lower case, so two spellings of one name on a
// case-folding share take the same lock, and a name of any length takes one.
//
// Within one process the lock is re-entrant on the thread that holds it: a
// release that holds a document while it decides and writes calls page
// writers that take the same lock again. Another thread of the process waits
// as another station does.

#include <QString>
#include <chrono>
#include <functional>

#include "platform/system/lock_file.h"

namespace platform::system {

// The lock file that guards a document: the lock file of its folder, the
// folder and a linked document resolved first.
QString DocumentLockPath(const QString& document);

class DocumentLock {
 public:
  // How long a writer waits for a document another station holds.
  static constexpr std::chrono::milliseconds kDefaultWait{std::chrono::minutes(5)};

  // Takes the document's lock, waiting while another holder has it and
  // calling `idle` between tries. Throws common::QmError (55, "File already
  // open", saying what it waited for) when it does not come within `wait`,
  // or the folder's error when the lock file cannot be made.
  explicit DocumentLock(const QString& document, std::chrono::milliseconds wait = kDefaultWait,
                        const std::function<void()>& idle = {});
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;

  const QString& path() const { return lock_.path(); }

 private:
  KernelLock lock_;
};

}  // namespace platform::system
