#include "common/level_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "common/folder_identity.h"
#include "common/file_identity.h"
#include "common/name_bytes.h"

namespace common {
namespace {

// As the kernel's own walk: more links than this on one way is a loop.
constexpr int kMostLinks = 40;

QString WalkErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QString LevelMode(mode_t mode) {
  return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0'));
}

// How far others may change a level's entries.
enum class Trust {
  // Nobody but this account and root.
  Whole,
  // Others may add entries; the sticky bit keeps them from renaming or
  // removing one that is not theirs.
  StickyOnly,
  // Others may rename or remove what is in it.
  Open,
};

struct Level {
  QByteArray name;  // empty for "/" and for the folder a walk goes on from
  UniqueFd fd;
  struct stat info {};
  Trust trust = Trust::Whole;
  // `trust` was judged (a walk that judges levels only where it meets a
  // link judges the others never).
  bool judged = false;
  // Taken as found, not judged by the rule's test (the start of a walk on
  // that shares open levels, a level found in a shared one).
  bool asFound = false;
};

// A folder made just now takes its parent's default access-control list:
// one for the user alone hands nothing on, nor lets an inherited entry in,
// and the umask or that list may have taken bits from the owner's own.
// `info` is the folder's status as made; it is kept up to date. The calls
// are the same whether the folder was there or not, but for a mode to set.
void MadeForUserAlone(int fd, struct stat& info) {
  const QByteArray self = DescriptorPathBytes(fd);
  ::removexattr(self.constData(), "system.posix_acl_default");
  ::removexattr(self.constData(), "system.posix_acl_access");
  if ((info.st_mode & 07777) != 0700 && ::chmod(self.constData(), 0700) == 0)
    info.st_mode = (info.st_mode & ~mode_t(07777)) | 0700;
}

// A folder made just now for the users of the folder that holds it: that
// folder's group, where a set-group-ID bit did not give it already; an
// account outside that group keeps its own.
void SharedGroup(int fd, struct stat& info, gid_t group) {
  if (info.st_gid == group) return;
  if (::fchownat(fd, "", uid_t(-1), group, AT_EMPTY_PATH) == 0) info.st_gid = group;
}

class Walker {
 public:
  Walker(const WalkRule& rule, QString endName) : rule_(rule), endName_(std::move(endName)) {}

  // From "/".
  bool StartAtRoot() {
    auto root = std::make_unique<Level>();
    root->fd.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root->fd.get() < 0 || ::fstat(root->fd.get(), &root->info) != 0) {
      Fail(QStringLiteral("/"), errno);
      return false;
    }
    levels_.push_back(std::move(root));
    return Judge();
  }

  // From a folder another walk reached.
  bool StartAt(FolderWalk from) {
    auto start = std::make_unique<Level>();
    start->fd = std::move(from.fd);
    base_ = from.realPath;
    if (start->fd.get() < 0 || ::fstat(start->fd.get(), &start->info) != 0) {
      Fail(from.RealPath(), errno);
      return false;
    }
    start->asFound = rule_.openLevelsShared;
    levels_.push_back(std::move(start));
    return Judge();
  }

