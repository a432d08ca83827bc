#include "common/file_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_trust.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/user_folders.h"

namespace common {
namespace {

qsizetype LastSeparator(const QString& path) {
  return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

bool IsFolder(const QString& path) {
  return !path.isEmpty() && QFileInfo(path).isDir();
}

bool MakeFolder(const QString& path) {
  errno = 0;
  return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0 || (errno == EEXIST && IsFolder(path));
}

// A folder opened for removals through it; the folder a caller names is
// followed as the system resolves it (a configured folder may be a link),
// every folder found inside it never is.
class FolderFd {
 public:
  explicit FolderFd(const QString& folder)
      : fd_(::open(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  FolderFd(int parent, const char* name)
      : fd_(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  ~FolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The names of the entries of the folder open at `fd`, "." and ".." left out.
std::vector<QByteArray> NamesAt(int fd) {
  std::vector<QByteArray> names;
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return names;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

bool IsLockFileName(const QByteArray& name) {
  return name == QByteArray(kLockFileName.data(), kLockFileName.size());
}

// A lock file goes only while nobody, this process included, holds a lock
// anywhere in it: a lock in a file its name no longer leads to guards
// nothing, and the next taker would make a new file and take the same lock.
// A taker that opened the file just before it went finds the name gone once
// it has its lock and takes it again in the folder as it is then. Anything
// under the name that is no lock file this program uses (a link, another
// account's file) is removed as it is.
void RemoveLockFileAt(int parent, const QByteArray& name) {
  const int fd = ::openat(parent, name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) ::unlinkat(parent, name.constData(), 0);
    return;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  struct stat opened {};
  struct stat named {};
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0 && ::fstat(fd, &opened) == 0 &&
      ::fstatat(parent, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && FileIdOf(opened) == FileIdOf(named))
    ::unlinkat(parent, name.constData(), 0);
  ::close(fd);
}

void UnlinkAt(int parent, const QByteArray& name) {
  if (IsLockFileName(name))
    RemoveLockFileAt(parent, name);
  else
    ::unlinkat(parent, name.constData(), 0);
}

// A rename within one folder that never replaces an entry. File systems
// without the kernel's no-replace flag (some network shares) get a plain
// rename where the target is a fresh random name, and a look first where it
// is not (the window between the two is as narrow as it gets there).
int RenameNoReplaceAt(int dir, const char* from, const char* to, bool toIsFresh) {
  if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat there {};
  if (!toIsFresh && ::fstatat(dir, to, &there, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return ::renameat(dir, from, dir, to) == 0 ? 0 : errno;
}

// A removal moves its entry to a private name before it checks it and
// removes it there. A stop in between leaves the entry under that name, to
// be put back by the next removal from the folder, so the private name must
// lead back to the whole name: a name that fits beside the tag is kept in
// the private name itself (".NAME.<32 hex>.qmremove"); a longer one cannot
// be (a name may take all 255 bytes), so the private name is ".<32 hex>.
// qmremove" and the whole name is kept in a record of that number in the
// user's state folder, beside the identities of the folder and the file.
constexpr qsizetype kNameMax = 255;
const QByteArray kRemovalTag = QByteArrayLiteral(".qmremove");
constexpr qsizetype kRandomPart = 32;

QByteArray RandomPart() {
  return QUuid::createUuid().toString(QUuid::Id128).toLatin1();
}

bool IsRandomPart(const QByteArray& text) {
  if (text.size() != kRandomPart) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The name a private name of the form that holds it keeps, or nothing.
std::optional<QByteArray> NameInRemovalName(const QByteArray& aside) {
  const qsizetype fixed = 1 + 1 + kRandomPart + kRemovalTag.size();  // ".NAME.<random>.qmremove"
  if (aside.size() <= fixed || !aside.startsWith('.') || !aside.endsWith(kRemovalTag)) return std::nullopt;
  const QByteArray random = aside.mid(aside.size() - kRemovalTag.size() - kRandomPart, kRandomPart);
  if (!IsRandomPart(random) || aside[aside.size() - kRemovalTag.size() - kRandomPart - 1] != '.') return std::nullopt;
  return aside.mid(1, aside.size() - fixed);
}

// The number of a private name whose whole name is in a record, or nothing.
std::optional<QByteArray> RecordOfRemovalName(const QByteArray& aside) {
  if (aside.size() != 1 + kRandomPart + kRemovalTag.size() || !aside.startsWith('.') || !aside.endsWith(kRemovalTag))
    return std::nullopt;
  const QByteArray random = aside.mid(1, kRandomPart);
  if (!IsRandomPart(random)) return std::nullopt;
  return random;
}

QString RemovalRecordFolder() {
  return JoinPath(UserStateFolder(QStringLiteral("Quillmark")), QStringLiteral("removals"));
}

QString RemovalRecordPath(const QByteArray& random) {
  return JoinPath(RemovalRecordFolder(), QString::fromLatin1(random));
}

QJsonObject IdJson(const FileId& id) {
  // As text: a JSON number does not hold every 64-bit value.
  return {{QStringLiteral("device"), QString::number(id.device)}, {QStringLiteral("inode"), QString::number(id.inode)}};
}

FileId IdFromJson(const QJsonValue& value) {
  const QJsonObject o = value.toObject();
  return {o.value(QStringLiteral("device")).toString().toULongLong(),
          o.value(QStringLiteral("inode")).toString().toULongLong()};
}

struct RemovalRecord {
  FileId folder;
  FileId file;
  QByteArray name;
};

// Writes the record of a removal of `name` (the entry `file` of the folder
// `folder`) under `random`, on disk before the entry is moved. errno is set
// when it returns false.
bool WriteRemovalRecord(const QByteArray& random, const RemovalRecord& record) {
  try {
    MakeJobStateFolder(QStringLiteral("Quillmark"), RemovalRecordFolder());
  } catch (const QmError&) {
    errno = EACCES;
    return false;
  }
  const QByteArray bytes =
      QJsonDocument(QJsonObject{{QStringLiteral("folder"), IdJson(record.folder)},
                                {QStringLiteral("file"), IdJson(record.file)},
                                {QStringLiteral("name"), QString::fromLatin1(record.name.toBase64())}})
          .toJson(QJsonDocument::Compact);
  const QByteArray path = QFile::encodeName(RemovalRecordPath(random));
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written =
      ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size()) && ::fdatasync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 || !written) {
    RemoveInOwnFolder(QFile::decodeName(path));  // the user's own state folder
    errno = written ? EIO : error;
    return false;
  }
  return true;
}

std::optional<RemovalRecord> ReadRemovalRecord(const QByteArray& random) {
  QString why;
  const QByteArray bytes = ReadOwnFile(RemovalRecordPath(random), why);
  if (!why.isEmpty()) return std::nullopt;
  const QJsonObject o = QJsonDocument::fromJson(bytes).object();
  RemovalRecord record{IdFromJson(o.value(QStringLiteral("folder"))), IdFromJson(o.value(QStringLiteral("file"))),
                       QByteArray::fromBase64(o.value(QStringLiteral("name")).toString().toLatin1())};
  if (record.name.isEmpty() || record.name.contains('/') || record.name == "." || record.name == "..")
    return std::nullopt;
  return record;
}

void DropRemovalRecord(const QByteArray& random) {
  RemoveInOwnFolder(RemovalRecordPath(random));  // the user's own state folder
}

// The private name an entry is moved to while a removal checks it, its
// record written first where the name needs one (`random` then names it).
// errno is set when it returns nothing.
std::optional<QByteArray> RemovalName(int dir, const QByteArray& name, const struct stat& entry, QByteArray& random) {
  random = RandomPart();
  const QByteArray whole = '.' + name + '.' + random + kRemovalTag;
  if (whole.size() <= kNameMax) {
    random.clear();
    return whole;
  }
  struct stat folder {};
  if (::fstat(dir, &folder) != 0) return std::nullopt;
  if (!WriteRemovalRecord(random, {FileIdOf(folder), FileIdOf(entry), name})) return std::nullopt;
  return '.' + random + kRemovalTag;
}

// Removes the entry `name` of the folder open at `parent`: a folder is
// entered without following a link and emptied through its descriptor; an
// entry that is (or has just become) anything else is unlinked as it is.
void RemoveAt(int parent, const QByteArray& name) {
  struct stat info {};
  if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    {
      const FolderFd folder(parent, name.constData());
      if (folder.fd() >= 0)
        for (const QByteArray& entry : NamesAt(folder.fd())) RemoveAt(folder.fd(), entry);
    }
    if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0) return;
  }
  UnlinkAt(parent, name);
}

}  // namespace

bool IsFullPath(const QString& path) {
  if (path.startsWith('/')) return true;
  if (path.size() >= 2 && path[1] == ':' && path[0].isLetter() && path[0].unicode() < 128) return true;
  return path.startsWith(QStringLiteral("\\\\"));
}

QString GetFileExtension(const QString& path) {
  const QString name = GetFileNamePart(path);
  const qsizetype dot = name.lastIndexOf('.');
  if (dot < 0) return {};
  return name.mid(dot + 1).toUpper().left(3);
}

QString GetFileNamePart(const QString& path) {
  return path.mid(LastSeparator(path) + 1);
}

QString GetFolderPart(const QString& path) {
  const qsizetype sep = LastSeparator(path);
  return sep < 0 ? QString() : path.left(sep);
}

QString FolderOfEntry(const QString& path) {
  const QString folder = GetFolderPart(path);
  if (!folder.isEmpty()) return folder;
  return path.startsWith(u'/') ? QStringLiteral("/") : QStringLiteral(".");
}

QString JoinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith('/')) return folder + name;
  return folder + '/' + name;
}

QString FindFileNoCase(const QString& folder, const QString& name) {
  const QString exact = JoinPath(folder, name);
  if (QFileInfo::exists(exact)) return exact;
  const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
  const QStringList entries =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString& entry : entries) {
    if (entry.compare(name, Qt::CaseInsensitive) == 0) return JoinPath(folder, entry);
  }
  return exact;
}

QString FindPathNoCase(const QString& path) {
  return FindFileNoCase(GetFolderPart(path), GetFileNamePart(path));
}

bool ExistsNoCase(const QString& path) {
  return QFileInfo::exists(FindPathNoCase(path));
}

QString ZeroString(int n) {
  return n > 0 ? QString(n, '0') : QString();
}

QString PadNumber(qint32 value, qint32 width) {
  const QString digits = QString::number(value);
  return ZeroString(width - static_cast<int>(digits.size())) + digits;
}

int ToCheckboxValue(int flag) {
  return flag != 0 ? 1 : 0;
}

QString TrimBlanks(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  return text.mid(begin, end - begin);
}

QString ProperCase(const QString& text) {
  QString out = TrimBlanks(text);
  for (qsizetype i = 0; i < out.size(); ++i) {
    const bool wordStart = i == 0 || out[i - 1] == ' ';
    out[i] = wordStart ? out[i].toUpper() : out[i].toLower();
  }
  return out;
}

bool CreateFolderPath(const QString& path) {
  if (IsFolder(path)) return true;
  const qsizetype sep = path.lastIndexOf('/');
  if (sep < 0) return false;  // a bare name has no parent to build on
  const QString parent = sep == 0 ? QStringLiteral("/") : path.left(sep);
  if (!IsFolder(parent) && !CreateFolderPath(parent)) return false;
  return MakeFolder(path);
}

bool CreateFolderPath(const QString& path, QString& reason) {
  errno = 0;
  if (CreateFolderPath(path)) return true;
  // The failing mkdir is the last call that set errno: nothing after it
  // on the way out touches the system.
  const int error = errno;
  if (error == EEXIST)
    reason = QStringLiteral("A file is in the way");
  else if (error != 0)
    reason = QString::fromLocal8Bit(std::strerror(error));
  else
    reason = QStringLiteral("Not a full path");
  // The level that could not be made, when it is not the folder asked for.
  QString level = path;
  while (!level.isEmpty() && !QFileInfo::exists(level)) {
    const qsizetype sep = level.lastIndexOf('/');
    if (sep <= 0) break;
    level = level.left(sep);
  }
  if (QFileInfo(level).isDir() && level != path) {
    const qsizetype next = path.indexOf('/', level.size() + 1);
    level = next < 0 ? path : path.left(next);
  }
  if (level != path && !level.isEmpty()) reason += QStringLiteral(" (") + level + QLatin1Char(')');
  return false;
}

void AppendTextFile(const QString& source, const QString& target) {
  // Through the one way in: a link or a pipe put under the source's name
  // is named, never followed or waited on.
  QFile file;
  if (!OpenSharedFileForReading(file, source)) return;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw QmError(kPathFileAccessError, DescriptionOf(kPathFileAccessError), source, file.errorString());
  AppendFileBytes(target, bytes);
}

namespace {

// Opened without following a link nor waiting on a pipe: either file may
// sit in a shared folder. False when it is not there or not a regular file.
bool OpenToCompare(const QString& path, QFile& file) {
  int fd = -1;
  try {
    fd = OpenInSharedFolder(path, O_RDONLY);
  } catch (const QmError&) {
    return false;
  }
  if (fd < 0) return false;
  if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
  ::close(fd);
  return false;
}

}  // namespace

bool SameBytes(const QString& a, const QString& b) {
  QFile first;
  QFile second;
  if (!OpenToCompare(a, first) || !OpenToCompare(b, second) || first.size() != second.size()) return false;
  while (!first.atEnd())
    if (first.read(1 << 20) != second.read(1 << 20)) return false;
  return true;
}

QString ResolvedPath(const QString& path) {
  const QString slashed = QString(path).replace(u'\\', u'/');
  const QString absolute = QDir::isAbsolutePath(slashed) ? slashed : QDir::currentPath() + u'/' + slashed;
  QStringList rest;
  QString head = absolute;
  for (;;) {
    const QString real = QFileInfo(head).canonicalFilePath();
    if (!real.isEmpty()) return QDir::cleanPath(rest.isEmpty() ? real : real + u'/' + rest.join(u'/'));
    const qsizetype slash = head.lastIndexOf(u'/');
    if (slash <= 0) return QDir::cleanPath(absolute);
    rest.prepend(head.mid(slash + 1));
    head = head.left(slash);
  }
}

bool PathInside(const QString& path, const QString& folder) {
  if (folder.trimmed().isEmpty() || path.isEmpty()) return false;
  const QString root = ResolvedPath(folder);
  return ResolvedPath(path).startsWith(root == QStringLiteral("/") ? root : root + u'/');
}

bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool EntryExists(const QString& path) {
  struct stat info {};
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

void RemoveEntry(const QString& path) {
  if (path.isEmpty()) return;
  const QString name = GetFileNamePart(path);
  if (!IsPlainFileName(name)) return;
  const FolderFd folder(GetFolderPart(path));
  if (folder.fd() >= 0) RemoveAt(folder.fd(), QFile::encodeName(name));
}

void RemoveFilesIn(const QString& folder) {
  const FolderFd dir(folder);
  if (dir.fd() < 0) return;
  for (const QByteArray& name : NamesAt(dir.fd())) {
    struct stat info {};
    if (::fstatat(dir.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
      UnlinkAt(dir.fd(), name);
  }
}

bool RemoveFileIn(const QString& folder, const QString& name) {
  const int result = RemoveFileInIf(folder, name, [](const struct stat& info) { return !S_ISDIR(info.st_mode); });
  if (result == 0) return true;
  errno = result == kEntryChanged ? EISDIR : result;
  return false;
}

int RemoveFileInIf(const QString& folder, const QString& name, const std::function<bool(const struct stat&)>& still,
                   bool folderMayBeLink) {
  if (!IsPlainFileName(name)) return EINVAL;
  const int dir = ::open(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folderMayBeLink ? 0 : O_NOFOLLOW));
  if (dir < 0) return errno;
  const QByteArray entry = QFile::encodeName(name);
  const int result = RemoveCheckedAt(dir, entry, still);
  ::close(dir);
  return result;
}

int RemoveCheckedAt(int dir, const QByteArray& entry, const std::function<bool(const struct stat&)>& still) {
  struct stat checked {};
  if (::fstatat(dir, entry.constData(), &checked, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!still(checked)) return kEntryChanged;
  if (IsLockFileName(entry)) {
    RemoveLockFileAt(dir, entry);
    return 0;
  }
  // The entry is moved to a private name first, where nothing can be put in
  // its place: what is removed is what was checked, or it goes back.
  QByteArray record;
  const std::optional<QByteArray> aside = RemovalName(dir, entry, checked, record);
  if (!aside) return errno ? errno : EIO;
  const auto dropRecord = [&record] {
    if (!record.isEmpty()) DropRemovalRecord(record);
  };
  if (const int err = RenameNoReplaceAt(dir, entry.constData(), aside->constData(), true)) {
    dropRecord();
    return err;
  }
  // The rename gave it a new change time; what was checked is known by the
  // rest of its identity.
  struct stat moved {};
  const bool same = ::fstatat(dir, aside->constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                    MovedFileIsTheOneRead(moved, IdentityOf(checked));
  if (same) {
    const int result = ::unlinkat(dir, aside->constData(), 0) == 0 ? 0 : errno;
    if (result == 0) dropRecord();
    return result;
  }
  // Replaced between the check and the move: it goes back under its name
  // (or, when that was taken meanwhile, stays aside for PutBackHalfRemoved,
  // which its record, if any, keeps the name for).
  if (RenameNoReplaceAt(dir, aside->constData(), entry.constData(), false) == 0) {
    dropRecord();
  } else if (!record.isEmpty()) {
    // The record is of what is there now.
    struct stat folder {};
    DropRemovalRecord(record);
    if (::fstat(dir, &folder) == 0) WriteRemovalRecord(record, {FileIdOf(folder), FileIdOf(moved), entry});
  }
  return kEntryChanged;
}

int RemoveTheFileRead(const QString& path, const FileIdentity& read) {
  return RemoveFileInIf(FolderOfEntry(path), GetFileNamePart(path),
                        [&read](const struct stat& now) { return StillTheFileRead(now, read); });
}

QString RemoveOwnFile(const QString& path, const std::optional<FileId>& made) {
  if (path.isEmpty()) return {};
  QString why;
  const int result = RemoveFileInIf(FolderOfEntry(path), GetFileNamePart(path), [&](const struct stat& info) {
    why = WhyNotOwnFile(path, info);
    if (why.isEmpty() && made && FileIdOf(info) != *made)
      why = QStringLiteral("%1 is not the file this program made there (owner %2); it is left alone")
                .arg(path, AccountName(info.st_uid));
    return why.isEmpty();
  });
  if (result == 0 || result == ENOENT) return {};
  if (!why.isEmpty()) return why;
  if (result == kEntryChanged)
    return QStringLiteral("%1 changed while it was being removed; it is left alone").arg(path);
  return QStringLiteral("%1 could not be removed: %2").arg(path, QString::fromLocal8Bit(std::strerror(result)));
}

bool RemoveInOwnFolder(const QString& path) {
  if (path.isEmpty()) return true;
  if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return true;
  return false;
}

void PutBackHalfRemoved(const QString& folder) {
  const FolderFd dir(folder);
  struct stat folderInfo {};
  if (dir.fd() < 0 || ::fstat(dir.fd(), &folderInfo) != 0) return;
  for (const QByteArray& name : NamesAt(dir.fd())) {
    if (!name.endsWith(kRemovalTag)) continue;
    struct stat info {};
    // Only the user's own entries: a removal of the user's moved them there.
    // Not the trust test of file_trust.h: a file with a second link of the
    // user's own (in the user's own folder) goes back under its name too, and
    // a put-back renames only, it never reads or writes the file.
    if (::fstatat(dir.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid()) continue;
    if (const std::optional<QByteArray> kept = NameInRemovalName(name)) {
      RenameNoReplaceAt(dir.fd(), name.constData(), kept->constData(), false);
      continue;
    }
    const std::optional<QByteArray> random = RecordOfRemovalName(name);
    if (!random) continue;
    // Only the very entry of this folder that the record was written for:
    // a record never renames anything else.
    const std::optional<RemovalRecord> record = ReadRemovalRecord(*random);
    if (!record || record->folder != FileIdOf(folderInfo) || record->file != FileIdOf(info)) continue;
    if (RenameNoReplaceAt(dir.fd(), name.constData(), record->name.constData(), false) == 0) DropRemovalRecord(*random);
  }
  // A record of this folder whose private name is gone belongs to a
  // removal that ended (a stop between its unlink and the record's).
  const QDir records(RemovalRecordFolder());
  for (const QString& file : records.entryList(QDir::Files | QDir::Hidden)) {
    const QByteArray random = file.toLatin1();
    if (!IsRandomPart(random)) continue;
    const std::optional<RemovalRecord> record = ReadRemovalRecord(random);
    struct stat info {};
    if (record && record->folder == FileIdOf(folderInfo) &&
        ::fstatat(dir.fd(), ('.' + random + kRemovalTag).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT)
      DropRemovalRecord(random);
  }
}

}  // namespace common
