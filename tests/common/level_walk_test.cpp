// The one walk from "/" with its one link rule, walked by an ordinary
// operator through real folders of real accounts: a link at the name the
// operator gave, in a folder held by root and others (sticky for every
// account, sticky for a group, a group's without a sticky bit, the
// colleague's own sticky one, the operator's own), made by the operator, by
// root or by a colleague, at the
// folder's own name or above it. Once the walk is done the link is pointed
// at the colleague's folder, as its owner (or root) may: what the walk
// handed back, its descriptor and its real path, still lead to the folder
// judged.
#include "common/level_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "common/folder_trust.h"
#include "tests/support/test_accounts.h"

namespace {

using testing_support::Account;
using testing_support::TestAccounts;

enum class Holder { Sticky, StickyGroup, Group, ColleaguesSticky, Own };
enum class LinkOwner { Self, Root, Other };
enum class Position { Last, Above };
enum class Policy { OwnFolder, NamedFolder };

const char* HolderName(Holder holder) {
  switch (holder) {
    case Holder::Sticky: return "sticky 1777";
    case Holder::StickyGroup: return "sticky group 1775";
    case Holder::Group: return "group 2775";
    case Holder::ColleaguesSticky: return "the colleague's sticky 1777";
    case Holder::Own: return "own 0700";
  }
  return "";
}

const char* LinkOwnerName(LinkOwner owner) {
  switch (owner) {
    case LinkOwner::Self: return "the operator's link";
    case LinkOwner::Root: return "root's link";
    case LinkOwner::Other: return "the colleague's link";
  }
  return "";
}

void Give(const QString& path, uid_t uid, gid_t gid, mode_t mode) {
  const QByteArray name = QFile::encodeName(path);
  ASSERT_EQ(::lchown(name.constData(), uid, gid), 0) << path.toStdString();
  struct stat info {};
  ASSERT_EQ(::lstat(name.constData(), &info), 0);
  if (!S_ISLNK(info.st_mode)) {
    ASSERT_EQ(::chmod(name.constData(), mode), 0) << path.toStdString();
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What the operator's walk found, the link replaced in between: 0 the
// folder judged, its descriptor and real path leading there; 1 refused;
// anything else a fault (2: reached another folder, 3: the descriptor or
// the path lead elsewhere after the replacement).
int WalkAsOperator(const Account& account, const QString& path, Policy policy, const struct stat& judged,
                   const std::function<void()>& replace, QString& why) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    if (!testing_support::BecomeAccount(account)) ::_exit(125);
    common::FolderWalk walk;
    if (policy == Policy::OwnFolder) {
      walk = common::WalkToOwnFolder(path);
    } else {
      walk = common::WalkToNamedFolder(path);
    }
    const QByteArray said = walk.why.toUtf8();
    (void)!::write(channel[1], said.constData(), size_t(said.size()));
    ::close(channel[1]);
    if (!walk.Reached()) ::_exit(1);
    struct stat found {};
    if (::fstat(walk.fd.get(), &found) != 0 || !SameFile(found, judged)) ::_exit(2);
    // The link is pointed elsewhere now.
    ::raise(SIGSTOP);
    struct stat held {};
    struct stat atPath {};
    if (::fstat(walk.fd.get(), &held) != 0 || !SameFile(held, judged)) ::_exit(3);
    if (::stat(walk.realPath.constData(), &atPath) != 0 || !SameFile(atPath, judged)) ::_exit(3);
    ::_exit(0);
  }
  ::close(channel[1]);
  int status = 0;
  ::waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    replace();
    ::kill(child, SIGCONT);
    ::waitpid(child, &status, 0);
  }
  QByteArray said;
  char buffer[512];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  ::close(channel[0]);
  why = QString::fromUtf8(said);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(LevelWalk, ALinkIsFollowedOnlyWhereNoOtherAccountMayPointItElsewhere) {
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const Account& self = accounts.operatorAccount();
  const Account& other = accounts.colleague();
  for (const Policy policy : {Policy::OwnFolder, Policy::NamedFolder}) {
    for (const Holder holder :
         {Holder::Sticky, Holder::StickyGroup, Holder::Group, Holder::ColleaguesSticky, Holder::Own}) {
      for (const LinkOwner owner : {LinkOwner::Self, LinkOwner::Root, LinkOwner::Other}) {
        for (const Position position : {Position::Last, Position::Above}) {
          SCOPED_TRACE(std::string(policy == Policy::OwnFolder ? "own folder: " : "named folder: ") +
                       HolderName(holder) + ", " + LinkOwnerName(owner) +
                       (position == Position::Last ? " at the folder's name" : " above it"));
          testing_support::ReachableFolder base;
          const QString mine = base.file("mine");
          const QString theirs = base.file("theirs");
          const QString folder = base.file("holder");
          ASSERT_TRUE(QDir().mkpath(mine + "/temp"));
          ASSERT_TRUE(QDir().mkpath(theirs + "/temp"));
          Give(mine, self.uid, self.gid, 0700);
          Give(mine + "/temp", self.uid, self.gid, 0700);
          Give(theirs, other.uid, other.gid, 0777);
          Give(theirs + "/temp", other.uid, other.gid, 0777);
          ASSERT_TRUE(QDir().mkpath(folder));
          switch (holder) {
            case Holder::Sticky: Give(folder, 0, 0, 01777); break;
            case Holder::StickyGroup: Give(folder, 0, accounts.sharedGroup(), 01775); break;
            case Holder::Group: Give(folder, 0, accounts.sharedGroup(), 02775); break;
            case Holder::ColleaguesSticky: Give(folder, other.uid, other.gid, 01777); break;
            case Holder::Own: Give(folder, self.uid, self.gid, 0700); break;
          }
          const uid_t linkUid = owner == LinkOwner::Self ? self.uid : owner == LinkOwner::Other ? other.uid : 0;
          const QString link = folder + "/link";
          const QString to = position == Position::Last ? mine + "/temp" : mine;
          const QString elsewhere = position == Position::Last ? theirs + "/temp" : theirs;
          ASSERT_TRUE(QFile::link(to, link));
          Give(link, linkUid, 0, 0);
          const QString path = position == Position::Last ? link : link + "/temp";
          struct stat judged {};
          ASSERT_EQ(::stat(QFile::encodeName(mine + "/temp").constData(), &judged), 0);
          // The rule: in a folder another account may change, sticky or
          // not, the colleague's own included, a link is followed only when
          // it is the operator's or root's; in the operator's own folder,
          // whoever made it. The operator's own folder is never reached
          // through a folder others may rename its entries in.
          const bool open = holder == Holder::Group || holder == Holder::ColleaguesSticky;
          bool followed = holder == Holder::Own || owner != LinkOwner::Other;
          if (open && policy == Policy::OwnFolder) followed = false;
          const auto replace = [&] {
            ASSERT_TRUE(QFile::remove(link));
            ASSERT_TRUE(QFile::link(elsewhere, link));
            Give(link, linkUid, 0, 0);
          };
          QString why;
          const int got = WalkAsOperator(self, path, policy, judged, replace, why);
          EXPECT_EQ(got, followed ? 0 : 1) << why.toStdString();
          if (!followed && open && policy == Policy::OwnFolder) {
            EXPECT_TRUE(why.startsWith(holder == Holder::Group
                                           ? folder + " may be written by the other members of group " +
                                                 accounts.sharedGroupName()
                                           : folder + " belongs to " + other.name))
                << why.toStdString();
          } else if (!followed) {
            // The link, its owner and the real folder to name instead.
            EXPECT_TRUE(why.startsWith(link + " is a symbolic link of " + other.name + "'s in " + folder))
                << why.toStdString();
            EXPECT_TRUE(why.endsWith(": name the folder it leads to, " + to + ", instead")) << why.toStdString();
          }
          // Nothing was made in the colleague's folder.
          EXPECT_EQ(QDir(theirs + "/temp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        }
      }
    }
  }
}

// ".." after a link leads where the kernel takes it: to the folder above
// the link's target, never back to the folder that holds the link.
TEST(LevelWalk, DotDotAfterALinkLeadsAboveItsTarget) {
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const Account& self = TestAccounts::Get().operatorAccount();
  testing_support::ReachableFolder base;
  const QString mine = base.file("mine");
  ASSERT_TRUE(QDir().mkpath(mine + "/a/b"));
  ASSERT_TRUE(QDir().mkpath(mine + "/a/temp"));
  for (const QString& folder : {mine, mine + "/a", mine + "/a/b", mine + "/a/temp"}) Give(folder, self.uid, self.gid, 0700);
  ASSERT_TRUE(QFile::link(mine + "/a/b", mine + "/link"));
  Give(mine + "/link", self.uid, self.gid, 0);
  for (const QString& path : {mine + "/link/../temp", mine + "/a/b/../temp", mine + "/a/./b/../../a/temp/"}) {
    SCOPED_TRACE(path.toStdString());
    struct stat kernel {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &kernel), 0);
    QString why;
    const int got = WalkAsOperator(self, path, Policy::OwnFolder, kernel, [] {}, why);
    EXPECT_EQ(got, 0) << why.toStdString();
  }
  // Nothing was made where a textual clean-up of the path would lead.
  EXPECT_FALSE(QFileInfo::exists(mine + "/temp"));
}

// A walk again along a way found before takes the very folders seen below
// its start, each by its name: another folder put there, a link (even one
// to the folder seen) or no folder at all ends it, saying what it met.
TEST(LevelWalk, AWayWalkedAgainReachesOnlyTheFoldersSeen) {
  enum class Change { None, AnotherFolder, LinkToTheFolderSeen, AFile };
  const struct {
    const char* name;
    Change change;
    bool reached, unexpected, linkRefused, noFolder;
  } cases[] = {
      {"nothing changed", Change::None, true, false, false, false},
      {"another folder at its name", Change::AnotherFolder, false, true, false, false},
      {"a link to the folder seen", Change::LinkToTheFolderSeen, false, false, true, false},
      {"a file at its name", Change::AFile, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ReachableFolder base;
    const QString start = QFileInfo(base.path()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(start + "/a/b"));
    struct stat a {}, b {};
    ASSERT_EQ(::stat(QFile::encodeName(start + "/a").constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(start + "/a/b").constData(), &b), 0);
    if (c.change != Change::None) {
      ASSERT_EQ(::rename(QFile::encodeName(start + "/a/b").constData(), QFile::encodeName(start + "/a/away").constData()),
                0);
    }
    if (c.change == Change::AnotherFolder) {
      ASSERT_TRUE(QDir().mkpath(start + "/a/b"));
    }
    if (c.change == Change::LinkToTheFolderSeen) {
      ASSERT_TRUE(QFile::link(start + "/a/away", start + "/a/b"));
    }
    if (c.change == Change::AFile) {
      QFile file(start + "/a/b");
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    common::WalkRule rule;
    rule.openLevelsRefused = false;
    rule.end.reset();
    rule.linksRefused = true;
    rule.expectedBelow = size_t(start.split('/', Qt::SkipEmptyParts).size());
    rule.expected = {common::FileIdOf(a), common::FileIdOf(b)};
    common::WalkReport report;
    const common::FolderWalk walk = common::WalkToFolder(QFile::encodeName(start + "/a/b"), rule, report);
    EXPECT_EQ(walk.Reached(), c.reached) << walk.why.toStdString();
    EXPECT_EQ(report.unexpected, c.unexpected);
    EXPECT_EQ(report.linkRefused, c.linkRefused);
    EXPECT_EQ(report.noFolder, c.noFolder);
    if (walk.Reached()) {
      struct stat reached {};
      ASSERT_EQ(::fstat(walk.fd.get(), &reached), 0);
      EXPECT_TRUE(common::FileIdOf(reached) == common::FileIdOf(b));
    } else {
      EXPECT_EQ(report.stoppedAt, QFile::encodeName(start + "/a/b"));
    }
  }
}

}  // namespace
