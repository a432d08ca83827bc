#include "ferrywing/engine/listed_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/error_numbers.h"
#include "common/file_tools.h"
#include "common/folder_trust.h"
#include "common/name_bytes.h"
#include "common/owner_file.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "common/unique_fd.h"

namespace ferrywing {
namespace {

// As the kernel's own path walk: more links than this on one way is a loop.
constexpr int kMostLinks = 40;

QString SystemText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// The path as given, made absolute but not cleaned: ".." after a link leads
// where the system takes it, and the walk takes it the same way.
QString AbsoluteAsGiven(const QString& path) {
  return path.startsWith(QLatin1Char('/')) ? path : common::JoinPath(QDir::currentPath(), path);
}

QString NameOf(const QString& path) {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool OwnOrRoot(uid_t uid) {
  return uid == ::geteuid() || uid == 0;
}

// How far another account may change a folder's entries.
enum class Trust {
  // Nobody but this account and root.
  Whole,
  // Others may add entries, but the sticky bit keeps them from renaming or
  // removing one of this account's or root's.
  OwnEntriesOnly,
  // Others may rename or remove what is in it.
  None,
};

Trust TrustOf(int fd, const QString& path, const struct stat& info) {
  const common::FolderChangers changers = common::OthersMayChangeFolder(fd, path, common::FolderUse::OwnEntries);
  if (changers.Nobody()) return Trust::Whole;
  if (!changers.otherOwner && (info.st_mode & S_ISVTX) != 0) return Trust::OwnEntriesOnly;
  return Trust::None;
}

// One real folder on the way, open.
struct Level {
  QString name;
  common::UniqueFd fd;
  struct stat info {};
  Trust trust = Trust::Whole;
};

class WayFinder {
 public:
  explicit WayFinder(QStringList parts) : parts_(std::move(parts)) {}

  ListedWay Find() {
    if (!EnterRoot()) return Way();
    int links = 0;
    while (!parts_.isEmpty()) {
      const QString name = parts_.takeFirst();
      if (name.isEmpty() || name == QStringLiteral(".")) continue;
      if (name == QStringLiteral("..")) {
        Up();
        continue;
      }
      const Level& here = *levels_.back();
      const QString where = common::JoinPath(PathOf(levels_.size()), name);
      struct stat entry {};
      if (::fstatat(here.fd.get(), common::NameBytes(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        RefuseCall(where, errno);
        break;
      }
      // Another account's entry in a sticky folder is that account's to
      // rename: the walk starts at that folder.
      if (start_ < 0 && here.trust == Trust::OwnEntriesOnly && !OwnOrRoot(entry.st_uid))
        start_ = int(levels_.size()) - 1;
      if (S_ISLNK(entry.st_mode)) {
        if (start_ >= 0) {
          // Another account may put another link there at any time.
          Refuse(QStringLiteral("%1: %2 is a symbolic link (owner %3) in a folder another account may change; "
                                "it is not followed")
                     .arg(common::DescriptionOf(common::kPathFileAccessError), where,
                          common::AccountName(entry.st_uid)),
                 kWayChanged);
          break;
        }
        if (++links > kMostLinks || !Follow(here, name, where)) {
          if (links > kMostLinks) RefuseCall(where, ELOOP);
          break;
        }
        continue;
      }
      if (!S_ISDIR(entry.st_mode)) {
        RefuseCall(where, ENOTDIR);
        break;
      }
      if (!Enter(here, name, where)) break;
    }
    return Way();
  }

 private:
  QString PathOf(size_t count) const {
    QString path = QStringLiteral("/");
    for (size_t k = 1; k < count; ++k) path = common::JoinPath(path, levels_[k]->name);
    return path;
  }

  void Refuse(const QString& why, int error) {
    way_.refused = why;
    way_.refusedError = error;
  }
  // A call on `where` failed with `error`.
  void RefuseCall(const QString& where, int error) { Refuse(where + QStringLiteral(": ") + SystemText(error), error); }

  // Judges the level just entered.
  void Judge() {
    Level& level = *levels_.back();
    level.trust = TrustOf(level.fd.get(), PathOf(levels_.size()), level.info);
    if (start_ < 0 && level.trust == Trust::None) start_ = int(levels_.size()) - 1;
  }

  bool EnterRoot() {
    auto root = std::make_unique<Level>();
    root->fd.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root->fd.get() < 0 || ::fstat(root->fd.get(), &root->info) != 0) {
      RefuseCall(QStringLiteral("/"), errno);
      return false;
    }
    levels_.push_back(std::move(root));
    Judge();
    return true;
  }

  bool Enter(const Level& here, const QString& name, const QString& where) {
    auto next = std::make_unique<Level>();
    next->name = name;
    next->fd.Reset(::openat(here.fd.get(), common::NameBytes(name).constData(),
                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next->fd.get() < 0 || ::fstat(next->fd.get(), &next->info) != 0) {
      RefuseCall(where, errno);
      return false;
    }
    levels_.push_back(std::move(next));
    if (start_ < 0) Judge();
    return true;
  }

  // Reads the link from its folder and puts its target's names before the
  // rest: from "/" for a full target, else from the link's own folder.
  bool Follow(const Level& here, const QString& name, const QString& where) {
    QByteArray target(4096, '\0');
    const ssize_t length =
        ::readlinkat(here.fd.get(), common::NameBytes(name).constData(), target.data(), size_t(target.size()));
    if (length < 0 || length >= target.size()) {
      RefuseCall(where, length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    target.truncate(length);
    const QString text = common::NameFromBytes(target);
    parts_ = text.split(QLatin1Char('/'), Qt::SkipEmptyParts) + parts_;
    // Only reached while nobody else may change a level on the way.
    if (text.startsWith(QLatin1Char('/'))) levels_.resize(1);
    return true;
  }

  void Up() {
    if (levels_.size() == 1) return;  // "/.." is "/"
    levels_.pop_back();
    // Every level above the start was one nobody else may change.
    if (start_ >= int(levels_.size())) start_ = -1;
  }

  ListedWay Way() {
    const size_t end = start_ < 0 ? levels_.size() : size_t(start_) + 1;
    for (size_t k = 1; k < end; ++k) way_.trusted << levels_[k]->name;
    way_.root = PathOf(end);
    for (size_t k = end; k < levels_.size(); ++k)
      way_.folders.push_back(ListedFolder{levels_[k]->name, common::FileIdOf(levels_[k]->info)});
    return std::move(way_);
  }

  QStringList parts_;
  std::vector<std::unique_ptr<Level>> levels_;
  // The first level another account may change; -1 while there is none.
  int start_ = -1;
  ListedWay way_;
};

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

ListedWay WayToNamedFile(const QString& path) {
  QStringList parts = AbsoluteAsGiven(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // Every part but the last, the file's own name.
  if (!parts.isEmpty()) parts.removeLast();
  return WayFinder(parts).Find();
}

ListedWay WayToListedFolder(const QString& folder) {
  ListedWay way = WayFinder(AbsoluteAsGiven(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts)).Find();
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
