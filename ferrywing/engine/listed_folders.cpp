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

// Why the walk along a way stopped short, from what the walker met there;
// `cause` as OpenWayEnd's.
QString WayLeft(const common::WalkReport& report, bool listed, int& cause) {
  const QString where = common::NameFromBytes(report.stoppedAt);
  const QString found = listed ? QStringLiteral("the listing found a folder") : QStringLiteral("a folder was expected");
  cause = kWayChanged;
  if (report.linkRefused || report.noFolder) {
    return QStringLiteral("%1: %2 is %3 (owner %4) where %5; it is not followed")
        .arg(common::DescriptionOf(common::kPathFileAccessError), where,
             report.linkRefused ? QStringLiteral("a symbolic link") : QStringLiteral("no folder"),
             common::AccountName(report.linkRefused ? report.linkOwner : report.stoppedOwner), found);
  }
  // Renamed away and another folder (perhaps of another account's making,
  // holding links of its own) put in its place.
  if (report.unexpected) {
    return QStringLiteral("%1: %2 is not the folder the listing found there (now %3's); it is not entered")
        .arg(common::DescriptionOf(common::kPathFileAccessError), where, common::AccountName(report.stoppedOwner));
  }
  cause = report.stoppedError != 0 ? report.stoppedError : ENOENT;
  return where + QStringLiteral(": ") + SystemText(cause);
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
  // The levels above the start by their real names, the folders below it
  // as the very folders seen; no link followed, as the way holds none.
  common::WalkRule rule;
  rule.openLevelsRefused = false;
  rule.end.reset();
  rule.linksRefused = true;
  rule.readable = true;
  rule.expectedBelow = size_t(way.trusted.size());
  for (const ListedFolder& folder : way.folders) rule.expected.push_back(folder.id);
  QStringList names = way.trusted;
  for (const ListedFolder& folder : way.folders) names << folder.name;
  common::WalkReport report;
  common::FolderWalk walk =
      common::WalkToFolder(common::NameBytes(QLatin1Char('/') + names.join(QLatin1Char('/'))), rule, report);
  if (!walk.Reached()) {
    refused = WayLeft(report, way.listed, cause);
    return -1;
  }
  return walk.fd.Release();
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
