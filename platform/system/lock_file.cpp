#include "platform/system/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/qm_error.h"
#include "platform/system/system_names.h"

namespace platform::system {
namespace {

QByteArray Path(const QString& path) {
  return QFile::encodeName(path);
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<LockOwner> Parse(const QByteArray& content) {
  LockOwner owner;
  for (const QByteArray& line : content.split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) continue;
    const QByteArray key = line.left(eq);
    const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
    if (key == "host") owner.host = value;
    if (key == "pid") owner.pid = value.toLongLong();
    if (key == "since") owner.since = QDateTime::fromString(value, Qt::ISODate);
    if (key == "token") owner.token = value;
  }
  if (owner.token.isEmpty()) return std::nullopt;  // not written whole yet
  return owner;
}

// The time of the file server: a file made in the folder now.
QDateTime FolderNow(const QString& folder) {
  QTemporaryFile probe(folder + QStringLiteral("/.~clock.XXXXXX"));
  if (probe.open()) return QFileInfo(probe.fileName()).lastModified().toUTC();
  return QDateTime::currentDateTimeUtc();
}

bool ProcessGone(qint64 pid) {
  return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Which file a name leads to, and the time it was last written: a lock
// rewritten with the same text is another file (a new inode), and one moved
// aside and linked back is the same.
// Which file it is: device and inode. What StillHeld compares, so that a
// holder's own file stays its own whatever set its time.
QByteArray FileIdentity(const struct stat& s) {
  return QByteArray::number(qulonglong(s.st_dev)) + ':' + QByteArray::number(qulonglong(s.st_ino));
}

QByteArray WrittenIdentity(const struct stat& s) {
  return FileIdentity(s) + ':' + QByteArray::number(qlonglong(s.st_mtim.tv_sec)) + '.' +
         QByteArray::number(qlonglong(s.st_mtim.tv_nsec));
}

QByteArray FileOf(const QString& path) {
  struct stat s {};
  if (::lstat(Path(path).constData(), &s) != 0) return {};
  return FileIdentity(s);
}

// The lines of a lock after its owner's: what its holder noted.
QStringList NotesOf(const QByteArray& content) {
  QStringList notes;
  for (const QByteArray& line : content.split('\n')) {
    if (line.isEmpty()) continue;
    const QByteArray key = line.left(line.indexOf('='));
    if (key == "host" || key == "pid" || key == "since" || key == "token") continue;
    notes << QString::fromUtf8(line);
  }
  return notes;
}

// Reads a file through one descriptor, with what fstat says of that same
// file; false when there is none.
bool ReadWithIdentity(const QString& path, QByteArray& content, struct stat& info) {
  const int fd = ::open(Path(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fstat(fd, &info) == 0;
  char buffer[4096];
  for (ssize_t got = 0; ok && (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got > 0) content.append(buffer, got);
  }
  ::close(fd);
  return ok;
}

}  // namespace

QString LockOwner::Describe() const {
  return QStringLiteral("%1 (process %2) since %3 UTC")
      .arg(host)
      .arg(pid)
      .arg(since.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

LockFile::LockFile(QString path, std::chrono::seconds staleAfter)
    : path_(std::move(path)), staleAfter_(staleAfter), token_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

LockFile::~LockFile() {
  Release();
}

bool LockFile::IsStale(const QByteArray& content, const QDateTime& modified) const {
  const std::optional<LockOwner> owner = Parse(content);
  if (owner && owner->host == ComputerName() && ProcessGone(owner->pid)) return true;
  const QDateTime now = FolderNow(QFileInfo(path_).absolutePath());
  return modified.toUTC().addSecs(qint64(staleAfter_.count())) < now;
}

// The file is judged by what one descriptor read of it, and taken only when
// the file renamed aside is that very file: a holder that refreshed its lock
// in between wrote a new file, which goes back under the lock's name.
void LockFile::BreakIfStale() {
  QByteArray judged;
  struct stat judgedInfo {};
  if (!ReadWithIdentity(path_, judged, judgedInfo)) return;
  const QDateTime modified = QDateTime::fromMSecsSinceEpoch(
      qint64(judgedInfo.st_mtim.tv_sec) * 1000 + judgedInfo.st_mtim.tv_nsec / 1000000, Qt::UTC);
  if (!IsStale(judged, modified)) return;
  // One unfinished journal at a time: another waits in its lock.
  if (!brokenFile_.isEmpty() && !NotesOf(judged).isEmpty()) return;
  const QString aside = BrokenFileName();
  if (::rename(Path(path_).constData(), Path(aside).constData()) != 0) return;  // another breaker was first
  struct stat taken {};
  if (::lstat(Path(aside).constData(), &taken) == 0 && WrittenIdentity(taken) == WrittenIdentity(judgedInfo)) {
    if (brokenFile_.isEmpty()) {
      broken_ = judged;
      brokenFile_ = aside;
      return;
    }
    // a lock with nothing noted, while a journal is kept already
  } else if (::link(Path(aside).constData(), Path(path_).constData()) != 0) {
    // A fresh lock was taken in between and a newer one already stands in
    // its place: its holder finds its file gone (StillHeld) and stops.
  }
  ::unlink(Path(aside).constData());
}

// Beside the lock, named after this process and a token of the break's own,
// so a folder listing tells whose it is.
QString LockFile::BrokenFileName() const {
  return QStringLiteral("%1.%2.%3.%4.broken")
      .arg(path_, ComputerName())
      .arg(qint64(::getpid()))
      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

void LockFile::DropBroken() {
  if (!brokenFile_.isEmpty()) ::unlink(Path(brokenFile_).constData());
  LetGoOfBroken();
}

void LockFile::LetGoOfBroken() {
  brokenFile_.clear();
  broken_.reset();
  if (notesCarried_) notes_.clear();
  notesCarried_ = false;
}

void LockFile::ForgetBroken() {
  const bool carried = notesCarried_;
  DropBroken();
  if (carried && StillHeld()) Rewrite();
}

void LockFile::RestoreBroken() {
  if (brokenFile_.isEmpty()) return;
  const QByteArray kept = Path(brokenFile_);
  if (held_) {
    // In place of this hold's file, in one step; failing that, this hold's
    // file stays with the broken lock's lines in it.
    if (StillHeld()) ::rename(kept.constData(), Path(path_).constData());
    held_ = false;
  } else if (::link(kept.constData(), Path(path_).constData()) == 0) {
    ::unlink(kept.constData());
  }
  // What could not be put back stays beside the lock under its own name.
  LetGoOfBroken();
}

namespace {

[[noreturn]] void FailToMake(int err, const QString& path) {
  // A lock file that cannot be made means its folder is missing.
  if (err == ENOENT) throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), path);
  throw common::QmError::FromErrno(err, path);
}

// Writes the whole content to a new file and flushes it; errno is set when
// it returns false (and no file is left).
bool WriteNew(const QByteArray& path, const QByteArray& content, bool exclusive) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
  const bool synced = ::fsync(fd) == 0;
  const int err = written ? (synced ? 0 : errno) : (errno ? errno : ENOSPC);
  ::close(fd);
  if (written && synced) return true;
  ::unlink(path.constData());
  errno = err;
  return false;
}

}  // namespace

// The lock file appears whole: its content is written under a name of this
// hold's own and linked to the lock's name (link(2) never replaces a file,
// on NFS as locally), so a holder killed while taking it never leaves an
// empty file that no station could judge. Where the file system has no
// links, the file is created exclusively and written.
bool LockFile::TryAcquire() {
  if (held_) return true;
  BreakIfStale();
  // A broken lock's journal lives on in this one until it is dealt with, so
  // it outlasts this holder too.
  if (broken_ && (notes_.isEmpty() || notesCarried_)) {
    notes_ = NotesOf(*broken_);
    notesCarried_ = true;
  }
  since_ = QDateTime::currentDateTimeUtc();
  QByteArray content = Header();
  if (!notes_.isEmpty()) content += notes_.join(u'\n').toUtf8() + '\n';
  const QByteArray target = Path(path_);
  const QByteArray own = Path(OwnFileName());
  if (!WriteNew(own, content, false)) FailToMake(errno, path_);
  const bool linked = ::link(own.constData(), target.constData()) == 0;
  const int err = errno;
  struct stat written {};
  // NFS may answer a link that was made with an error: the count says.
  const bool counted = ::stat(own.constData(), &written) == 0;
  const bool made = linked || (counted && written.st_nlink == 2);
  ::unlink(own.constData());
  if (made) {
    held_ = true;
    written_ = counted ? FileIdentity(written) : FileOf(path_);
    RemoveDeadHoldersFiles();
    return true;
  }
  if (err == EEXIST) return false;
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != ENOSYS) FailToMake(err, path_);
  if (WriteNew(target, content, true)) {
    held_ = true;
    written_ = FileOf(path_);
    return true;
  }
  if (errno == EEXIST) return false;
  FailToMake(errno, path_);
}

// A holder killed between writing its own file and removing it leaves that
// file, perhaps before a byte of it was written: its name says which process
// on which host wrote it. The first lock a process takes in a folder removes
// those of this host whose process is gone, and any that are older than a
// lock can stay without being refreshed.
QString LockFile::OwnFileName() const {
  return QStringLiteral("%1.%2.%3.%4.new").arg(path_, ComputerName()).arg(qint64(::getpid())).arg(token_);
}

void LockFile::RemoveDeadHoldersFiles() const {
  const QFileInfo lock(path_);
  // Once per folder and process: a release takes a lock for every page, and
  // an output folder may hold many thousands of files to list.
  static std::mutex sweptGuard;
  static QSet<QString> swept;
  {
    const std::lock_guard<std::mutex> hold(sweptGuard);
    if (swept.contains(lock.absolutePath() + u'/' + lock.suffix())) return;
    swept.insert(lock.absolutePath() + u'/' + lock.suffix());
  }
  const QString suffix = lock.suffix().isEmpty() ? QString() : u'.' + lock.suffix();
  static const QRegularExpression ownFile(
      QStringLiteral(R"(^(.+)\.(\d+)\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.new$)"));
  const QString mine = QFileInfo(OwnFileName()).fileName();
  const QString thisHost = u'.' + ComputerName();
  std::optional<QDateTime> now;  // asked of the folder's file server only when needed
  for (const QFileInfo& file :
       QDir(lock.absolutePath())
           .entryInfoList({u'*' + suffix + QStringLiteral(".*.new")}, QDir::Files | QDir::Hidden)) {
    const QRegularExpressionMatch match = ownFile.match(file.fileName());
    if (!match.hasMatch() || file.fileName() == mine) continue;
    const QString writer = match.captured(1);
    const bool deadHere = writer.endsWith(thisHost) && writer.left(writer.size() - thisHost.size()).endsWith(suffix) &&
                          ProcessGone(match.captured(2).toLongLong());
    if (!deadHere && !now) now = FolderNow(lock.absolutePath());
    if (deadHere || file.lastModified().toUTC().addSecs(qint64(staleAfter_.count())) < *now)
      ::unlink(Path(file.absoluteFilePath()).constData());
  }
}

QByteArray LockFile::Header() const {
  return QStringLiteral("host=%1\npid=%2\nsince=%3\ntoken=%4\n")
      .arg(ComputerName())
      .arg(qint64(::getpid()))
      .arg(since_.toString(Qt::ISODate), token_)
      .toUtf8();
}

void LockFile::Note(const QStringList& lines) {
  if (!held_) return;
  notes_ = lines;
  notesCarried_ = false;
  Rewrite();
}

// A new file in one step: its time is the file server's (a time set by a
// client of an SMB share would be the client's), and the token stays.
void LockFile::Rewrite() {
  common::FileReplacement replacement(path_);
  QByteArray content = Header();
  if (!notes_.isEmpty()) content += notes_.join(u'\n').toUtf8() + '\n';
  replacement.device().write(content);
  replacement.Commit();
  written_ = FileOf(path_);
}

std::optional<LockOwner> LockFile::Owner() const {
  return Parse(ReadAll(path_));
}

bool LockFile::StillHeld() const {
  if (!held_ || written_.isEmpty() || FileOf(path_) != written_) return false;
  const std::optional<LockOwner> owner = Owner();
  return owner && owner->token == token_;
}

void LockFile::Touch() {
  if (StillHeld()) Rewrite();
}

void LockFile::Release() {
  if (!held_) {
    // Broken while another took the lock's name first: back, or kept beside it.
    RestoreBroken();
    return;
  }
  DropBroken();
  if (StillHeld()) ::unlink(Path(path_).constData());
  held_ = false;
}

bool SameFile(const QString& a, const QString& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(Path(a).constData(), &sa) != 0 || ::stat(Path(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QByteArray FileIdentity(const QString& path) {
  struct stat s {};
  if (::stat(Path(path).constData(), &s) != 0) return {};
  return QStringLiteral("%1:%2:%3:%4.%5:%6.%7")
      .arg(qulonglong(s.st_dev))
      .arg(qulonglong(s.st_ino))
      .arg(qlonglong(s.st_size))
      .arg(qlonglong(s.st_mtim.tv_sec))
      .arg(qlonglong(s.st_mtim.tv_nsec))
      .arg(qlonglong(s.st_ctim.tv_sec))
      .arg(qlonglong(s.st_ctim.tv_nsec))
      .toLatin1();
}

bool HardLink(const QString& existing, const QString& newName) {
  return ::link(Path(existing).constData(), Path(newName).constData()) == 0;
}

}  // namespace platform::system
