#include "ferrywing/engine/file_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_tools.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/unique_fd.h"

namespace ferrywing {
namespace {

// Matches one bracket list at pattern[p] (just after "["); advances p past
// the closing "]". A list without its "]" matches the "[" literally.
bool MatchBracket(const QString& pattern, qsizetype& p, QChar c, bool& matched) {
  qsizetype q = p;
  bool negate = false;
  if (q < pattern.size() && pattern[q] == '!') {
    negate = true;
    ++q;
  }
  const qsizetype close = pattern.indexOf(']', q);
  if (close < 0) return false;
  bool inList = false;
  for (qsizetype k = q; k < close; ++k) {
    if (k + 2 < close && pattern[k + 1] == '-') {
      if (c >= pattern[k] && c <= pattern[k + 2]) inList = true;
      k += 2;
    } else if (pattern[k] == c) {
      inList = true;
    }
  }
  matched = inList != negate;
  p = close + 1;
  return true;
}

bool MatchFrom(const QString& name, qsizetype n, const QString& pattern, qsizetype p) {
  while (p < pattern.size()) {
    const QChar pc = pattern[p];
    if (pc == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      if (p == pattern.size()) return true;
      for (qsizetype k = n; k <= name.size(); ++k) {
        if (MatchFrom(name, k, pattern, p)) return true;
      }
      return false;
    }
    if (n >= name.size()) return false;
    const QChar c = name[n];
    if (pc == '?') {
      ++p;
    } else if (pc == '#') {
      if (!c.isDigit()) return false;
      ++p;
    } else if (pc == '[') {
      qsizetype after = p + 1;
      bool matched = false;
      if (MatchBracket(pattern, after, c, matched)) {
        if (!matched) return false;
        p = after;
      } else {
        if (c != '[') return false;
        ++p;
      }
    } else {
      if (c != pc) return false;
      ++p;
    }
    ++n;
  }
  return n == name.size();
}

// What a listing takes from a folder: its files, or its folders (a link
// counts as what it leads to; a link to nothing is neither).
enum class EntryKind { Files, Folders };

// The names of the open folder's entries of one kind, kept as the system
// gave them (common/name_bytes.h), in one fixed order: case-folded code
// points. A folder that cannot be read throws 75 with the system's reason.
QStringList SortedNames(int folderFd, EntryKind kind, const QString& folder) {
  int error = 0;
  const std::vector<QByteArray> names = common::NamesAt(folderFd, &error);
  if (error != 0) {
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), folder,
                          folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
  }
  // Each name is folded once, not at every comparison.
  std::vector<std::pair<QString, QString>> keyed;
  keyed.reserve(names.size());
  for (const QByteArray& bytes : names) {
    struct stat target {};
    if (::fstatat(folderFd, bytes.constData(), &target, 0) != 0) continue;
    if (kind == EntryKind::Folders ? !S_ISDIR(target.st_mode) : !S_ISREG(target.st_mode)) continue;
    QString name = common::NameFromBytes(bytes);
    keyed.emplace_back(common::CaseFoldedName(name), std::move(name));
  }
  std::sort(keyed.begin(), keyed.end());
  QStringList sorted;
  sorted.reserve(qsizetype(keyed.size()));
  for (auto& [folded, name] : keyed) sorted.append(std::move(name));
  return sorted;
}

}  // namespace

bool MatchesPattern(const QString& fileName, const QString& pattern) {
  return MatchFrom(common::CaseFoldedName(fileName), 0, common::CaseFoldedName(pattern), 0);
}

