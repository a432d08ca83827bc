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
// (one atomic step, so of several breakers only one gets it) and kept only
// when it is still the very file judged stale: same device, inode and
// modification time. A refresh writes a new file, so a lock refreshed or
// taken afresh between the judgement and the rename is a different file,
// and is put back with link(2), which never replaces a file.
//
// What a broken lock said after its owner's lines (the journal of a save its
// holder did not finish) must not be lost before someone has acted on it:
// the breaker carries those lines into its own lock file and keeps the
// broken file beside it, until the holder says the journal was dealt with
// (ForgetBroken) or puts the broken lock back for another station
// (RestoreBroken).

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
  // Whether this object holds the lock and the file under its name is still
  // the one this holder wrote (device, inode and modification time, and its
  // token): false once another station broke it, even when that station
  // wrote the same text.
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
  // What the broken lock asked for is done: its file goes, and this lock no
  // longer carries its lines. broken() is empty after.
  void ForgetBroken();
  // What the broken lock asked for could not be done here: it is put back
  // under the lock's name in place of this hold, which ends (held() is
  // false), so the station that can act on it finds it as it was. Where it
  // cannot be put back, this hold's own file stays, carrying its lines.
  void RestoreBroken();
  // Ends the hold. A broken lock neither forgotten nor restored goes.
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

  QString BrokenFileName() const;
  // The broken lock's file removed, or (LetGoOfBroken) left where it is;
  // either way this object no longer answers for it.
  void DropBroken();
  void LetGoOfBroken();

  QString token_;
  bool held_ = false;
  QDateTime since_;
  QStringList notes_;
  bool notesCarried_ = false;  // notes_ are the broken lock's lines
  QByteArray written_;         // the identity of the file this hold wrote last
  std::optional<QByteArray> broken_;
  QString brokenFile_;  // where the broken lock is kept meanwhile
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
