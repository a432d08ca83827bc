#pragma once
// The one walk from "/" to a folder the programs trust: level by level
// through descriptors, every level looked at as it is and judged with the
// one folder test (common/folder_trust.h), a link read from the folder that
// holds it and its target walked the same way (from "/" when it is full),
// ".." taken back to the level the walk came from, as the kernel's own walk
// takes it after a link. What the walk reaches is used through the
// descriptor it hands back, or by the real path it spells, never by the
// path it was given.
//
// One link rule for every caller. A link in a folder nobody else may
// change is followed. In a folder another account may change (one it may
// write, with or without a sticky bit, or its own, sticky or not: a sticky
// folder's owner may replace any entry in it) that account may put a link
// of its own at the name at any time, so a link there is followed only when
// it is this account's or root's, the job's folders included. A link
// refused is named with its owner, the folder that holds it and the real
// folder it leads to, for the user to name instead.
//
// The callers are policies: which levels must be whose, how the folder
// itself is judged, and whether missing levels are made.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "common/file_identity.h"
#include "common/folder_trust.h"
#include "common/unique_fd.h"

namespace common {

// What becomes of a link in a folder others may change without a sticky bit.
enum class OpenLevelLink {
  // The one rule: followed when it is this account's or root's.
  OwnOrRoot,
  // Never followed, whoever's: for a caller that keeps the way it found by
  // the names of its levels and walks them again later.
  Refused,
};

struct WalkRule {
  OpenLevelLink openLevelLink = OpenLevelLink::OwnOrRoot;
  // A level others may change without a sticky bit refuses the walk when
  // the walk passes through it (a folder of the program's own below it
  // could be put elsewhere while it is used).
  bool openLevelsRefused = true;
  // How the folder reached is judged; nothing when it is not.
  std::optional<FolderUse> end = FolderUse::OwnEntries;
  // No link is followed at all (the levels below a state home).
  bool linksRefused = false;
  // Every level entered must be this account's (root's will not do).
  bool ownLevels = false;
  // Missing levels are made for this account alone: 0700 whatever the
  // umask, without an inherited access-control list. Only for folders the
  // program makes for itself; a level a link names is never made.
  bool makeMissing = false;
  // Missing levels are made as above; else with the umask's mode and
  // nothing taken from them, as a folder a job names is made.
  bool madeForUserAlone = true;
  // The folder reached is opened for reading; else O_PATH.
  bool readable = false;
  // Below the start, a level others may change without a sticky bit (a
  // group's input folder) is shared by the program's users: a level missing
  // in it is made for them (the umask's mode and that folder's group, so
  // each account reaches its own entries there) and one found in it, a
  // colleague's too, is entered as found. Every other level below the start
  // is judged as `end` judges the folder before the walk goes below it. A
  // link refused is named as one such a level never follows.
  bool openLevelsShared = false;
  // Every level is judged as the walk enters it (how far others may change
  // it, as WalkReport::levels tells); else, where the rule refuses no level
  // and shares none, a level is judged only where the walk meets a link in
  // it, all the link rule asks (no account or group is looked up for a
  // walk that meets no link), and the report tells the others' changers as
  // Nobody.
  bool everyLevelJudged = true;
  // A walk again along a way found before: the levels entered below the
  // first `expectedBelow` names must be, in order, these very folders
  // (device and inode), and the walk must end at the last of them. Another
  // folder at one of those names ends the walk (WalkReport::unexpected).
  std::vector<FileId> expected;
  size_t expectedBelow = 0;
};

// Where a walk ended.
struct FolderWalk {
  // The folder reached, or -1.
  UniqueFd fd;
  // Why not, naming the level: empty when the folder was reached.
  QString why;
  // The level the folder test refused (the folder itself when `endRefused`),
  // or the folder holding a link the rule does not follow; empty when the
  // walk failed otherwise (a call failed, a level missing).
  QString refusedLevel;
  bool endRefused = false;
  // The errno of the call that failed; 0 for a refusal.
  int error = 0;
  // The folder's real path: links and ".." resolved, each level as entered.
  // Every level of it was judged: where the walk's rule refuses levels
  // others may change, this path leads to the folder for as long as no
  // account but this one and root changes it.
  QByteArray realPath;
  // The folder itself was made by the walk.
  bool made = false;