namespace {

// Why a matching entry of the open folder is not to be sent; empty when it
// is. Only the entry itself is looked at: a link's target may be anyone's.
QString NotToSend(const struct stat& entry) {
  if (!S_ISLNK(entry.st_mode) || entry.st_uid == ::geteuid()) return {};
  const QString name = common::KnownAccountName(entry.st_uid);
  return QStringLiteral("it is a symbolic link that another account (%1) made")
      .arg(name.isEmpty() ? QStringLiteral("user %1").arg(entry.st_uid) : name);
}

// The entry `name` of the open folder as a listing finds it, reached by
// `way`.
fwFileInfo ListedEntryAt(int folderFd, const QString& name, const QString& path, ListedWay way,
                         const struct stat& entry) {
  std::optional<common::FileId> listed;
  if (S_ISREG(entry.st_mode)) listed = common::FileIdOf(entry);
  // Its size as FileSizeOf gives it, read from the entry (a link followed
  // there as the listing names it), never by opening it.
  const QByteArray encoded = common::NameBytes(name);
  struct stat target {};
  const bool readable = ::fstatat(folderFd, encoded.constData(), &target, 0) == 0 && S_ISREG(target.st_mode) &&
                        ::faccessat(folderFd, encoded.constData(), R_OK, AT_EACCESS) == 0;
  return fwFileInfo{path, readable ? qint64(target.st_size) : -1, listed, std::move(way)};
}

// FindFiles in `folder`, which `way` leads to: listed through the folder's
// descriptor at the end of the way, so what is listed is the folder the way
// will lead to again.
void FindFilesBelow(const ListedWay& way, const QString& folder, bool recurse, const QString& pattern,
                    FileInfoList& files, common::EventPump& pump, std::vector<SkippedFile>* skipped) {
  QString refused;
  int cause = 0;
  const common::UniqueFd fd(OpenWayEnd(way, refused, cause));
  if (fd.get() < 0) {
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), folder,
                          refused);
  }
  const auto entryOf = [&fd](const QString& name, struct stat& entry) {
    return ::fstatat(fd.get(), common::NameBytes(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  };
  for (const QString& name : SortedNames(fd.get(), EntryKind::Files, folder)) {
    struct stat entry {};
    if (MatchesPattern(name, pattern) && entryOf(name, entry)) {
      const QString path = common::JoinPath(folder, name);
      if (const QString reason = NotToSend(entry); !reason.isEmpty()) {
        if (skipped) skipped->push_back(SkippedFile{path, reason});
      } else {
        AddFoundFile(files, path, ListedEntryAt(fd.get(), name, path, way, entry));
      }
    }
    pump.Yield();
  }
  if (!recurse) return;
  for (const QString& name : SortedNames(fd.get(), EntryKind::Folders, folder)) {
    const QString sub = common::JoinPath(folder, name);
    struct stat entry {};
    if (!entryOf(name, entry)) continue;
    if (S_ISLNK(entry.st_mode)) {
      // Said in the log, so nobody takes the folder's files for sent.
      if (skipped) skipped->push_back(SkippedFile{sub, QStringLiteral("it is a link to a folder, which is not entered")});
      continue;
    }
    // The folder as listed: its files go only while it is still this one.
    ListedWay below = way;
    below.folders.push_back(ListedFolder{name, common::FileIdOf(entry)});
    FindFilesBelow(below, sub, true, pattern, files, pump, skipped);
  }
}

}  // namespace

void FindFiles(const QString& folder, bool recurse, const QString& pattern, FileInfoList& files,
               common::EventPump& pump, std::vector<SkippedFile>* skipped) {
  if (folder.isEmpty()) return;
  // Missing, or no folder: 76. A folder that is there but may not be
  // searched or read is the walk's to name, with the level and its reason.
  struct stat info {};
  const int found = ::stat(common::NameBytes(folder).constData(), &info) == 0 ? 0 : errno;
  const int missing = found == ENOENT || found == ENOTDIR ? found : (found == 0 && !S_ISDIR(info.st_mode) ? ENOTDIR : 0);
  if (missing != 0) {
    throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound), folder,
                          folder + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(missing)));
  }
  FindFilesBelow(WayToListedFolder(folder), folder, recurse, pattern, files, pump, skipped);
}

qint64 FileSizeOf(const QString& path) {
  // Read from the entry, never by opening it (a FIFO would wait for a
  // writer): the file is opened once, at its turn, and sent from that.
  const QByteArray name = common::NameBytes(path);
  struct stat info {};
  return ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(name.constData(), R_OK) == 0
             ? qint64(info.st_size)
             : -1;
}

namespace {


// Removes the entry through the descriptor of its folder, reached along
// the way it was sent by, while it is still the file recorded.
int DeleteIfUnchanged(const FileToDelete& file) {
  QString name;
  QString refused;
  int cause = 0;
  const int folderFd = OpenListedFolder(file.path, *file.way, name, refused, cause);
  // A way no longer the one sent by, or what kept the walk from the folder.
  if (folderFd < 0) return cause == kWayChanged ? kFolderChanged : cause;
  const int result = common::RemoveCheckedAt(folderFd, common::NameBytes(name), [&file](const struct stat& info) {
    return common::StillTheFileRead(info, file.identity);
  });
  ::close(folderFd);
  return result == common::kEntryChanged ? kFileChanged : result;
}

}  // namespace

void AddFoundFile(FileInfoList& files, const QString& path, fwFileInfo file) {
  if (files.Contains(path)) {
    const QString held = files.HeldKey(path);
    throw common::QmError(common::kDuplicateKey, common::DescriptionOf(common::kDuplicateKey), path,
                          held == path ? path : held + QStringLiteral(" and ") + path);
  }
  files.Add(path, std::move(file));
}

