#pragma once
// Locks between processes, and between machines that share a folder, held
// by the kernel: an open-file-description lock (fcntl F_OFD_SETLK) on one
// byte of a lock file. The kernel ends the lock when its holder's process
// ends, and so do NFS (version 3 through lockd, version 4) and SMB for a
// client that went away, so there is nothing stale to judge or break,
// nothing to refresh, and nothing to write in the file: it is opened with
// O_NOFOLLOW, never read, never removed and never trusted. One lock file
// serves a whole folder, each lock on a byte of its own chosen by its key,
// so the length of a name costs nothing.
//
// Open-file-description locks of one process taken through two
// descriptions conflict like those of two processes. So that a caller that
// holds a lock can call code that takes it again (a release holds a
// document while page writers take the same document), the holds of the
// process are kept in one table: the thread that holds a lock takes it
// again at once; another thread of the process waits as another station
// does, unless the lock is not re-entrant, which nothing of the process
// takes twice.

#include <sys/types.h>

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <chrono>
#include <functional>

#include "common/file_tools.h"

namespace platform::system {

// The lock file of a folder: ".qmlocks" in it. Its name has one dot, so no
// pattern of temporaries (".NAME.XXXXXX", ".~NAME.XXXXXX") can match it.
inline constexpr QLatin1StringView kFolderLockFileName = common::kLockFileName;
QString FolderLockFile(const QString& folder);

class KernelLock {
 public:
  enum class Reentrant { Yes, No };

  // Nothing is held yet. `key` chooses the byte of `file` (case matters).
  KernelLock(QString file, const QString& key, Reentrant reentrant = Reentrant::Yes);
  ~KernelLock();
  KernelLock(const KernelLock&) = delete;
  KernelLock& operator=(const KernelLock&) = delete;

  // One try. False while another process, or another thread of this one,
  // holds the lock, while this thread holds it through a lock that is not
  // re-entrant (or is itself not re-entrant), and while the lock file is one this program will not
  // use (a link, not a plain file, or not writable for this account: made
  // by another account). Throws common::QmError when the folder is missing
  // or refuses to have the lock file made.
  bool TryTake();
  void Release();

  bool held() const { return held_; }
  const QString& path() const { return path_; }
  // What a waiter can know of the holder, which the kernel does not name:
  // "the lock file /out/.qmlocks".
  QString Describe() const;

 private:
  QString path_;
  qint64 offset_;
  Reentrant reentrant_;
  bool held_ = false;
  QByteArray holdKey_;  // this hold's entry in the process's table
};

// A second name for an existing file (link(2)); false where the file system
// has no hard links or refuses.
bool HardLink(const QString& existing, const QString& newName);

}  // namespace platform::system
