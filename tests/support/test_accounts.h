#pragma once
// Ordinary accounts made for one test process, so a station can run as an
// operator who is not root: root is never refused a hard link and passes
// every permission check, so a table run only as root cannot show what an
// ordinary station meets.
//
// Three accounts, each with a user group of its own: the operator and a
// colleague, both members of one shared group (the stations' group that owns
// a 2775 output folder), and a stranger who shares no group with either.
// They are made on first use and removed when the process ends.

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace testing_support {

struct Account {
  QString name;
  uid_t uid = 0;
  gid_t gid = 0;                // the account's own user group
  std::vector<gid_t> groups;    // supplementary groups, as the account logs in with them
};

class TestAccounts {
 public:
  // Why no accounts can be made here; empty when they can.
  static QString Unavailable();
  // The accounts of this process, made on first call. Check Unavailable()
  // first; a failure to make them fails the calling test.
  static const TestAccounts& Get();

  const Account& operatorAccount() const { return operator_; }
  const Account& colleague() const { return colleague_; }
  const Account& stranger() const { return stranger_; }
  // The group the operator and the colleague share.
  gid_t sharedGroup() const { return shared_; }
  QString sharedGroupName() const { return sharedName_; }

 private:
  TestAccounts() = default;
  Account operator_, colleague_, stranger_;
  gid_t shared_ = 0;
  QString sharedName_;
  friend struct TestAccountsMaker;
};

// In a forked child: takes on the account's groups, group and user, for good.
// False when the kernel refused any of them.
bool BecomeAccount(const Account& account);

// Runs body in a forked child that has become the account, and returns the
// child's exit status (body's return value), 125 when the child could not
// become the account, or 128 + signal when it was killed. Waits for it.
int RunAsAccount(const Account& account, const std::function<int()>& body);

// Runs body in a forked child that has become the account, as RunAsAccount
// does, and gives back the lines it returned (what the child saw: boxes
// shown, names recorded), read once the child ended (so no more than a
// pipe holds, a few kilobytes). A last line "status N"
// follows when the child did not end with 0 (125: it could not become the
// account).
QStringList LinesAsAccount(const Account& account, const std::function<QStringList()>& body);

// Why a row that needs the kernel's protection of hard links (an ordinary
// account may not link another account's file it cannot write) cannot run
// here, naming the setting's value; empty when fs.protected_hardlinks is 1.
QString NeedsProtectedHardlinks();
// The same for fs.protected_regular: empty when it is at least `atLeast`
// (1: O_CREAT on another account's file in a sticky world-writable folder is
// refused; 2: also in a sticky group-writable one).
QString NeedsProtectedRegular(int atLeast);

// Why the account cannot reach path (search every folder above it and open
// it for reading): the checkout or the temporary folder may lie in a private
// folder. Empty when it can.
QString UnreachableBy(const Account& account, const QString& path);

// A folder for one test that every account can reach: under /tmp (not
// $TMPDIR, which may lie in a private home), mode 0755, removed at its end.
class ReachableFolder {
 public:
  ReachableFolder();
  ~ReachableFolder();
  ReachableFolder(const ReachableFolder&) = delete;
  ReachableFolder& operator=(const ReachableFolder&) = delete;
  const QString& path() const { return path_; }
  QString file(const QString& name) const { return path_ + '/' + name; }

 private:
  QString path_;
};

// `program`, a program of the build, as `account` can start it: the build's
// own where the account reaches it, else the same program in a copy of its
// folder (the program folder with every file beside it) under `copies`,
// made at the first call and found there at the next. Empty, the calling
// test failed, when no copy could be made.
QString ProgramReachableBy(const Account& account, const QString& program, const ReachableFolder& copies);

// Makes `folder` (with every folder above it) and gives it to `owner` and
// `group` with `mode`.
void GiveFolder(const QString& folder, uid_t owner, gid_t group, mode_t mode);

// A folder a job names through a link in a folder the operator shares with
// colleagues, made under a reachable folder: the link `shared/<name>`, in a
// folder of root's and the shared group with the mode given (2775: any
// member may point it elsewhere; 3775: only the link's owner), or in the
// colleague's own folder with that mode (1777: the colleague may replace
// any entry in it), the colleague's, root's or the operator's own, leads to
// the operator's folder `mine` (2775, the shared group); `theirs` is the
// colleague's 0777 folder it may be pointed at.
struct LinkedFolder {
  enum class Owner { Operator, Colleague, Root };
  LinkedFolder(const ReachableFolder& base, const QString& name, mode_t sharedMode, Owner linkOwner,
               Owner sharedOwner = Owner::Root);
  // Points the link at `theirs` in one rename, as a member of the group
  // may, by this process's account (root's new link keeps the old one's
  // owner). False when it could not.
  bool PointElsewhere() const;
  // The same to `target` (`mine`, to point it back).
  bool PointAt(const QString& target) const;

  QString shared, link, mine, theirs;
};

// A group of no member, and a second entry with its number (as
// groupadd -o makes one) that lists `member`: a member of the group all the
// same, whom a look-up of the number's first entry misses. Both entries
// are removed with the object. Needs root.
class DuplicateGroup {
 public:
  explicit DuplicateGroup(const QString& member);
  ~DuplicateGroup();
  DuplicateGroup(const DuplicateGroup&) = delete;
  DuplicateGroup& operator=(const DuplicateGroup&) = delete;
  bool made() const { return made_; }
  gid_t gid() const { return gid_; }
  // The first entry's name, which the system gives for the number.
  const QString& name() const { return first_; }

 private:
  QString first_, second_;
  gid_t gid_ = gid_t(-1);
  bool made_ = false;
};

// An account made for one test whose primary group is `group` and which is
// listed in no group; removed with the object. Needs root.
class PrimaryGroupAccount {
 public:
  explicit PrimaryGroupAccount(const QString& group);
  ~PrimaryGroupAccount();
  PrimaryGroupAccount(const PrimaryGroupAccount&) = delete;
  PrimaryGroupAccount& operator=(const PrimaryGroupAccount&) = delete;
  bool made() const { return made_; }
  const Account& account() const { return account_; }

 private:
  Account account_;
  bool made_ = false;
};

// A name that is no account, listed in the member list of the group
// `group` in /etc/group (as an account removed elsewhere, or one of a
// directory the system does not ask, is left there), taken out again with
// the object. The tools refuse to list such a name: the file is rewritten
// as they rewrite it, under the lock they take. Needs root.
class UnknownListedName {
 public:
  explicit UnknownListedName(const QString& group);
  ~UnknownListedName();
  UnknownListedName(const UnknownListedName&) = delete;
  UnknownListedName& operator=(const UnknownListedName&) = delete;
  bool made() const { return made_; }
  const QString& name() const { return name_; }

 private:
  QString group_, name_;
  bool made_ = false;
};

}  // namespace testing_support
