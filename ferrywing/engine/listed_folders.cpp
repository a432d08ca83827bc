#include "ferrywing/engine/listed_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"

namespace ferrywing {
namespace {

QString SystemText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// A folder another account may change: the walk must start there at the
// latest. One that only root may change is none, or every path would start
// at "/" for a user other than root.
bool OthersMayWrite(const QString& folder) {
  return !common::FolderOthersMayChange(folder).isEmpty();
}

// The path as given, made absolute but not cleaned: ".." after a link leads
// where the system takes it, and the walk takes it the same way.
QString AbsoluteAsGiven(const QString& path) {
  return path.startsWith(QLatin1Char('/')) ? path : common::JoinPath(QDir::currentPath(), path);
}

// The folder part of a path and its last name; only "/" separates here.
QString FolderOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return QStringLiteral(".");
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString NameOf(const QString& path) {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Why the entry `name` of the open folder, which could not be entered as a
// folder, is left.
QString NotEntered(int folderFd, const QString& name, const QString& where, int error, bool listed) {
  struct stat info {};
  if (::fstatat(folderFd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return where + QStringLiteral(": ") + SystemText(error);
  }
  const QString kind = S_ISLNK(info.st_mode) ? QStringLiteral("a symbolic link") : QStringLiteral("no folder");
  return QStringLiteral("%1: %2 is %3 (owner %4) where %5; it is not followed")
      .arg(common::DescriptionOf(common::kPathFileAccessError), where, kind, common::AccountName(info.st_uid),
           listed ? QStringLiteral("the listing found a folder") : QStringLiteral("a folder was expected"));
}

// The way down to the folder whose path is split into `parts`: from the
// first of its folders another account may change, each one below it.
ListedWay WayThrough(const QStringList& parts) {
  ListedWay way;
  QString folder = QStringLiteral("/");
  if (OthersMayWrite(folder)) way.root = folder;
  for (const QString& part : parts) {
    if (!way.root.isEmpty()) way.folders.push_back(ListedFolderAt(folder, part));
    folder = common::JoinPath(folder, part);
    if (way.root.isEmpty() && OthersMayWrite(folder)) way.root = folder;
  }
  return way;
}

}  // namespace

ListedFolder ListedFolderAt(const QString& folder, const QString& name) {
  return ListedFolder{name, common::EntryIdAt(common::JoinPath(folder, name)).value_or(common::FileId{})};
}

ListedWay WayToNamedFile(const QString& path) {
  QStringList parts = AbsoluteAsGiven(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // Every part but the last, the file's own name.
  if (!parts.isEmpty()) parts.removeLast();
  return WayThrough(parts);
}

ListedWay WayToListedFolder(const QString& folder) {
  ListedWay way = WayThrough(AbsoluteAsGiven(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts));
  way.listed = true;
  // Nobody else may change a folder on its path: it is entered by its path,
  // and only the folders below it, which others may, are walked.
  if (way.root.isEmpty()) way.root = folder;
  return way;
}

int OpenListedFolder(const QString& path, const ListedWay& way, QString& fileName, QString& refused) {
  fileName = NameOf(path);
  QString where = way.root.isEmpty() ? FolderOf(path) : way.root;
  int current = ::open(QFile::encodeName(where).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) {
    refused = where + QStringLiteral(": ") + SystemText(errno);
    return -1;
  }
  if (way.root.isEmpty()) return current;
  for (const ListedFolder& step : way.folders) {
    where = common::JoinPath(where, step.name);
    const int next =
        ::openat(current, QFile::encodeName(step.name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      refused = NotEntered(current, step.name, where, errno, way.listed);
      ::close(current);
      return -1;
    }
    ::close(current);
    current = next;
    struct stat info {};
    if (::fstat(current, &info) != 0) {
      refused = where + QStringLiteral(": ") + SystemText(errno);
      ::close(current);
      return -1;
    }
    // Renamed away and another folder (perhaps of another account's
    // making, holding links of its own) put in its place.
    if (common::FileIdOf(info) != step.id) {
      refused = QStringLiteral("%1: %2 is not the folder the listing found there (now %3's); it is not entered")
                    .arg(common::DescriptionOf(common::kPathFileAccessError), where, common::AccountName(info.st_uid));
      ::close(current);
      return -1;
    }
  }
  return current;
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