  bool Reached() const { return fd.get() >= 0; }
  QString RealPath() const;
};

// The walk from "/" to `path` (relative to the current folder when not
// full), by `rule`.
FolderWalk WalkToFolder(const QString& path, const WalkRule& rule);

// The walk on from a folder reached (`from`, which it takes) down the
// relative path `below`, by `rule`; ".." never leads above `from`.
FolderWalk WalkOnFrom(FolderWalk from, const QString& below, const WalkRule& rule);

// The policy for a folder of this account's own entries (a job's temporary
// folder): every level above it nobody else may change, or passes by its
// sticky bit alone; the folder itself nobody else may write; missing levels
// made for the user alone.
FolderWalk WalkToOwnFolder(const QString& path);

// The rule of WalkToNamedFolder and MakeNamedFolder: levels others may
// change are passed, a link in one of them followed by the one rule; the
// folder reached is not judged, nor a level in which no link is met.
WalkRule NamedFolderRule();

// The policy for a folder a job names to read or write (the input folder,
// the folders above a kept batch): levels others may change are passed, a
// link in one of them followed by the one rule; the folder itself is not
// judged here (its files are, as they are opened). Nothing is made. Used
// only through the descriptor.
FolderWalk WalkToNamedFolder(const QString& path);

// How far accounts other than this one and root may change a level's
// entries, as the walk judged it; a walk whose rule follows no link and
// refuses no level judges none (Nobody).
enum class LevelChangers {
  Nobody,
  // Others may add entries; the sticky bit keeps them from renaming or
  // removing one that is not theirs.
  StickyOnly,
  // Others may rename or remove what is in it.
  Open,
};

// A level the walk held, as it was when the walk judged it.
struct WalkedLevel {
  // Its real name in the level above; empty for "/".
  QByteArray name;
  FileId id;
  uid_t owner = 0;
  LevelChangers changers = LevelChangers::Nobody;
};

// What a walk saw, for a caller that keeps the way it found (to walk it
// again later and find the very folders seen).
struct WalkReport {
  // The levels held when the walk ended, "/" first, each below the one
  // before it: links and ".." resolved.
  std::vector<WalkedLevel> levels;
  // Where a walk that did not reach its folder stopped: the real path of
  // the entry it looked at last, and the errno of what it met there
  // (ENOENT for a link to nothing; 0 for a refusal).
  QByteArray stoppedAt;
  int stoppedError = 0;
  // The parts of the path after `stoppedAt` it did not take, as given
  // (a link's target as the link reads), "/" between them.
  QByteArray unwalked;
  // It stopped at a link the rule does not follow, of this owner's.
  bool linkRefused = false;
  uid_t linkOwner = 0;
  // It stopped at an entry that is no folder, or at another folder than
  // the rule expected there; whose it is.
  bool noFolder = false;
  bool unexpected = false;
  uid_t stoppedOwner = 0;
};

// The walk from "/" to `path`, given as the bytes of its names (relative
// to the current folder when not full), by `rule`, telling `report` what
// it saw.
FolderWalk WalkToFolder(const QByteArray& path, const WalkRule& rule, WalkReport& report);

// The policy of WalkToNamedFolder, each missing level made with the umask's
// mode (the folders a job names: its input, output and log folders, the
// folders above a kept batch). No text path is handed to mkdir, so a folder
// deeper than PATH_MAX is reached and made as any other; a level a link
// names is never made, nor anything below a link the rule refuses.
FolderWalk MakeNamedFolder(const QString& path, WalkReport& report);

// Why MakeNamedFolder did not reach `path`, as the run names it: the
// system's reason with the level it met there ("A file is in the way" where
// a file stands), or the walk's refusal.
QString FolderNotMadeReason(const QString& path, const FolderWalk& walk, const WalkReport& report);

}  // namespace common

