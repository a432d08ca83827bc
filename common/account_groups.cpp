#include "common/account_groups.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace common {
namespace {

// A look-up of the C library's with a buffer it may ask to be larger.
template <typename Call>
int WithBuffer(std::vector<char>& buffer, Call call) {
  for (;;) {
    // ERANGE says the buffer was too small, so the same call is repeated with four times the room:
    // 16384 bytes become 65536, then 262144. Once the buffer has 16 MB, ERANGE is returned like
    // any other result.
    const int error = call(buffer.data(), buffer.size());
    if (error != ERANGE || buffer.size() >= (1u << 24)) return error;
    buffer.resize(buffer.size() * 4);
  }
}

class SystemSource final : public GroupSource {
 public:
  std::optional<std::vector<gid_t>> GroupsOf(uid_t uid) const override {
    struct passwd account {};
    struct passwd* known = nullptr;
    // The strings in `account` point into this buffer, so it must live until getgrouplist has read
    // pw_name.
    std::vector<char> buffer(16384);
    WithBuffer(buffer, [&](char* bytes, size_t size) { return ::getpwuid_r(uid, &account, bytes, size, &known); });
    // An unknown account is no error to getpwuid_r: it returns 0 and leaves `known` null. Testing
    // the pointer covers that and a failed look-up alike.
    if (!known) return std::nullopt;
    std::vector<gid_t> groups(64);
    for (;;) {
      int count = int(groups.size());
      if (::getgrouplist(account.pw_name, account.pw_gid, groups.data(), &count) >= 0) {
        groups.resize(size_t(count));
        return groups;
      }
      // Too few places: `count` says how many it needs.
      groups.resize(std::max(size_t(count), groups.size() * 2));
    }
  }

  std::optional<std::vector<QByteArray>> ListedNames(gid_t gid) const override {
    std::vector<QByteArray> names;
    // Copies each name, because the entry's strings lie in `buffer`, which the next look-up
    // overwrites.
    const auto take = [&names](const struct group& entry) {
      for (char** member = entry.gr_mem; member && *member; ++member) names.emplace_back(*member);
    };
    std::vector<char> buffer(65536);
    {
      // The entry the system gives for the number, listed among all groups
      // or not (a directory service need not list them).
      struct group entry {};
      struct group* found = nullptr;
      WithBuffer(buffer, [&](char* bytes, size_t size) { return ::getgrgid_r(gid, &entry, bytes, size, &found); });
      if (!found) return std::nullopt;
      take(entry);
    }
    // Every other entry of the number.
    ::setgrent();
    for (;;) {
      struct group entry {};
      struct group* found = nullptr;
      const int error = ::getgrent_r(&entry, buffer.data(), buffer.size(), &found);
      if (error == ERANGE && buffer.size() < (1u << 24)) {
        buffer.resize(buffer.size() * 4);
        continue;
      }
      if (error != 0 || !found) break;
      if (entry.gr_gid == gid) take(entry);
    }
    ::endgrent();
    // The entry found by number can turn up again in the walk over all groups, so names may come
    // twice; sorting puts equal ones side by side for unique.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  }

  std::optional<uid_t> AccountNamed(const QByteArray& name) const override {
    struct passwd account {};
    struct passwd* known = nullptr;
    std::vector<char> buffer(16384);
    WithBuffer(buffer,
               [&](char* bytes, size_t size) { return ::getpwnam_r(name.constData(), &account, bytes, size, &known); });
    if (!known) return std::nullopt;
    return known->pw_uid;
  }

  std::vector<uid_t> PrimaryMembers(gid_t gid) const override {
    std::vector<uid_t> members;
    ::setpwent();
    while (const struct passwd* account = ::getpwent())
      if (account->pw_gid == gid) members.push_back(account->pw_uid);
    ::endpwent();
    return members;
  }
};

const GroupSource* groupSourceStandIn = nullptr;

const GroupSource& AskedGroupSource() {
  return groupSourceStandIn ? *groupSourceStandIn : SystemGroupSource();
}

}  // namespace

const GroupSource& SystemGroupSource() {
  static const SystemSource source;
  return source;
}

GroupSourceStandIn::GroupSourceStandIn(const GroupSource& source) : was_(groupSourceStandIn) {
  groupSourceStandIn = &source;
}

GroupSourceStandIn::~GroupSourceStandIn() {
  groupSourceStandIn = was_;
}

std::vector<gid_t> OwnGroups() {
  // With a size of 0 getgroups only returns the count; the second call fills the list. A failure
  // (-1) counts as 0, which leaves just the effective group, added below because getgroups need
  // not report it. It may then appear twice, which a search does not mind.
  std::vector<gid_t> groups(size_t(std::max(::getgroups(0, nullptr), 0)));
  groups.resize(size_t(std::max(::getgroups(int(groups.size()), groups.data()), 0)));
  groups.push_back(::getegid());
  return groups;
}

bool InOneOfOwnGroups(uid_t uid) {
  const auto theirs = AskedGroupSource().GroupsOf(uid);
  if (!theirs) return false;
  const std::vector<gid_t> own = OwnGroups();
  return std::any_of(theirs->begin(), theirs->end(),
                     [&own](gid_t gid) { return std::find(own.begin(), own.end(), gid) != own.end(); });
}

std::optional<std::vector<uid_t>> GroupMembers(unsigned gid) {
  const GroupSource& source = AskedGroupSource();
  const auto names = source.ListedNames(gid_t(gid));
  if (!names) return std::nullopt;
  std::vector<uid_t> members = source.PrimaryMembers(gid_t(gid));
  for (const QByteArray& name : *names) {
    const auto uid = source.AccountNamed(name);
    if (!uid) return std::nullopt;  // it may be an account elsewhere
    members.push_back(*uid);
  }
  // An account may be both listed and a primary member: listed 1001 and 1000 with primary 1000
  // become 1000, 1001.
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  return members;
}

// A group with no members, or with just root and this account, gives false.
bool GroupHasOtherMembers(unsigned gid) {
  const auto members = GroupMembers(gid);
  // Root is never one the test counts.
  return !members ||
         std::any_of(members->begin(), members->end(), [](uid_t uid) { return uid != ::geteuid() && uid != 0; });
}

}  // namespace common
