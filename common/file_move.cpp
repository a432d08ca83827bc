#include "common/file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/hidden_names.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/text_file.h"

namespace common {
namespace {

// The watch of TemporaryWatch, if one lives.
std::mutex watchMutex;
std::function<void(const TemporaryFile&)>* watchNote = nullptr;

// Tells the watch of a temporary about to be made (fd < 0) or made at fd.
void NoteTemporary(const QByteArray& path, int fd) {
  const std::lock_guard<std::mutex> hold(watchMutex);
  if (watchNote == nullptr) return;
  TemporaryFile file{NameFromBytes(path)};
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0) {
    file.made = true;
    const FileId id = FileIdOf(info);
    file.device = id.device;
    file.inode = id.inode;
  }
  (*watchNote)(file);
}

QByteArray Native(const QString& path) {
  return NameBytes(path);
}

// The error for a failed step of a move: the number errno maps to, the
// source as the path, and both paths with the system's text as the detail.
[[noreturn]] void FailMove(int err, const QString& source, const QString& target) {
  const QmError base = QmError::FromErrno(err, source);
  throw QmError(base.number(), base.description(), source,
                QStringLiteral("%1 -> %2: %3").arg(source, target, base.detail()));
}

// Closes a descriptor when it leaves scope, unless released.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and says whether the close succeeded (NFS reports some write
  // errors only here).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

int SyncPath(const QString& path, int flags) {
  const int fd = ::open(Native(path).constData(), flags | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems do not flush folders and say so; nothing is lost by it.
  return result == EINVAL || result == EROFS ? 0 : result;
}

// The flush after the file has moved: a failure says the move stands.
void SyncMovedFolderOf(const QString& path, const QString& source, const QString& target) {
  if (const int err = SyncPath(FolderOfEntry(path), O_RDONLY | O_DIRECTORY)) {
    const QmError base = QmError::FromErrno(err, source);
    throw MovedNotFlushed(base.number(), base.description(), source,
                          QStringLiteral("%1 -> %2: moved, but the folder %3 could not be flushed: %4")
                              .arg(source, target, FolderOfEntry(path), base.detail()));
  }
}

bool WriteAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size_t(size));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Whether a copy is flushed to disk as it is made, or by its maker before
// anyone may see it.
enum class CopyFlush { Now, ByCaller };

// Copies the source's bytes and times into the open temporary file, gives it
// `mode` and flushes it (unless its maker will); errno is set when it
// returns false.
bool CopyInto(int from, int to, const struct stat& sourceInfo, mode_t mode, CopyFlush flush = CopyFlush::Now) {
  static constexpr ssize_t kBlock = 1 << 20;
  QByteArray buffer(kBlock, Qt::Uninitialized);
  off_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), size_t(kBlock));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    if (!WriteAll(to, buffer.constData(), got)) return false;
    copied += got;
  }
  struct stat written {};
  if ((flush == CopyFlush::Now && ::fsync(to) != 0) || ::fstat(to, &written) != 0) return false;
  if (copied != sourceInfo.st_size || written.st_size != sourceInfo.st_size) {
    // The source changed under the copy, or the file system dropped data.
    errno = EIO;
    return false;
  }
  const struct timespec times[2] = {sourceInfo.st_atim, sourceInfo.st_mtim};
  ::fchmod(to, mode);
  ::futimens(to, times);
  return true;
}

// Removes a hidden temporary this process made and wrote, by the identity
// it had when last written (from its open descriptor, or recorded before
// it was closed): in a folder others may write, the name may hold another
// file by now, which is left alone.
void DiscardTemporary(const QByteArray& path, const std::optional<FileIdentity>& written) {
  if (written) RemoveTheFileRead(NameFromBytes(path), *written);
}

