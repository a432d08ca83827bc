#include "ferrywing/engine/listed_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/level_walk.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/unique_fd.h"

namespace ferrywing {
namespace {

QString SystemText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QString NameOf(const QString& path) {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool OwnOrRoot(uid_t uid) {
  return uid == ::geteuid() || uid == 0;
}

// The way along the names `parts` from "/", by the one walk: a link where
// another account may change the folder that holds it is not followed. The
// walk starts at the first level another account may change, or at a
// sticky level where the next one is another account's (that account's to
// rename); the levels below it are kept with their identities.
ListedWay FindWay(const QStringList& parts) {
  common::WalkRule rule;
  rule.openLevelLink = common::OpenLevelLink::Refused;
  rule.openLevelsRefused = false;
  rule.end.reset();
  common::WalkReport report;
  const common::FolderWalk walk =
      common::WalkToFolder(common::NameBytes(QLatin1Char('/') + parts.join(QLatin1Char('/'))), rule, report);
  ListedWay way;
  if (!walk.Reached()) {
    const QString where = common::NameFromBytes(report.stoppedAt);
    if (report.linkRefused) {
      // Another account may put another link there at any time.
      way.refused = QStringLiteral("%1: %2 is a symbolic link (owner %3) in a folder another account may change; "
                                   "it is not followed")
                        .arg(common::DescriptionOf(common::kPathFileAccessError), where,
                             common::AccountName(report.linkOwner));
      way.refusedError = kWayChanged;
    } else {
      const int error = report.stoppedError != 0 ? report.stoppedError : ENOENT;
      way.refused = where + QStringLiteral(": ") + SystemText(error);
      way.refusedError = error;
    }
    return way;
  }
  const std::vector<common::WalkedLevel>& levels = report.levels;
  size_t end = levels.size();
  for (size_t k = 0; k < levels.size() && end == levels.size(); ++k) {
    if (levels[k].changers == common::LevelChangers::Open ||
        (levels[k].changers == common::LevelChangers::StickyOnly && k + 1 < levels.size() &&
         !OwnOrRoot(levels[k + 1].owner)))
      end = k + 1;
  }
  way.root = QStringLiteral("/");
  for (size_t k = 1; k < end; ++k) {
    way.trusted << common::NameFromBytes(levels[k].name);
    way.root = common::JoinPath(way.root, way.trusted.last());
  }
  for (size_t k = end; k < levels.size(); ++k)
    way.folders.push_back(ListedFolder{common::NameFromBytes(levels[k].name), levels[k].id});
  return way;
}

// Why the entry `name` of the open folder, which could not be entered as a
// folder, is left; `cause` as OpenWayEnd's.
QString NotEntered(int folderFd, const QString& name, const QString& where, int error, bool listed, int& cause) {
  struct stat info {};
  cause = error;
  if (::fstatat(folderFd, common::NameBytes(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      S_ISDIR(info.st_mode)) {
    return where + QStringLiteral(": ") + SystemText(error);
  }
  cause = kWayChanged;
  const QString kind = S_ISLNK(info.st_mode) ? QStringLiteral("a symbolic link") : QStringLiteral("no folder");
  return QStringLiteral("%1: %2 is %3 (owner %4) where %5; it is not followed")
      .arg(common::DescriptionOf(common::kPathFileAccessError), where, kind, common::AccountName(info.st_uid),
           listed ? QStringLiteral("the listing found a folder") : QStringLiteral("a folder was expected"));
}

}  // namespace

QString WorkingFolder() {
  // Not Qt's own: it decodes the bytes, and a byte that is no UTF-8 would
  // be encoded again as another name's.
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return common::NameFromBytes(buffer.data());
}

QString AbsoluteAsGiven(const QString& path) {
  return path.startsWith(QLatin1Char('/')) ? path : common::JoinPath(WorkingFolder(), path);
}

ListedWay WayToNamedFile(const QString& path) {
  QStringList parts = AbsoluteAsGiven(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // Every part but the last, the file's own name.
  if (!parts.isEmpty()) parts.removeLast();
  ListedWay way = FindWay(parts);
  // Files of one folder, one after the other, hold one copy of the texts
  // of their way: a list of 20,000 files must not keep 20,000 copies.
  thread_local ListedWay last;
  if (way.root == last.root) way.root = last.root;
  if (way.trusted == last.trusted) way.trusted = last.trusted;
  if (way.folders.size() == last.folders.size()) {
    for (size_t k = 0; k < way.folders.size(); ++k)
      if (way.folders[k].name == last.folders[k].name) way.folders[k].name = last.folders[k].name;
  }
  last = way;
  return way;
}

ListedWay WayToListedFolder(const QString& folder) {
  ListedWay way = FindWay(AbsoluteAsGiven(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts));
  way.listed = true;
  return way;
}

int OpenWayEnd(const ListedWay& way, QString& refused, int& cause) {
  if (!way.refused.isEmpty()) {
    refused = way.refused;
    cause = way.refusedError;
    return -1;
  }
  // Every level but the last is only passed through.
  const qsizetype steps = way.trusted.size() + qsizetype(way.folders.size());
  qsizetype step = 0;
  const auto flagsOfNext = [&step, steps] {
    return (++step == steps ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  };
  common::UniqueFd current(::open("/", (steps == 0 ? O_RDONLY : O_PATH) | O_DIRECTORY | O_CLOEXEC));
  QString where = QStringLiteral("/");
  if (current.get() < 0) {
    cause = errno;
    refused = where + QStringLiteral(": ") + SystemText(errno);
    return -1;
  }
  for (const QString& name : way.trusted) {
    where = common::JoinPath(where, name);
    const int next = ::openat(current.get(), common::NameBytes(name).constData(), flagsOfNext());
    if (next < 0) {
      refused = NotEntered(current.get(), name, where, errno, false, cause);
      return -1;
    }
    current.Reset(next);
  }
  for (const ListedFolder& folder : way.folders) {
    where = common::JoinPath(where, folder.name);
    const int next = ::openat(current.get(), common::NameBytes(folder.name).constData(), flagsOfNext());
    if (next < 0) {
      refused = NotEntered(current.get(), folder.name, where, errno, way.listed, cause);
      return -1;
    }
    current.Reset(next);
    struct stat info {};
    if (::fstat(current.get(), &info) != 0) {
      cause = errno;
      refused = where + QStringLiteral(": ") + SystemText(errno);
      return -1;
    }
    // Renamed away and another folder (perhaps of another account's
    // making, holding links of its own) put in its place.
    if (common::FileIdOf(info) != folder.id) {
      cause = kWayChanged;
      refused = QStringLiteral("%1: %2 is not the folder the listing found there (now %3's); it is not entered")
                    .arg(common::DescriptionOf(common::kPathFileAccessError), where, common::AccountName(info.st_uid));
      return -1;
    }
  }
  // The caller's own descriptor; this one closes with `current`.
  const int fd = ::fcntl(current.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    cause = errno;
    refused = where + QStringLiteral(": ") + SystemText(errno);
  }
  return fd;
}

int OpenListedFolder(const QString& path, const ListedWay& way, QString& fileName, QString& refused, int& cause) {
  fileName = NameOf(path);
  return OpenWayEnd(way, refused, cause);
}

int OpenListedFolder(const QString& path, const ListedWay& way, QString& fileName, QString& refused) {
  int cause = 0;
  return OpenListedFolder(path, way, fileName, refused, cause);
}

int OpenFileAt(int folderFd, const QString& name, const QString& path, QString& refused) {
  try {
    const int fd = common::OpenInSharedFolderAt(folderFd, name, path, O_RDONLY);
    if (fd < 0) refused = SystemText(ENOENT);
    return fd;
  } catch (const common::QmError& e) {
    refused = e.description();
    return -1;
  }
}

}  // namespace ferrywing