fwFileInfo ListedFile(const QString& path) {
  ListedWay way = WayToNamedFile(path);
  // Looked at in the folder the way leads to, as the send will.
  QString name;
  QString refused;
  int cause = 0;
  const common::UniqueFd folder(OpenListedFolder(path, way, name, refused, cause));
  struct stat entry {};
  if (folder.get() < 0 ||
      ::fstatat(folder.get(), common::NameBytes(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return fwFileInfo{path, -1, std::nullopt, std::move(way)};
  return ListedEntryAt(folder.get(), name, path, std::move(way), entry);
}

SourceFile::SourceFile(const fwFileInfo& file) {
  QString name;
  folderFd_ = OpenListedFolder(file.filePath, file.way, name, refused_);
  if (folderFd_ < 0) return;
  const int fd = OpenFileAt(folderFd_, name, file.filePath, refused_);
  const QString shared =
      fd < 0 ? QString() : common::OpenFolderOthersMayChange(folderFd_, common::FolderOfEntry(AbsoluteAsGiven(file.filePath)));
  if (fd < 0) return;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    refused_ = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return;
  }
  if (!shared.isEmpty()) {
    // A second link there was refused by the open, as everywhere in a folder
    // others may change (common/file_trust.h).
    if (!file.listed || *file.listed != common::FileIdOf(info)) {
      refused_ = QStringLiteral("it is not the file the listing found there (now %1's), and its folder %2")
                     .arg(common::AccountName(info.st_uid), shared);
      ::close(fd);
      return;
    }
  }
  fd_ = fd;
  identity_ = common::IdentityOf(info);
}

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
  if (folderFd_ >= 0) ::close(folderFd_);
}

QByteArray SourceFile::ReadAll() const {
  QFile file;
  if (fd_ < 0 || !file.open(fd_, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0)) {
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), {},
                          refused_.isEmpty() ? file.errorString() : refused_);
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), {},
                          file.errorString());
  }
  return bytes;
}

std::optional<FileIdentity> IdentityOf(const QString& path) {
  struct stat info {};
  if (::lstat(common::NameBytes(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return common::IdentityOf(info);
}

bool EntryAlongWay(const QString& path, const ListedWay& way, struct stat& entry, int& cause, QString& refused) {
  QString name;
  const common::UniqueFd folder(OpenListedFolder(path, way, name, refused, cause));
  if (folder.get() < 0) return false;
  if (::fstatat(folder.get(), common::NameBytes(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0) return true;
  cause = errno;
  refused = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(cause));
  return false;
}

std::vector<int> DeleteFiles(const std::vector<FileToDelete>& files, common::EventPump& pump) {
  // More than this gained nothing on a loaded machine's disk.
  constexpr qsizetype kWorkers = 16;
  const qsizetype count = qsizetype(files.size());
  std::vector<int> errors(size_t(count), 0);
  QStringList folders;
  for (const FileToDelete& file : files) {
    const QString folder = QFileInfo(file.path).path();
    if (!folders.contains(folder)) folders << folder;
  }
  // A removal an earlier run was stopped in the middle of left its file
  // under a private name: it comes back first, and is judged afresh.
  for (const QString& folder : std::as_const(folders)) common::PutBackHalfRemoved(folder);
  std::atomic<qsizetype> next{0};
  qsizetype done = 0;
  std::mutex mutex;
  std::condition_variable finished;
  const auto work = [&] {
    for (qsizetype k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
      errors[size_t(k)] = DeleteIfUnchanged(files[size_t(k)]);
      const std::lock_guard<std::mutex> lock(mutex);
      if (++done == count) finished.notify_all();
    }
  };
  std::vector<std::thread> workers;
  try {
    for (qsizetype k = 0; k < std::min(kWorkers, count); ++k) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer workers, or none: the files still go.
    if (workers.empty()) work();
  }
  std::unique_lock<std::mutex> lock(mutex);
  while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done == count; })) {
    lock.unlock();
    pump.Yield();
    lock.lock();
  }
  lock.unlock();
  for (std::thread& worker : workers) worker.join();
  return errors;
}

QString FileNameFromPath(const QString& path) {
  return common::GetFileNamePart(path);
}

QString StripExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QString() : name.left(dot);
}

QString BrowseForFolder(common::FileDialogs& dialogs, const QString& title) {
  return dialogs.BrowseForFolder(title).value_or(QString());
}

}  // namespace ferrywing
