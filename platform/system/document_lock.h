#pragma once
// The lock every writer of a shared document takes: a kernel lock
// (KernelLock) in the lock file of the document's folder (links in the
// folder's path resolved by the one walk), on the byte of the document's
// name in lower case, so two spellings of one name on a case-folding share
// take the same lock, and a name of any length takes one. A name that is
// itself a link is refused, never followed: its data may be anybody's; so
// is a folder reached through a link the walk does not follow (another
// account's, in a folder others may change).
//
// Within one process the lock is re-entrant on the thread that holds it: a
// release that holds a document while it decides and writes calls page
// writers that take the same lock again. Another thread of the process waits
// as another station does. While any is held the process shows no box that
// waits for a person (common/shared_locks.h).

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "common/qm_error.h"
#include "platform/system/lock_file.h"
#include "platform/system/lock_wait.h"

namespace platform::system {

// The lock file that guards a document: the lock file of its folder, the
// folder resolved first (common::ResolvedPath; through a link the walk
// refuses, as spelt there).
QString DocumentLockPath(const QString& document);

// Another station or program held the document for longer than the wait:
// error 55, "File already open", with the name locked as its path; its
// detail says who holds it as far as a lock tells (another station or
// program, never which), naming the document the user knows where that is
// another name than the one locked (a PDF whose pages go in through a TIFF
// of its name).
class DocumentBusy : public common::QmError {
 public:
  explicit DocumentBusy(const QString& document, const QString& knownAs = {});
};

// How the texts of a wait name a document locked under `locked` that the
// user knows as `knownAs`: "KNOWN (locked as LOCKED)", or the name locked
// alone where the two are one.
QString LockedDocumentText(const QString& locked, const QString& knownAs);

class DocumentLock {
 public:
  // Takes the document's lock, waiting by the one policy (lock_wait.h)
  // while another holder has it, with `runEvents` as the way to run the
  // window's events where given; a wait of zero tries once. Throws
  // DocumentBusy when it does not come within `wait`, common::QmError when
  // the name is a link, the folder is reached through a link the walk
  // refuses, or the lock file cannot be made.
  explicit DocumentLock(const QString& document, std::chrono::milliseconds wait = kLockWaitBound,
                        const std::function<void()>& runEvents = {});
  // The same for a document reached at `document` (through a folder the
  // caller holds open) that the texts name `shown`.
  DocumentLock(const QString& document, const QString& shown, std::chrono::milliseconds wait = kLockWaitBound,
               const std::function<void()>& runEvents = {});
  // The same for a name locked for a document the user knows by another
  // name (`knownAs`, as the texts give it): the texts name both.
  DocumentLock(const QString& document, const QString& shown, const QString& knownAs,
               std::chrono::milliseconds wait = kLockWaitBound, const std::function<void()>& runEvents = {});
  ~DocumentLock();
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;

  const QString& path() const { return lock_.path(); }

 private:
  friend std::unique_ptr<DocumentLock> LockDocumentWith(const QString&, const QStringList&,
                                                        std::chrono::milliseconds, const std::function<void()>&);
  KernelLock lock_;
  // Files that go with the document, held as long as it is (LockDocumentWith).
  std::vector<std::unique_ptr<DocumentLock>> companions_;
};

// The locks of several documents, taken so that two takers of the same
// documents in any order never each hold one and wait for the other: none
// is held while waiting for another. A document named twice is locked once.
// `runEvents` runs the window's events while it waits, as for DocumentLock.
// Throws as DocumentLock does.
std::vector<std::unique_ptr<DocumentLock>> LockDocuments(const QStringList& documents,
                                                         std::chrono::milliseconds wait = kLockWaitBound,
                                                         const std::function<void()>& runEvents = {});

// The lock of `document` together with those of `companions`, files that
// go with it (its text side file), taken as LockDocuments takes several:
// every writer of such a file takes the same set, whichever of them it
// writes, so two writers of the same file always meet. The companions are
// let go with the document's lock.
std::unique_ptr<DocumentLock> LockDocumentWith(const QString& document, const QStringList& companions,
                                               std::chrono::milliseconds wait = kLockWaitBound,
                                               const std::function<void()>& runEvents = {});

}  // namespace platform::system
