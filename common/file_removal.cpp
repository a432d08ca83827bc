#include "common/file_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "common/folder_identity.h"
#include "common/file_identity.h"
#include "common/file_tools.h"
#include "common/file_trust.h"
#include "common/hidden_names.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/removal_record.h"

namespace common {
namespace {

// A folder opened for removals through it; the folder a caller names is
// followed as the system resolves it (a configured folder may be a link),
// every folder found inside it never is.
class FolderFd {
 public:
  explicit FolderFd(const QString& folder)
      : fd_(::open(NameBytes(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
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
// removes it there, and enters it in the user's removal record first
// (removal_record.h), so a stop in between leaves an entry that the next
// run of any program puts back. The private name leads back to the whole
// name by itself where it can, for the folder's own put-back: a name that
// fits beside the tag is kept in it (".NAME.<32 hex>.qmremove"); a longer
// one cannot be (a name may take all 255 bytes), so its private name is
// ".<32 hex>.qmremove" and only the record keeps the name, on disk before
// the move.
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

// The private name an entry is moved to while a removal checks it.
QByteArray RemovalName(const QByteArray& name) {
  const QByteArray random = RandomPart();
  const QByteArray whole = '.' + name + '.' + random + kRemovalTag;
  return whole.size() <= kNameMax ? whole : '.' + random + kRemovalTag;
}

// The folder open at `dir` as the system names it now, for a run that
// comes later to find it by.
QByteArray PathOfFolder(int dir) {
  char path[PATH_MAX];
  const ssize_t size =
      ::readlink(DescriptorPathBytes(dir).constData(), path, sizeof path);
  return size > 0 && size_t(size) < sizeof path ? QByteArray(path, size) : QByteArray();
}

// Enters the removal of the entry `name` of the folder open at `dir`, the
// file `file`, moved (or about to be) to `aside`. errno is set when it
// returns nothing.
std::optional<qint64> EnterRemovalAt(int dir, const QByteArray& name, const QByteArray& aside, const FileId& file) {
  struct stat folder {};
  if (::fstat(dir, &folder) != 0) return std::nullopt;
  return EnterRemoval({FileIdOf(folder), file, PathOfFolder(dir), aside, name},
                      NameInRemovalName(aside) ? RecordFlush::No : RecordFlush::ToDisk);
}

// Puts the entry a stopped removal left aside in the folder open at `dir`
// back under its name, where it is still the file entered. True when the
// removal is over (put back, or nothing of it left); false while it is
// aside, with `taken` saying so where its name has been taken since.
bool PutBackAt(int dir, const RemovalEntry& entry, QString* taken) {
  struct stat info {};
  if (::fstatat(dir, entry.aside.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // The record never renames anything but the very file it was written for.
  if (FileIdOf(info) != entry.file) return true;
  const int error = RenameNoReplaceAt(dir, entry.aside.constData(), entry.name.constData(), false);
  if (error == EEXIST && taken != nullptr) {
    const QString folder = NameFromBytes(entry.folderPath);
    *taken =
        QStringLiteral(
            "A removal that was stopped left %1 under the name %2; it stays there, as another file has come "
            "under its name since.")
            .arg(JoinPath(folder, NameFromBytes(entry.name)), JoinPath(folder, NameFromBytes(entry.aside)));
  }
  return error == 0;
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

std::vector<QByteArray> NamesAt(int fd, int* error) {
  std::vector<QByteArray> names;
  if (error) *error = 0;
  const int own = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
  if (dir == nullptr) {
    if (error) *error = errno;
    if (own >= 0) ::close(own);
    return names;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (error) *error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}


void RemoveEntry(const QString& path) {
  if (path.isEmpty()) return;
  const QString name = GetFileNamePart(path);
  if (!IsPlainFileName(name)) return;
  const FolderFd folder(GetFolderPart(path));
  if (folder.fd() >= 0) RemoveAt(folder.fd(), NameBytes(name));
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
  const int dir = ::open(NameBytes(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folderMayBeLink ? 0 : O_NOFOLLOW));
  if (dir < 0) return errno;
  const QByteArray entry = NameBytes(name);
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
  const QByteArray aside = RemovalName(entry);
  // Where the record cannot take it (a full disk), a private name that
  // keeps the name still leads back to it, by the folder's own put-back.
  std::optional<qint64> entered = EnterRemovalAt(dir, entry, aside, FileIdOf(checked));
  if (!entered && !NameInRemovalName(aside)) return errno ? errno : EIO;
  const auto clear = [&entered] {
    if (entered) ClearRemoval(*entered);
  };
  if (const int err = RenameNoReplaceAt(dir, entry.constData(), aside.constData(), true)) {
    clear();
    return err;
  }
  // The rename gave it a new change time; what was checked is known by the
  // rest of its identity.
  struct stat moved {};
  const bool same = ::fstatat(dir, aside.constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                    MovedFileIsTheOneRead(moved, IdentityOf(checked));
  int result = kEntryChanged;
  if (same) {
    if (::unlinkat(dir, aside.constData(), 0) == 0) {
      clear();
      return 0;
    }
    result = errno;
  } else if (::fstatat(dir, aside.constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0) {
    // Replaced between the check and the move: the record is of what is
    // there now.
    if (const std::optional<qint64> now = EnterRemovalAt(dir, entry, aside, FileIdOf(moved))) {
      clear();
      entered = now;
    }
  }
  // It goes back under its name (or, when that was taken meanwhile, stays
  // aside, entered in the record, for the next run to put back).
  if (RenameNoReplaceAt(dir, aside.constData(), entry.constData(), false) == 0) clear();
  return result;
}

int RemoveTheFileRead(const QString& path, const FileIdentity& read) {
  return RemoveFileInIf(FolderOfEntry(path), GetFileNamePart(path),
                        [&read](const struct stat& now) { return StillTheFileRead(now, read); });
}

QString WhyLeft(const QString& path, int result) {
  if (result == 0 || result == ENOENT) return {};
  if (result == kEntryChanged)
    return QStringLiteral("%1 is left where it is: another file is there now, or it changed while it was being "
                          "removed")
        .arg(path);
  return QStringLiteral("%1 is left where it is: it could not be removed (%2)")
      .arg(path, QString::fromLocal8Bit(std::strerror(result)));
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
  if (::unlink(NameBytes(path).constData()) == 0 || errno == ENOENT) return true;
  return false;
}

void PutBackHalfRemoved(const QString& folder) {
  const FolderFd dir(folder);
  struct stat folderInfo {};
  if (dir.fd() < 0 || ::fstat(dir.fd(), &folderInfo) != 0) return;
  // Listed before the record is read: a removal enters its private name
  // before it moves anything there.
  std::vector<QByteArray> aside;
  for (const QByteArray& name : NamesAt(dir.fd()))
    if (name.endsWith(kRemovalTag)) aside.push_back(name);
  if (aside.empty()) return;
  const FileId id = FileIdOf(folderInfo);
  ForEachStoppedRemoval(id, [&dir](const RemovalEntry& entry) { return PutBackAt(dir.fd(), entry, nullptr); });
  // What no record names (its record lost) goes back by the name its private
  // name keeps, unless a removal running now holds it.
  const QSet<QByteArray> held = HeldRemovalNames(id);
  for (const QByteArray& name : aside) {
    struct stat info {};
    // Only the user's own entries: a removal of the user's moved them there.
    // Not the trust test of file_trust.h: a file with a second link of the
    // user's own (in the user's own folder) goes back under its name too, and
    // a put-back renames only, it never reads or writes the file.
    if (held.contains(name) || ::fstatat(dir.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        info.st_uid != ::geteuid())
      continue;
    if (const std::optional<QByteArray> kept = NameInRemovalName(name))
      RenameNoReplaceAt(dir.fd(), name.constData(), kept->constData(), false);
  }
}

QStringList PutBackHalfRemovedInShared(const QString& folder, const std::vector<FileId>& held) {
  QStringList stays;
  const FolderFd dir(folder);
  struct stat folderInfo {};
  if (dir.fd() < 0 || ::fstat(dir.fd(), &folderInfo) != 0) return stays;
  std::vector<QByteArray> aside;
  for (const QByteArray& name : NamesAt(dir.fd()))
    if (name.endsWith(kRemovalTag)) aside.push_back(name);
  if (aside.empty()) return stays;
  const FileId id = FileIdOf(folderInfo);
  ForEachStoppedRemoval(id, [&dir](const RemovalEntry& entry) { return PutBackAt(dir.fd(), entry, nullptr); });
  const QSet<QByteArray> running = HeldRemovalNames(id);
  for (const QByteArray& name : aside) {
    struct stat info {};
    // Put back by its record just above, or a removal running now holds it.
    if (running.contains(name) || ::fstatat(dir.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const QString path = JoinPath(folder, NameFromBytes(name));
    const std::optional<QByteArray> kept = NameInRemovalName(name);
    const QString whole = kept ? JoinPath(folder, NameFromBytes(*kept)) : QString();
    QString why = info.st_uid == ::geteuid() ? WhyNotOwnFile(path, info)
                                             : QStringLiteral("%1 is %2 of another account (owner %3); it is left alone")
                                                   .arg(path, KindOfEntry(info), AccountName(info.st_uid));
    if (why.isEmpty() && std::find(held.begin(), held.end(), FileIdOf(info)) != held.end())
      why = QStringLiteral("%1 is held by the record of an unfinished batch, which puts it back; it is left to that "
                           "record")
                .arg(path);
    if (why.isEmpty() && (!kept || !IsPlainFileName(NameFromBytes(*kept)) || IsLockFileName(*kept) ||
                          kept->endsWith(kRemovalTag)))
      why = QStringLiteral("%1 keeps no name it could go back under; it is left alone").arg(path);
    if (why.isEmpty()) {
      // In a folder others may write (and not sticky) the entry may have
      // been swapped since it was checked: only the very file goes back.
      if (::renameat2(dir.fd(), name.constData(), dir.fd(), kept->constData(), RENAME_NOREPLACE) == 0) {
        struct stat moved {};
        if (::fstatat(dir.fd(), kept->constData(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
            FileIdOf(moved) == FileIdOf(info))
          continue;
        ::renameat2(dir.fd(), kept->constData(), dir.fd(), name.constData(), RENAME_NOREPLACE);
        why = QStringLiteral("%1 changed while it was put back as %2; it is left alone").arg(path, whole);
      } else if (errno == EEXIST) {
        why = QStringLiteral("%1 stays under that name: another file has come under its name %2 since").arg(path, whole);
      } else {
        why = QStringLiteral("%1 could not be put back as %2: %3")
                  .arg(path, whole, QString::fromLocal8Bit(std::strerror(errno)));
      }
    }
    stays << QStringLiteral("A removal that was stopped left a file under a private name: %1").arg(why);
  }
  return stays;
}

QStringList PutBackStoppedRemovals() {
  QStringList taken;
  ForEachStoppedRemoval(std::nullopt, [&taken](const RemovalEntry& entry) {
    // The folder as the removal found it, or none: a path that leads
    // elsewhere now is no way back.
    const int dir = ::open(entry.folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    struct stat info {};
    QString why;
    const bool over = ::fstat(dir, &info) == 0 && FileIdOf(info) == entry.folder && PutBackAt(dir, entry, &why);
    ::close(dir);
    if (!why.isEmpty()) taken << why;
    return over;
  });
  return taken;
}

namespace {

const QByteArray kClosedTag = QByteArrayLiteral(".qmclosed");

// The private name a record's folder `name` takes while it is removed.
QByteArray ClosedName(const QString& name) {
  return NameBytes(HiddenName(QStringLiteral("."), name, QStringLiteral(".") + QString::fromLatin1(RandomPart()) +
                                                                      QString::fromLatin1(kClosedTag)));
}

// Whether `entry` is a private name ClosedName gave `name`.
bool IsClosedNameOf(const QByteArray& entry, const QString& name) {
  const qsizetype fixed = 1 + kRandomPart + kClosedTag.size();  // ".<random>.qmclosed"
  if (entry.size() <= 1 + fixed || !entry.startsWith('.') || !entry.endsWith(kClosedTag)) return false;
  const QByteArray random = entry.mid(entry.size() - kClosedTag.size() - kRandomPart, kRandomPart);
  if (!IsRandomPart(random) || entry[entry.size() - fixed] != '.') return false;
  return IsHiddenPartOf(NameFromBytes(entry.mid(1, entry.size() - 1 - fixed)), name);
}

// Removes the folders the user's own stopped removals left under private
// names of the record `name` in the folder open at `dir`.
void RemoveClosedAt(int dir, const QString& name) {
  // A rename aside whose flush failed is made durable before anything of
  // the folder goes; not flushed now either, it waits for a later start.
  bool flushed = false;
  for (const QByteArray& entry : NamesAt(dir)) {
    struct stat info {};
    if (!IsClosedNameOf(entry, name) || ::fstatat(dir, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (!flushed && ::fsync(dir) != 0) return;
    flushed = true;
    RemoveAt(dir, entry);
  }
}

}  // namespace

bool RemoveRecordFolder(const QString& path) {
  const QString name = GetFileNamePart(path);
  if (path.isEmpty() || !IsPlainFileName(name)) return true;
  const FolderFd folder(GetFolderPart(path));
  if (folder.fd() < 0) return errno == ENOENT;
  RemoveClosedAt(folder.fd(), name);
  const QByteArray closed = ClosedName(name);
  if (const int error = RenameNoReplaceAt(folder.fd(), NameBytes(name).constData(), closed.constData(), true)) {
    errno = error;
    return error == ENOENT;
  }
  // Gone from its name on disk before any of its files goes: a power loss
  // must not bring back a folder that lost some of them. Not flushed, it
  // stays whole under its private name, which the next start removes.
  if (::fsync(folder.fd()) != 0) throw QmError::FromErrno(errno, path);
  RemoveAt(folder.fd(), closed);
  return true;
}

void RemoveClosedRecords(const QString& path) {
  const QString name = GetFileNamePart(path);
  if (path.isEmpty() || !IsPlainFileName(name)) return;
  const FolderFd folder(GetFolderPart(path));
  if (folder.fd() >= 0) RemoveClosedAt(folder.fd(), name);
}

}  // namespace common
