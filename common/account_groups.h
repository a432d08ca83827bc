#pragma once
// Membership as the system answers it, as two questions, each asked here
// alone.
//
// - Whether an account is in one of this account's groups: asked of that
//   account's own group list, as the system gives it when the account
//   logs in (getgrouplist of its name and primary group). It decides for
//   the owner of a file whose lines the programs act on (an index log, a
//   text output, a run log). A directory service that does not list its
//   groups answers it all the same, and a name in a group's member list
//   that is no account changes nothing for an account that is a member.
// - Which accounts a group holds: every name listed under any entry of its
//   number (two names may share one, as groupadd -o makes them) and every
//   account whose primary group it is. It decides who may write through a
//   group's right (the folder test, a file's writers): a name the system
//   cannot resolve may be an account elsewhere, so the members are then
//   not all known, and a group that holds one counts as holding another.
//
// Both ask one source, the system's unless a test stands in for it.

#include <sys/types.h>

#include <QByteArray>
#include <optional>
#include <vector>

namespace common {

// Where the answers come from.
class GroupSource {
 public:
  virtual ~GroupSource() = default;
  // The groups the account is in as it logs in, its primary group among
  // them; nothing when the system knows no such account.
  virtual std::optional<std::vector<gid_t>> GroupsOf(uid_t uid) const = 0;
  // The names listed as members under every entry of the number; nothing
  // when the system knows no group of that number.
  virtual std::optional<std::vector<QByteArray>> ListedNames(gid_t gid) const = 0;
  // The account of a name; nothing when the system knows none.
  virtual std::optional<uid_t> AccountNamed(const QByteArray& name) const = 0;
  // The accounts whose primary group it is.
  virtual std::vector<uid_t> PrimaryMembers(gid_t gid) const = 0;
};

// The system's own: the name service, as the C library asks it.
const GroupSource& SystemGroupSource();

// While it lives, the questions ask `source` instead of the system (a test
// of a directory that cannot be set up for it).
class GroupSourceStandIn {
 public:
  explicit GroupSourceStandIn(const GroupSource& source);
  ~GroupSourceStandIn();
  GroupSourceStandIn(const GroupSourceStandIn&) = delete;
  GroupSourceStandIn& operator=(const GroupSourceStandIn&) = delete;

 private:
  const GroupSource* was_;
};

// The groups this process acts with: its own group and its supplementary
// ones.
std::vector<gid_t> OwnGroups();

// The first question: whether the account `uid` is in one of the groups
// this process acts with, by that account's own group list. An account the
// system does not know is in none.
bool InOneOfOwnGroups(uid_t uid);

// The second question: every account the group holds; nothing when they
// cannot all be told (a number the system does not know, a listed name
// that is no known account).
std::optional<std::vector<uid_t>> GroupMembers(unsigned gid);

// Whether the group holds an account other than this one and root; a group
// whose members cannot all be told does.
bool GroupHasOtherMembers(unsigned gid);

}  // namespace common
