#pragma once
// A lock between processes, and between machines that share a folder, held
// as a file: whoever creates it (open with O_CREAT|O_EXCL) holds the lock
// until it removes the file. The file says who holds it: host, process,
// since when, and a token unique to this hold.
//
// Why a file and not flock(2) or fcntl(2) locks: an exclusive create is one
// atomic step on the file server for local file systems, NFS version 3 and
// later, and SMB (the create disposition FILE_CREATE), whereas flock is
// local to one machine on many NFS and SMB mounts and fcntl locks depend on
// a lock daemon that is often missing. The price is that a holder that died
// leaves its file behind, so a lock file is stale when
//   - it names this host and a process that no longer runs, or
//   - it was not refreshed (Touch) for longer than the holder's promised
//     interval, measured on the folder's own clock (a file created beside it
//     now), so clocks that differ between machines do not matter.
// A stale file is broken by renaming it to a name of the breaker's own first
// (one atomic step, so of several breakers only one gets it) and removing it
// only when it is still the file judged stale; a fresh lock taken by another
// station in between is put back with link(2), which never replaces a file.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace platform::system {

struct LockOwner {
  QString host;
  qint64 pid = 0;
  QDateTime since;  // UTC
  QString token;
  // "host (process 123) since 2026-12-15 05:00:00 UTC"
  QString Describe() const;
};

class LockFile {
 public:
  // `staleAfter`: how long a holder may go without Touch before other
  // stations may break its lock.
  LockFile(QString path, std::chrono::seconds staleAfter);
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // One attempt, breaking a stale lock first. False while another holder
  // has it; throws common::QmError when the folder refuses the file.
  bool TryAcquire();
  // The holder the file names now; nullopt when there is no file or it
  // cannot be read (yet).
  std::optional<LockOwner> Owner() const;
  // Whether this object holds the lock and the file still carries its token
  // (a station that broke it by mistake would have replaced it).
  bool StillHeld() const;
  // Writes the file anew, so its time says the holder is alive. Throws
  // common::QmError when the folder refuses.
  void Touch();
  // Adds lines of the holder's own after the owner's ("key=value"), so a
  // station that breaks the lock after this holder died learns what it was
  // doing. The file is replaced in one step and keeps the token.
  void Note(const QStringList& lines);
  // The whole text of the stale lock TryAcquire broke for this hold, if it
  // broke one.
  const std::optional<QByteArray>& broken() const { return broken_; }
  void Release();

  const QString& path() const { return path_; }
  bool held() const { return held_; }

 private:
  bool IsStale(const QByteArray& content, const QDateTime& modified) const;
  void BreakIfStale();
  QString OwnFileName() const;
  void RemoveDeadHoldersFiles() const;

  QString path_;
  std::chrono::seconds staleAfter_;
  QByteArray Header() const;
  void Rewrite();

  QString token_;
  bool held_ = false;
  QDateTime since_;
  QStringList notes_;
  std::optional<QByteArray> broken_;
};

// Whether two paths name one file (same device and inode): a case-folding
// file system, or a hard link. False when either does not exist.
bool SameFile(const QString& a, const QString& b);

// What a file is now: device, inode, size and change time; equal values mean
// nobody replaced or wrote it in between. Empty when it does not exist.
QByteArray FileIdentity(const QString& path);

// A second name for an existing file (link(2)); false where the file system
// has no hard links or refuses.
bool HardLink(const QString& existing, const QString& newName);

}  // namespace platform::system
