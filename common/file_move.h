#pragma once
// The one way a page or document moves in all four programs, and the flushes
// that make a written file durable before the step that depends on it.
//
// A move never loses the file: within one file system it is a rename(2);
// across file systems the data is copied to a hidden temporary file beside
// the target, every write checked, flushed with fsync and its size compared
// with the source's, renamed into place, the folder flushed, and only then is
// the source removed. Any failure removes the partial copy, leaves the source
// where it was and throws QmError naming both paths (the library's text in
// detail()). Qt's QFile::rename must not be used for this: across file
// systems it removes the source before a failed write is noticed. Two names
// of one file (one file system mounted twice, a bind mount) are left as they
// are, as rename(2) leaves two links of one file.

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "common/file_identity.h"
#include "common/qm_error.h"

namespace common {

enum class ExistingTarget {
  Refuse,   // an existing target fails the move with "File already exists"
  Replace,  // an existing target is replaced in one step
};

// The permission bits a moved file has where it arrives.
enum class ArrivingMode {
  Own,  // its own, as rename(2) keeps them: a file put back, a record's file
  New,  // those of a file the user makes there (NewFileMode): a released
        // document or a kept page, whatever folder it came from
};

void MoveFile(const QString& source, const QString& target, ExistingTarget existing = ExistingTarget::Refuse,
              ArrivingMode mode = ArrivingMode::Own);

// Moves the way MoveFile moves across file systems, on one file system too:
// the file arrives as a copy that is the user's own, whole and flushed under
// the target's name, and the source then goes only while its name still
// holds the file copied. For a file of another account that is to be the
// user's where it arrives (a rename would keep its owner). Throws as
// MoveFile does.
void MoveAsCopy(const QString& source, const QString& target, ExistingTarget existing = ExistingTarget::Refuse);

// The permission bits of a file the user makes: 0666 less the umask. A
// private umask (077) keeps every new file of the user to the user alone,
// whatever the mode of the file it was made from.
unsigned NewFileMode();

// The permission bits of a file written with another file's content (a
// copy, a file arriving across file systems, a replacement, an update
// save's temporary): the permission bits of `sourceMode` alone. Never its
// set-user-ID, set-group-ID or sticky bit: another account's program copied
// with them would run as the user who copied it.
unsigned CopiedFileMode(unsigned sourceMode);

// What MoveFile throws when the file did move (it is under the target's name
// and the source's name is gone; across file systems the source is removed
// once the whole copy has its name) but a folder could not be flushed after:
// the move stands, though a power cut could still undo it. A caller that
// counts the file as moved only when MoveFile returns would otherwise take
// a moved file for one that stayed.
class MovedNotFlushed : public QmError {
 public:
  using QmError::QmError;
};

// Copies the source to the target the way MoveFile copies across file
// systems (a hidden temporary beside the target, every write checked,
// flushed, its size compared, renamed into place, the folder flushed); the
// source stays. A failure leaves no partial target and throws QmError naming
// both paths.
void CopyFile(const QString& source, const QString& target, ExistingTarget existing = ExistingTarget::Refuse);

// A file written whole before anyone sees it under its name. The content goes
// into a hidden temporary beside the target, named like a move's own so a
// folder listing passes it by; Commit flushes it to disk, renames it over the
// target and flushes the folder. Until then an old file of that name stays
// as it was, and a replacement that is never committed removes its
// temporary. Every failure throws QmError with the target as its path.
class FileReplacement {
 public:
  explicit FileReplacement(QString target);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // For a library that writes to a path itself; it must write the file in
  // place (open it for writing), not replace it.
  const QString& temporaryPath() const { return temporary_; }
  // The temporary, open for writing, for everything else. Every write is
  // carried out whole or remembered as failed, so a writer that does not look
  // at what write() returned cannot commit a short file.
  QIODevice& device();
  // Throws the error a write to device() met, if any: a writer that failed
  // on a full disk says so rather than in its own words.
  void CheckWrites() const;
  // Readable and writable by the owner only (files that may hold a password).
  void RestrictToOwner() { SetMode(0600); }
  // The permission bits Commit gives, whatever the umask and whatever the
  // file replaced had: for a file whose readers the program knows.
  void SetMode(unsigned mode);
  // The permission bits Commit gives are those of `file` (as for a file
  // replacing it), not of the target: for a file written under another name
  // that is then exchanged with `file`.
  void TakeModeOf(const QString& file) { modeOf_ = file; }
  // Flushes what is written so far to disk ahead of Commit: for a file made
  // ready with others before any of them is linked in. Throws QmError.
  void Flush();
  // A new file gets the user's usual permissions; one that replaces a file
  // keeps that file's.
  void Commit(ExistingTarget existing = ExistingTarget::Replace);

