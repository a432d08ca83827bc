#include "common/removal_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <mutex>
#include <vector>

#include "common/file_tools.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/user_folders.h"

namespace common {
namespace {

const QByteArray kJournalSuffix = QByteArrayLiteral(".journal");
// A journal is made under this name and locked before it is named a
// journal, so no put-back ever takes the lock of one being made (a stop
// between the two leaves an empty file under it).
const QByteArray kUnnamedSuffix = QByteArrayLiteral(".new");
constexpr char kOpen = '+';
constexpr char kOver = '-';

struct flock WholeFile() {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return whole;
}

bool LockWhole(int fd) {
  struct flock whole = WholeFile();
  while (::fcntl(fd, F_OFD_SETLK, &whole) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Whether a process (this one included, through its own description)
// holds the journal open at `fd`.
bool HeldElsewhere(int fd) {
  struct flock whole = WholeFile();
  if (::fcntl(fd, F_OFD_GETLK, &whole) != 0) return true;  // unknown: left alone
  return whole.l_type != F_UNLCK;
}

// One line: its status byte, the identities of the folder and the file,
// then the folder's path, the private name and the name in base64 (a name
// may hold any byte but "/" and NUL).
QByteArray LineOf(const RemovalEntry& entry) {
  return kOpen + QByteArray::number(entry.folder.device) + ' ' + QByteArray::number(entry.folder.inode) + ' ' +
         QByteArray::number(entry.file.device) + ' ' + QByteArray::number(entry.file.inode) + ' ' +
         entry.folderPath.toBase64() + ' ' + entry.aside.toBase64() + ' ' + entry.name.toBase64() + '\n';
}

bool IsEntryName(const QByteArray& name) {
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

std::optional<RemovalEntry> EntryOfLine(const QByteArray& fields) {
  const QList<QByteArray> parts = fields.split(' ');
  if (parts.size() != 7) return std::nullopt;
  bool ok[4] = {};
  std::vector<QByteArray> texts;
  for (int i = 4; i < 7; ++i) {
    const auto decoded = QByteArray::fromBase64Encoding(parts[i], QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    texts.push_back(*decoded);
  }
  RemovalEntry entry{{parts[0].toULongLong(&ok[0]), parts[1].toULongLong(&ok[1])},
                     {parts[2].toULongLong(&ok[2]), parts[3].toULongLong(&ok[3])},
                     texts[0],
                     texts[1],
                     texts[2]};
  if (!(ok[0] && ok[1] && ok[2] && ok[3]) || !IsEntryName(entry.aside) || !IsEntryName(entry.name)) return std::nullopt;
  return entry;
}

struct JournalLine {
  qint64 offset;
  RemovalEntry entry;
};

// The removals a journal holds open; a line a stop cut short is none.
std::vector<JournalLine> OpenRemovals(int fd) {
  QByteArray bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, n);
  }
  std::vector<JournalLine> lines;
  qsizetype start = 0;
  for (qsizetype end = bytes.indexOf('\n'); end >= 0; start = end + 1, end = bytes.indexOf('\n', start)) {
    if (bytes[start] != kOpen) continue;
    if (const auto entry = EntryOfLine(bytes.mid(start + 1, end - start - 1))) lines.push_back({start, *entry});
  }
  return lines;
}

// The files of the user's own record folder whose names end in `suffix`,
// by path; none when it is not there, or is a folder another account could
// have put them in.
QStringList RecordFiles(const QByteArray& suffix) {
  const QString folder = RemovalRecordFolder();
  struct stat info {};
  if (::stat(NameBytes(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  try {
    MakeJobStateFolder(QStringLiteral("Quillmark"), folder);
  } catch (const QmError&) {
    return {};
  }
  QStringList paths;
  for (const QString& name : FileNamesIn(folder))
    if (NameBytes(name).endsWith(suffix)) paths << JoinPath(folder, name);
  return paths;
}

QStringList Journals() {
  return RecordFiles(kJournalSuffix);
}

// When this process started, on the clock the file system stamps files
// with (the coarse one), read as the library is loaded: a file stamped
// before it was made before this process ran.
struct timespec ProcessStart() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}
const struct timespec kProcessStart = ProcessStart();

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A journal of the user's own opened to be locked (a lock to write needs
// it open for writing); -1 for anything else under the name.
int OpenJournal(const QString& path) {
  const int fd = ::open(NameBytes(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the name still leads to the journal open at `fd`: another
// put-back may have done with it and removed it before this one had its lock.
bool StillNamed(int fd, const QString& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(NameBytes(path).constData(), &named) == 0 &&
         FileIdOf(opened) == FileIdOf(named);
}

// This process's journal, made at its first removal. A child forked from
// the process makes one of its own: the lock it shares with its parent says
// nothing of when it ends. At a normal end an empty journal goes.
class Journal {
 public:
  ~Journal() {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ >= 0 && pid_ == ::getpid() && open_ == 0) ::unlink(path_.constData());
  }

  std::optional<qint64> Enter(const RemovalEntry& entry, RecordFlush flush) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (!Ready()) return std::nullopt;
    const QByteArray line = LineOf(entry);
    const ssize_t written = ::pwrite(fd_, line.constData(), size_t(line.size()), end_);
    if (written != ssize_t(line.size())) {
      if (written >= 0) errno = ENOSPC;  // the part written is no line: the next one goes over it
      return std::nullopt;
    }
    if (flush == RecordFlush::ToDisk && ::fdatasync(fd_) != 0) return std::nullopt;
    const qint64 mark = end_;
    end_ += line.size();
    ++open_;
    return mark;
  }

  void Clear(qint64 mark) {
    const std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ < 0 || pid_ != ::getpid()) return;
    ::pwrite(fd_, &kOver, 1, mark);
    if (--open_ == 0 && ::ftruncate(fd_, 0) == 0) end_ = 0;
  }

 private:
  bool Ready() {
    if (fd_ >= 0 && pid_ == ::getpid()) return true;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    open_ = 0;
    end_ = 0;
    try {
      MakeJobStateFolder(QStringLiteral("Quillmark"), RemovalRecordFolder());
    } catch (const QmError& e) {
      // The call's own errno; a folder refused as another account's (or
      // one others may change) is a refusal of access.
      errno = e.systemError() != 0 ? e.systemError() : EACCES;
      return false;
    }
    const QByteArray base =
        NameBytes(JoinPath(RemovalRecordFolder(), QUuid::createUuid().toString(QUuid::Id128)));
    const QByteArray unnamed = base + kUnnamedSuffix;
    const int fd = ::open(unnamed.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (!LockWhole(fd) || ::rename(unnamed.constData(), (base + kJournalSuffix).constData()) != 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(unnamed.constData());
      errno = error;
      return false;
    }
    fd_ = fd;
    pid_ = ::getpid();
    path_ = base + kJournalSuffix;
    return true;
  }

  std::mutex mutex_;
  int fd_ = -1;
  pid_t pid_ = 0;
  QByteArray path_;
  qint64 end_ = 0;
  int open_ = 0;
};

Journal& ProcessJournal() {
  static Journal journal;
  return journal;
}

}  // namespace

QString RemovalRecordFolder() {
  return JoinPath(UserStateFolder(QStringLiteral("Quillmark")), QStringLiteral("removals"));
}

std::optional<qint64> EnterRemoval(const RemovalEntry& entry, RecordFlush flush) {
  return ProcessJournal().Enter(entry, flush);
}

void ClearRemoval(qint64 mark) {
  ProcessJournal().Clear(mark);
}

void ForEachStoppedRemoval(const std::optional<FileId>& folder,
                           const std::function<bool(const RemovalEntry&)>& putBack) {
  for (const QString& path : Journals()) {
    const int fd = OpenJournal(path);
    if (fd < 0) continue;
    // Held: its process runs, and its removals are its own.
    if (!LockWhole(fd) || !StillNamed(fd, path)) {
      ::close(fd);
      continue;
    }
    bool anyOpen = false;
    for (const JournalLine& line : OpenRemovals(fd)) {
      if ((!folder || line.entry.folder == *folder) && putBack(line.entry))
        ::pwrite(fd, &kOver, 1, line.offset);
      else
        anyOpen = true;
    }
    if (!anyOpen) RemoveInOwnFolder(path);
    ::close(fd);
  }
  if (folder) return;
  // A journal not yet named one: a start stopped between making it and
  // naming it left it empty. Another start holds its own unlocked for a
  // moment, so one goes only when this process has its lock, it is empty,
  // and it was made before this process started.
  for (const QString& path : RecordFiles(kUnnamedSuffix)) {
    const int fd = OpenJournal(path);
    if (fd < 0) continue;
    struct stat info {};
    if (LockWhole(fd) && StillNamed(fd, path) && ::fstat(fd, &info) == 0 && info.st_size == 0 &&
        Before(info.st_mtim, kProcessStart) && Before(info.st_ctim, kProcessStart))
      RemoveInOwnFolder(path);
    ::close(fd);
  }
}

QSet<QByteArray> HeldRemovalNames(const FileId& folder) {
  QSet<QByteArray> names;
  for (const QString& path : Journals()) {
    const int fd = OpenJournal(path);
    if (fd < 0) continue;
    if (HeldElsewhere(fd))
      for (const JournalLine& line : OpenRemovals(fd))
        if (line.entry.folder == folder) names.insert(line.entry.aside);
    ::close(fd);
  }
  return names;
}

}  // namespace common