  FolderWalk Walk(const QByteArray& path) {
    std::deque<QByteArray> parts;
    for (const QByteArray& part : path.split('/'))
      if (!part.isEmpty()) parts.push_back(part);
    // How many of the first parts a link's target named.
    size_t linked = 0;
    int links = 0;
    // The owner of the last link followed while its target is walked.
    bool viaLink = false;
    uid_t linkOwner = 0;
    QString linkName;
    while (!parts.empty() && result_.why.isEmpty()) {
      const QByteArray name = parts.front();
      parts.pop_front();
      const bool named = linked > 0;
      if (named) --linked;
      if (!named) viaLink = false;
      if (name == ".") continue;
      if (name == "..") {
        if (levels_.size() > 1) levels_.pop_back();
        continue;
      }
      if (!PassThrough()) {
        parts.push_front(name);  // not looked at
        break;
      }
      Level& here = *levels_.back();
      const QString where = PathText(Join(RealPath(), name));
      at_ = Join(RealPath(), name);
      struct stat entry {};
      if (::fstatat(here.fd.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
          Fail(where, errno);
          break;
        }
        if (named && viaLink) {
          linkToNothing_ = true;
          result_.why = QStringLiteral("%1 is a symbolic link to no folder (owner %2)")
                            .arg(linkName, AccountName(linkOwner));
          break;
        }
        if (!rule_.makeMissing) {
          Fail(where, ENOENT);
          break;
        }
        // Shared by the users of an open level: its mode the umask's.
        const bool shared = SharedBelow(here) || !rule_.madeForUserAlone;
        if (::mkdirat(here.fd.get(), name.constData(), shared ? 0777 : 0700) == 0) {
          made_ = name;
        } else if (errno != EEXIST) {
          result_.error = errno;
          result_.why = QStringLiteral("%1 cannot be made: %2").arg(where, WalkErrorText(errno));
          break;
        }
        parts.push_front(name);  // looked at again, as it is now
        if (named) ++linked;
        continue;
      }
      if (S_ISLNK(entry.st_mode)) {
        // The link itself is held while it is judged and read: one put at
        // its name in between is never read in its place.
        UniqueFd link(::openat(here.fd.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (link.get() < 0 || ::fstat(link.get(), &entry) != 0) {
          Fail(where, errno);
          break;
        }
        if (!S_ISLNK(entry.st_mode)) {
          parts.push_front(name);  // looked at again, as it is now
          if (named) ++linked;
          continue;
        }
        if (!LinkFollowed(here, name, link.get(), entry, where)) break;
        if (++links > kMostLinks) {
          Fail(where, ELOOP);
          break;
        }
        std::vector<char> target(size_t(entry.st_size > 0 ? entry.st_size : 255) + 2);
        const ssize_t got = ::readlinkat(link.get(), "", target.data(), target.size());
        if (got <= 0 || size_t(got) >= target.size()) {
          Fail(where, got < 0 ? errno : got == 0 ? ENOENT : ENAMETOOLONG);
          break;
        }
        const QByteArray to(target.data(), qsizetype(got));
        if (to.startsWith('/') && !base_.isEmpty()) {
          // A walk on from a folder stays below it.
          result_.why = QStringLiteral("%1 is a symbolic link out of %2 (owner %3); it is not followed")
                            .arg(where, PathText(base_), AccountName(entry.st_uid));
          break;
        }
        if (to.startsWith('/')) levels_.resize(1);
        const QList<QByteArray> toParts = to.split('/');
        for (auto part = toParts.rbegin(); part != toParts.rend(); ++part) {
          if (part->isEmpty()) continue;
          parts.push_front(*part);
          ++linked;
        }
        viaLink = true;
        linkOwner = entry.st_uid;
        linkName = linked == parts.size() ? endName_ : where;
        continue;
      }
      if (!S_ISDIR(entry.st_mode)) {
        noFolder_ = true;
        stoppedOwner_ = entry.st_uid;
        result_.error = ENOTDIR;
        result_.why = QStringLiteral("%1 is no folder (owner %2)").arg(where, AccountName(entry.st_uid));
        break;
      }
      if (!Enter(here, name, where)) break;
    }
    if (result_.why.isEmpty()) End();
    for (const QByteArray& part : parts) unwalked_ += (unwalked_.isEmpty() ? QByteArray() : QByteArray("/")) + part;
    if (report_) Report();
    return std::move(result_);
  }

  // What the walk judged, for a caller that keeps the way.
  void ReportTo(WalkReport* report) { report_ = report; }

 private:
  QByteArray RealPath() const {
    QByteArray path = base_.isEmpty() ? QByteArray("/") : base_;
    for (size_t k = 1; k < levels_.size(); ++k) path = Join(path, levels_[k]->name);
    return path;
  }
  static QByteArray Join(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
  }
  static QString PathText(const QByteArray& path) { return NameFromBytes(path); }

  void Fail(const QString& where, int error) {
    result_.error = error;
    result_.why = QStringLiteral("%1: %2").arg(where, WalkErrorText(error));
  }

  // The level just entered: how far others may change it, and whether it
  // is one this walk may enter at all.
  bool Judge() {
    Level& level = *levels_.back();
    const QString path = PathText(RealPath());
    if (TrustUsed() && (rule_.everyLevelJudged || rule_.openLevelsRefused || rule_.openLevelsShared))
      TrustOf(level, path);
    if (rule_.ownLevels && level.info.st_uid != ::geteuid()) {
      result_.refusedLevel = path;
      result_.why = QStringLiteral("%1 belongs to %2 (mode %3), not to you")
                        .arg(path, AccountName(level.info.st_uid), LevelMode(level.info.st_mode));
      return false;
    }
    return true;
  }

  // How far others may change the level at `path`, judged once: the
  // account and group look-ups it may take are made for a level only where
  // the rule asks.
  static Trust TrustOf(Level& level, const QString& path) {
    if (level.judged) return level.trust;
    const FolderChangers changers = OthersMayChangeFolder(level.fd.get(), path, FolderUse::OwnEntries);
    if (changers.Nobody())
      level.trust = Trust::Whole;
    else if (!changers.otherOwner && (level.info.st_mode & S_ISVTX) != 0)
      level.trust = Trust::StickyOnly;
    else
      level.trust = Trust::Open;
    level.judged = true;
    return level.trust;
  }

  // Whether how far others may change a level decides anything: a walk
  // that follows no link and refuses no level (one along a way already
  // judged) need not ask, level by level, file by file.
  bool TrustUsed() const { return !rule_.linksRefused || rule_.openLevelsRefused || rule_.openLevelsShared; }

  // Levels made and found in `level` are its users' to share.
  bool SharedBelow(const Level& level) const { return rule_.openLevelsShared && level.trust == Trust::Open; }

  // The walk goes on below the last level: refused where the rule keeps the
  // walk out of folders others may change, or the level is not one the
  // rule's test lets hold what the walk reaches.
  bool PassThrough() {
    const Level& here = *levels_.back();
    if (rule_.openLevelsShared && rule_.end && !here.asFound) {
      const QString path = PathText(RealPath());
      result_.why = OthersMayChangeFolder(here.fd.get(), path, *rule_.end).why;
      if (!result_.why.isEmpty()) {
        result_.refusedLevel = path;
        return false;
      }
    }
    if (!rule_.openLevelsRefused || here.trust != Trust::Open) return true;
    const QString path = PathText(RealPath());
    result_.why = OthersMayChangeFolder(here.fd.get(), path, FolderUse::SharedEntries).why;
    if (result_.why.isEmpty()) return true;
    result_.refusedLevel = path;
    return false;
  }

  // The one link rule. Where another account may change the folder that
  // holds the link, it may put a link of its own at that name at any time
  // (the owner of a sticky folder may replace any entry in it): only a link
  // of this account's or root's is followed there.
  bool LinkFollowed(Level& here, const QByteArray& name, int linkFd, const struct stat& link, const QString& where) {
    const QString owner = AccountName(link.st_uid);
    if (rule_.linksRefused) {
      linkRefused_ = true;
      linkOwner_ = link.st_uid;
      result_.why = rule_.openLevelsShared
                        ? QStringLiteral("%1 (owner %2) is a symbolic link; it is not followed").arg(where, owner)
                        : QStringLiteral("%1 is a symbolic link made by %2").arg(where, owner);
      return false;
    }
    const bool ownOrRoot = link.st_uid == ::geteuid() || link.st_uid == 0;
    const Trust trust = TrustOf(here, PathText(RealPath()));
    const bool followed =
        trust == Trust::Whole ||
        (ownOrRoot && (trust == Trust::StickyOnly || rule_.openLevelLink == OpenLevelLink::OwnOrRoot));
    if (followed) return true;
    linkRefused_ = true;
    linkOwner_ = link.st_uid;
    // The level at fault is the folder that holds the link.
    const QString folder = PathText(RealPath());
    result_.refusedLevel = folder;
    const QString holder = QStringLiteral("%1 (owner %2, mode %3)")
                               .arg(folder, AccountName(here.info.st_uid), LevelMode(here.info.st_mode));
    if (trust == Trust::StickyOnly)
      result_.why = QStringLiteral("%1 is a symbolic link of %2's in %3, which others may write and only its sticky "
                                   "bit guards: %2 may point it elsewhere at any time; it is not followed")
                        .arg(where, owner, holder);
    else if (ownOrRoot)
      result_.why = QStringLiteral("%1 is a symbolic link (owner %2) in %3, which other accounts may change; it is "
                                   "not followed")
                        .arg(where, owner, holder);
    else
      result_.why = QStringLiteral("%1 is a symbolic link of %2's in %3, which other accounts may change: %2 or "
                                   "another of them may point it elsewhere at any time; it is not followed")
                        .arg(where, owner, holder);
    if (const QString leads = LeadsTo(here, name, linkFd); !leads.isEmpty())
      result_.why += QStringLiteral(": name the folder it leads to, %1, instead").arg(leads);
    return false;
  }

  // The real path of the folder a refused link leads to, for the user to
  // name instead; what the link reads where the kernel finds no folder
  // there. The kernel resolves it for this text alone: nothing is used
  // through it.
  static QString LeadsTo(const Level& here, const QByteArray& name, int linkFd) {
    std::vector<char> real(1 << 16);
    UniqueFd target(::openat(here.fd.get(), name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ssize_t got = -1;
    if (target.get() >= 0) got = ::readlink(DescriptorPathBytes(target.get()).constData(), real.data(), real.size());
    if (got <= 0) got = ::readlinkat(linkFd, "", real.data(), real.size());
    return got > 0 ? PathText(QByteArray(real.data(), qsizetype(got))) : QString();
  }

  bool Enter(const Level& here, const QByteArray& name, const QString& where) {
    auto next = std::make_unique<Level>();
    next->name = name;
    next->fd.Reset(::openat(here.fd.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next->fd.get() < 0) {
      const int error = errno;
      struct stat seen {};
      if (::fstatat(here.fd.get(), name.constData(), &seen, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(seen.st_mode)) {
        noFolder_ = true;
        stoppedOwner_ = seen.st_uid;
        result_.error = error;
        result_.why = QStringLiteral("%1 is %2 (owner %3)")
                          .arg(where,
                               S_ISLNK(seen.st_mode) ? QStringLiteral("a symbolic link put there after it was looked at")
                                                     : QStringLiteral("no folder"),
                               AccountName(seen.st_uid));
      } else {
        Fail(where, error);
      }
      return false;
    }
    if (::fstat(next->fd.get(), &next->info) != 0) {
      Fail(where, errno);
      return false;
    }
    if (!Expected(next->info, where)) return false;
    const bool made = !made_.isEmpty() && made_ == name && next->info.st_uid == ::geteuid();
    made_.clear();
    next->asFound = SharedBelow(here);
    if (made && next->asFound)
      SharedGroup(next->fd.get(), next->info, here.info.st_gid);
    else if (made && rule_.madeForUserAlone)
      MadeForUserAlone(next->fd.get(), next->info);
    levels_.push_back(std::move(next));
    lastMade_ = made;
    return Judge();
  }

  // The level about to be entered is the folder the rule expects at its
  // depth, if it expects one.
  bool Expected(const struct stat& info, const QString& where) {
    const size_t depth = levels_.size();
    if (rule_.expected.empty() || depth <= rule_.expectedBelow) return true;
    const size_t k = depth - rule_.expectedBelow - 1;
    if (k < rule_.expected.size() && FileIdOf(info) == rule_.expected[k]) return true;
    unexpected_ = true;
    stoppedOwner_ = info.st_uid;
    result_.why = QStringLiteral("%1 is not the folder found there before (now %2's); it is not entered")
                      .arg(where, AccountName(info.st_uid));
    return false;
  }

  void End() {
    Level& end = *levels_.back();
    result_.realPath = RealPath();
    if (!rule_.expected.empty() && levels_.size() != rule_.expectedBelow + rule_.expected.size() + 1) {
      // A link led the walk elsewhere: it did not end where it began.
      at_ = result_.realPath;
      unexpected_ = true;
      stoppedOwner_ = end.info.st_uid;
      result_.why = QStringLiteral("%1 is not the folder found there before; it is not entered").arg(endName_);
      return;
    }
    if (rule_.end && !(rule_.openLevelsShared && end.asFound)) {
      const QString why = OthersMayChangeFolder(end.fd.get(), endName_, *rule_.end).why;
      if (!why.isEmpty()) {
        result_.why = why;
        result_.refusedLevel = endName_;
        result_.endRefused = true;
        return;
      }
    }
    if (rule_.readable) {
      const int fd = ::openat(end.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        Fail(endName_, errno);
        return;
      }
      result_.fd.Reset(fd);
    } else {
      result_.fd = std::move(end.fd);
    }
    result_.made = lastMade_;
  }

  const WalkRule& rule_;
  // How the folder reached is named in the texts: as its caller names it.
  const QString endName_;
  // The real path of the folder a walk goes on from.
  QByteArray base_;
  std::vector<std::unique_ptr<Level>> levels_;
  // The name this walk made just now, until it is entered.
  QByteArray made_;
  bool lastMade_ = false;
  FolderWalk result_;
  WalkReport* report_ = nullptr;
  // The real path of the entry looked at last.
  QByteArray at_ = "/";
  // The parts of the path after it the walk did not take.
  QByteArray unwalked_;
  bool linkToNothing_ = false;
  bool linkRefused_ = false;
  uid_t linkOwner_ = 0;
  bool noFolder_ = false;
  bool unexpected_ = false;
  uid_t stoppedOwner_ = 0;

  void Report() {
    report_->levels.clear();
    for (const auto& level : levels_) {
      const LevelChangers changers = level->trust == Trust::Whole        ? LevelChangers::Nobody
                                     : level->trust == Trust::StickyOnly ? LevelChangers::StickyOnly
                                                                         : LevelChangers::Open;
      report_->levels.push_back(WalkedLevel{level->name, FileIdOf(level->info), level->info.st_uid, changers});
    }
    if (result_.why.isEmpty()) return;
    report_->stoppedAt = at_;
    report_->unwalked = unwalked_;
    report_->stoppedError = linkToNothing_ ? ENOENT : result_.error;
    report_->linkRefused = linkRefused_;
    report_->linkOwner = linkOwner_;
    report_->noFolder = noFolder_;
    report_->unexpected = unexpected_;
    report_->stoppedOwner = stoppedOwner_;
  }
};

// The path as given, made full; cleaned for the texts where that cannot
// change where it leads (no ".." in it).
QString NameForTexts(const QString& full) {
  return full.split(QLatin1Char('/')).contains(QStringLiteral("..")) ? full : QDir::cleanPath(full);
}

}  // namespace

QString FolderWalk::RealPath() const {
  return NameFromBytes(realPath);
}

FolderWalk WalkToFolder(const QString& path, const WalkRule& rule) {
  const QString full = path.startsWith(QLatin1Char('/')) ? path : CurrentFolder() + QLatin1Char('/') + path;
  Walker walker(rule, NameForTexts(full));
  FolderWalk refused;
  if (path.isEmpty()) {
    refused.why = QStringLiteral("no folder is named");
    refused.error = ENOENT;
    return refused;
  }
  if (!walker.StartAtRoot()) return walker.Walk({});
  return walker.Walk(NameBytes(full));
}

FolderWalk WalkOnFrom(FolderWalk from, const QString& below, const WalkRule& rule) {
  const QString name = NameForTexts(from.RealPath() + QLatin1Char('/') + below);
  Walker walker(rule, name);
  if (!walker.StartAt(std::move(from))) return walker.Walk({});
  return walker.Walk(NameBytes(below));
}

FolderWalk WalkToOwnFolder(const QString& path) {
  WalkRule rule;
  rule.makeMissing = true;
  return WalkToFolder(path, rule);
}

WalkRule NamedFolderRule() {
  WalkRule rule;
  rule.openLevelsRefused = false;
  rule.end.reset();
  rule.everyLevelJudged = false;
  return rule;
}

FolderWalk WalkToNamedFolder(const QString& path) {
  return WalkToFolder(path, NamedFolderRule());
}

FolderWalk MakeNamedFolder(const QString& path, WalkReport& report) {
  WalkRule rule = NamedFolderRule();
  rule.makeMissing = true;
  rule.madeForUserAlone = false;
  return WalkToFolder(NameBytes(path), rule, report);
}

QString FolderNotMadeReason(const QString& path, const FolderWalk& walk, const WalkReport& report) {
  if (walk.error == 0) return walk.why;
  QString reason = walk.error == ENOTDIR || walk.error == EEXIST ? QStringLiteral("A file is in the way")
                                                                 : WalkErrorText(walk.error);
  const QString level = NameFromBytes(report.stoppedAt);
  if (!level.isEmpty() && level != NameForTexts(path)) reason += QStringLiteral(" (") + level + QLatin1Char(')');
  return reason;
}

int OpenOwnFolder(const QString& path, QString& why) {
  return OpenOwnFolder(path, why, nullptr);
}

int OpenOwnFolder(const QString& path, QString& why, QString* refusedLevel) {
  FolderWalk walk = WalkToOwnFolder(path);
  why = walk.why;
  if (refusedLevel) *refusedLevel = walk.refusedLevel;
  return walk.fd.Release();
}

FolderWalk WalkToFolder(const QByteArray& path, const WalkRule& rule, WalkReport& report) {
  report = WalkReport();
  const QByteArray full = path.startsWith('/') ? path : NameBytes(CurrentFolder()) + '/' + path;
  Walker walker(rule, NameForTexts(NameFromBytes(full)));
  walker.ReportTo(&report);
  if (!walker.StartAtRoot()) return walker.Walk({});
  return walker.Walk(full);
}

}  // namespace common