// Renames within one file system; errno is set when it returns false.
bool RenameInPlace(const QString& from, const QString& to, ExistingTarget existing) {
  if (existing == ExistingTarget::Replace) return ::rename(Native(from).constData(), Native(to).constData()) == 0;
  if (::renameat2(AT_FDCWD, Native(from).constData(), AT_FDCWD, Native(to).constData(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: check, then rename.
  if (EntryExists(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(Native(from).constData(), Native(to).constData()) == 0;
}

}  // namespace

int ExchangeEntries(const QString& a, const QString& b) {
  if (::renameat2(AT_FDCWD, Native(a).constData(), AT_FDCWD, Native(b).constData(), RENAME_EXCHANGE) == 0) return 0;
  return errno;
}

bool CannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

namespace {

// ".NAME.~mv" and six characters, beside the target: hidden, known to
// IsMoveTemporary, and short enough beside any name.
QByteArray TemporaryPattern(const QString& target) {
  return Native(JoinPath(FolderOfEntry(target),
                         HiddenName(QStringLiteral("."), GetFileNamePart(target), QStringLiteral(".~mvXXXXXX"))));
}

// The source of a copy, opened the one way into a folder other accounts may
// write (an input folder among them): a pipe put under its name would hold
// the copy for ever, and a link would copy what it names (a file of the
// user's no other account may read) to where others read it. Its status
// into `info`.
int OpenSource(const QString& source, const QString& target, struct stat& info) {
  const int fd = ::open(Native(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno != ELOOP) FailMove(errno, source, target);
  if (fd >= 0) {
    if (::fstat(fd, &info) != 0) {
      const int err = errno;
      ::close(fd);
      FailMove(err, source, target);
    }
    if (S_ISREG(info.st_mode)) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    ::close(fd);
  }
  // A link or something else: the one way in says what is there, and whose.
  if (const int again = OpenInSharedFolder(source, O_RDONLY); again >= 0) ::close(again);
  FailMove(EAGAIN, source, target);  // it changed meanwhile
}

// Copies the source into a temporary beside the target and renames it into
// place; the source stays. Throws naming both paths, except when only the
// flush of the target's folder fails after the rename: the copy is in place
// then, and that flush's errno is returned (0 when it was flushed). The
// status of the file copied into `copied`, when given.
int CopyIntoPlace(const QString& source, const QString& target, ExistingTarget existing,
                  struct stat* copied = nullptr) {
  struct stat sourceInfo {};
  Fd from(OpenSource(source, target, sourceInfo));
  if (copied) *copied = sourceInfo;

  QByteArray temp = TemporaryPattern(target);
  Fd to(::mkstemp(temp.data()));
  if (to.get() < 0) FailMove(errno, source, target);
  // Only now is its name known; a stop before the note leaves a copy that no
  // record names, which no run ever removes.
  NoteTemporary(temp, to.get());
  std::optional<FileIdentity> written;
  const auto discard = [&](int err) {
    DiscardTemporary(temp, to.get() >= 0 ? IdentityOfFd(to.get()) : written);
    FailMove(err, source, target);
  };
  if (!CopyInto(from.get(), to.get(), sourceInfo, mode_t(CopiedFileMode(sourceInfo.st_mode)))) discard(errno);
  written = IdentityOfFd(to.get());
  if (!to.Close()) discard(errno);
  if (!RenameInPlace(NameFromBytes(temp), target, existing)) discard(errno);
  return SyncPath(FolderOfEntry(target), O_RDONLY | O_DIRECTORY);
}

// Whether two names lead to one file: the same entry reached through two
// mounts of one file system (a bind mount), or two links of one file. rename
// gives EXDEV for them as for two file systems, yet a copy renamed over the
// target would replace the source's own entry, and removing the source then
// removed the only copy.
bool SameEntry(const QString& source, const QString& target) {
  const std::optional<FileId> a = EntryIdAt(source);
  return a && a == EntryIdAt(target);
}

void MoveAcrossFileSystems(const QString& source, const QString& target, ExistingTarget existing) {
  // One file under two names is already where it is to go; rename(2) leaves
  // both names as they are in that case, and so does the move.
  if (SameEntry(source, target)) return;
  // The copy is whole and flushed under its name once it is renamed into
  // place: the page is the target's from then on, also when the target's
  // folder could not be flushed after. Keeping the source then would leave
  // the page twice, and a retry would find "File already exists".
  struct stat copied {};
  const int targetFlush = CopyIntoPlace(source, target, existing, &copied);
  // The source's folder may be one other accounts write: only the file
  // copied goes, never one put under its name since, which stays.
  const int removed = RemoveFileInIf(FolderOfEntry(source), GetFileNamePart(source),
                                     [&copied](const struct stat& now) { return StillTheFileRead(now, copied); });
  if (removed != 0 && removed != kEntryChanged) FailMove(removed, source, target);
  if (targetFlush != 0) {
    const QmError base = QmError::FromErrno(targetFlush, source);
    throw MovedNotFlushed(base.number(), base.description(), source,
                          QStringLiteral("%1 -> %2: moved, but the folder %3 could not be flushed: %4")
                              .arg(source, target, FolderOfEntry(target), base.detail()));
  }
  SyncMovedFolderOf(source, source, target);
}

// A new temporary beside the target, created with the mode a new file gets
// (0666 less the umask), so a committed file looks like any other new one.
int CreateTemporary(const QString& target, QByteArray& path) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = TemporaryPattern(target);
    for (qsizetype i = path.size() - 6; i < path.size(); ++i)
      path[i] = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    NoteTemporary(path, -1);
    // Never through a link another account put under the name.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) NoteTemporary(path, fd);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

QString CopyToTemporaryBeside(const QString& source, const QString& target, ArrivingMode mode) {
  struct stat sourceInfo {};
  Fd from(OpenSource(source, target, sourceInfo));
  QByteArray temp;
  Fd to(CreateTemporary(target, temp));
  if (to.get() < 0) FailMove(errno, source, target);
  // Nobody sees the temporary before the rename that links it in, and its
  // maker flushes it once, whole, before that (more pages follow this one).
  const mode_t arriving = mode_t(mode == ArrivingMode::New ? NewFileMode() : CopiedFileMode(sourceInfo.st_mode));
  const bool copied = CopyInto(from.get(), to.get(), sourceInfo, arriving, CopyFlush::ByCaller);
  const int copyError = errno;
  const std::optional<FileIdentity> written = IdentityOfFd(to.get());
  if (!copied || !to.Close()) {
    const int err = copied ? errno : copyError;
    DiscardTemporary(temp, written);
    FailMove(err, source, target);
  }
  return NameFromBytes(temp);
}

TemporaryWatch::TemporaryWatch(std::function<void(const TemporaryFile&)> note) {
  const std::lock_guard<std::mutex> hold(watchMutex);
  watchNote = new std::function<void(const TemporaryFile&)>(std::move(note));
}

TemporaryWatch::~TemporaryWatch() {
  const std::lock_guard<std::mutex> hold(watchMutex);
  delete watchNote;
  watchNote = nullptr;
}

namespace {

// A regular file's permission bits set to those of a new file through a
// descriptor opened without following a link, and set back on Undo while
// that descriptor still holds them.
class ArrivingModeChange {
 public:
  ArrivingModeChange() = default;
  explicit ArrivingModeChange(const QString& source) {
    fd_ = ::open(Native(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return;  // the move itself says why
    const mode_t wanted = mode_t(NewFileMode());
    if ((info.st_mode & 07777) == wanted) return;
    if (::fchmod(fd_, wanted) != 0) {
      error_ = errno;
      return;
    }
    old_ = info.st_mode & 07777;
  }
  ~ArrivingModeChange() {
    if (fd_ >= 0) ::close(fd_);
  }
  ArrivingModeChange(const ArrivingModeChange&) = delete;
  ArrivingModeChange& operator=(const ArrivingModeChange&) = delete;

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  void Undo() const {
    if (fd_ >= 0 && old_ >= 0) ::fchmod(fd_, mode_t(old_));
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  int old_ = -1;
};

}  // namespace

void MoveFile(const QString& source, const QString& target, ExistingTarget existing, ArrivingMode mode) {
  // The file takes its new mode where it is, before it arrives: it is never
  // seen where it goes with the old one. The mode is set through a
  // descriptor of the file checked (a link has no mode of its own, and one
  // swapped in is never followed), and put back when the file does not go.
  const ArrivingModeChange change = mode == ArrivingMode::New ? ArrivingModeChange(source) : ArrivingModeChange();
  if (change.failed()) FailMove(change.error(), source, target);
  if (RenameInPlace(source, target, existing)) {
    SyncMovedFolderOf(target, source, target);
    if (FolderOfEntry(source) != FolderOfEntry(target)) SyncMovedFolderOf(source, source, target);
    return;
  }
  if (errno != EXDEV) {
    const int err = errno;
    change.Undo();
    FailMove(err, source, target);
  }
  if (existing == ExistingTarget::Refuse && EntryExists(target)) {
    change.Undo();
    FailMove(EEXIST, source, target);
  }
  try {
    MoveAcrossFileSystems(source, target, existing);
  } catch (const MovedNotFlushed&) {
    throw;
  } catch (const QmError&) {
    change.Undo();
    throw;
  }
}

void MoveAsCopy(const QString& source, const QString& target, ExistingTarget existing) {
  if (existing == ExistingTarget::Refuse && QFile::exists(target)) FailMove(EEXIST, source, target);
  MoveAcrossFileSystems(source, target, existing);
}

void CopyFile(const QString& source, const QString& target, ExistingTarget existing) {
  if (existing == ExistingTarget::Refuse && EntryExists(target)) FailMove(EEXIST, source, target);
  if (const int err = CopyIntoPlace(source, target, existing)) FailMove(err, source, target);
}

// Writes straight through to the descriptor, each write whole (WriteAll),
// and keeps the first error.
class FileReplacement::Writer : public QIODevice {
 public:
  explicit Writer(int fd) : fd_(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  int error() const { return error_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (error_ != 0) return -1;
    if (!WriteAll(fd_, data, ssize_t(size))) {
      error_ = errno ? errno : EIO;
      setErrorString(QString::fromLocal8Bit(std::strerror(error_)));
      return -1;
    }
    return size;
  }

 private:
  int fd_;
  int error_ = 0;
};

FileReplacement::FileReplacement(QString target) : target_(std::move(target)) {
  QByteArray path;
  fd_ = CreateTemporary(target_, path);
  if (fd_ < 0 && errno == ENOENT) {
    throw QmError(kPathNotFound, DescriptionOf(kPathNotFound), target_, FolderOfEntry(target_));
  }
  if (fd_ < 0) Fail(errno);
  temporary_ = NameFromBytes(path);
  writer_ = std::make_unique<Writer>(fd_);
}

FileReplacement::~FileReplacement() {
  if (!committed_ && !temporary_.isEmpty())
    DiscardTemporary(Native(temporary_), fd_ >= 0 ? IdentityOfFd(fd_) : written_);
  if (fd_ >= 0) ::close(fd_);
}

QIODevice& FileReplacement::device() {
  return *writer_;
}

void FileReplacement::Flush() {
  CheckWrites();
  if (::fsync(fd_) != 0) Fail(errno);
}

void FileReplacement::CheckWrites() const {
  if (writer_->error() != 0) Fail(writer_->error());
}

void FileReplacement::Fail(int err) const {
  const QmError base = QmError::FromErrno(err ? err : EIO, target_);
  throw QmError(base.number(), base.description(), target_,
                temporary_.isEmpty() ? base.detail() : QStringLiteral("%1: %2").arg(temporary_, base.detail()));
}

void FileReplacement::SetMode(unsigned mode) {
  mode_ = mode;
  if (::fchmod(fd_, mode_t(mode)) != 0) Fail(errno);
}

void FileReplacement::Commit(ExistingTarget existing) {
  CheckWrites();
  // The mode of the file replaced, read through a descriptor of its own
  // that needs no right to read it (a file only its owner may write keeps
  // that), a link there not followed; a new file has the mode the
  // temporary was made with, NewFileMode.
  if (!mode_) {
    const int old = ::open(Native(modeOf_.isEmpty() ? target_ : modeOf_).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    const bool replaces = old >= 0 && ::fstat(old, &info) == 0 && S_ISREG(info.st_mode);
    if (old >= 0) ::close(old);
    if (::fchmod(fd_, replaces ? mode_t(CopiedFileMode(info.st_mode)) : mode_t(NewFileMode())) != 0) Fail(errno);
  }
  if (::fsync(fd_) != 0) Fail(errno);
  written_ = IdentityOfFd(fd_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
  if (!RenameInPlace(temporary_, target_, existing)) Fail(errno);
  committed_ = true;
  if (const int err = SyncPath(FolderOfEntry(target_), O_RDONLY | O_DIRECTORY)) Fail(err);
}

void SyncFile(const QString& path) {
  if (const int err = SyncPath(path, O_RDONLY)) throw QmError::FromErrno(err, path);
}

void SyncFolder(const QString& folder) {
  if (const int err = SyncPath(folder, O_RDONLY | O_DIRECTORY)) throw QmError::FromErrno(err, folder);
}

unsigned NewFileMode() {
  // The kernel shows the process's umask in its status. Where it does not,
  // umask(2) is read by setting it and setting it back, once, under a lock.
  static std::mutex guard;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return 0666u & ~mask;
  }
  const std::lock_guard<std::mutex> hold(guard);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666u & ~unsigned(mask);
}

unsigned CopiedFileMode(unsigned sourceMode) {
  return sourceMode & 0777u;
}

bool IsMoveTemporary(const QString& fileName) {
  static const QRegularExpression pattern(QStringLiteral("^\\..+\\.~mv[A-Za-z0-9]{6}$"));
  return pattern.match(fileName).hasMatch();
}

}  // namespace common