 private:
  class Writer;
  [[noreturn]] void Fail(int err) const;

  QString target_;
  QString temporary_;
  QString modeOf_;
  int fd_ = -1;
  std::unique_ptr<Writer> writer_;
  std::optional<unsigned> mode_;  // SetMode's
  bool committed_ = false;
  std::optional<FileIdentity> written_;  // the temporary as last written, once closed
};

// A new file that grows beside its target before it appears under the
// target's name: a copy of `source` under a hidden temporary name beside the
// target (as a move's own, told to a TemporaryWatch), with the mode of a new
// file (NewFileMode), not the source's; returned for more to be
// written to it; MoveFile with ExistingTarget::Refuse then links it in with
// one rename that never replaces a file another writer made meanwhile. The
// copy is not flushed here: its maker flushes the whole file (SyncFile) once
// it is complete, before that rename. The source stays. Throws QmError
// naming both paths, leaving no temporary. With ArrivingMode::Own the copy
// has the source's permission bits (CopiedFileMode): a copy kept aside to be
// put back in the source's place.
QString CopyToTemporaryBeside(const QString& source, const QString& target, ArrivingMode mode = ArrivingMode::New);

// Exchanges the entries at two paths of one folder in one step
// (renameat2 with RENAME_EXCHANGE): each name then holds what the other held,
// whoever owns the files, and no moment passes with either name empty or a
// file under two names. Returns 0, or the errno the kernel gave: see
// CannotExchange for file systems that have no exchange (NFS and SMB shares
// among them), where the caller takes its other way.
int ExchangeEntries(const QString& a, const QString& b);

// Whether an errno of ExchangeEntries means the file system (or kernel)
// cannot exchange at all, rather than that this exchange failed.
bool CannotExchange(int error);

// Flushes a written file's data and size to disk. Throws QmError.
void SyncFile(const QString& path);

// Flushes a folder's entries (names created, renamed or removed in it) to
// disk. Throws QmError.
void SyncFolder(const QString& folder);

// A hidden temporary as a TemporaryWatch is told of it: its exact path and,
// once it is made, the file's device and inode.
struct TemporaryFile {
  QString path;
  bool made = false;
  quint64 device = 0;
  quint64 inode = 0;
};

// While one lives, every hidden temporary that a move, a copy or a
// replacement of this process makes is told to `note`: a replacement's
// before the file exists and again once it is made, a copy's once it is
// made. A record of work in progress so names the temporaries a stop leaves
// behind, and a later run removes those files, never one that merely has
// such a name. One at a time.
class TemporaryWatch {
 public:
  explicit TemporaryWatch(std::function<void(const TemporaryFile&)> note);
  ~TemporaryWatch();
  TemporaryWatch(const TemporaryWatch&) = delete;
  TemporaryWatch& operator=(const TemporaryWatch&) = delete;
};

// Whether a file name is one of the move's own temporary copies (".NAME.~mv"
// followed by six characters): a kill during a copy across file systems can
// leave one beside its target, and a folder listing must not take it for a
// page.
bool IsMoveTemporary(const QString& fileName);

}  // namespace common
