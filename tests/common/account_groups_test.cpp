// Whether the owner of a file whose lines the programs act on (an index log,
// a text output) is of the operator's groups is asked of the owner's own
// group list, as the system answers it: a group-mate by its primary group
// or by the group's member list stays one when the list also names an
// account the system does not know, and a stranger stays a stranger. Who
// may write through a group's right is asked of the group, where a name
// the system cannot resolve counts as another account.
#include "common/account_groups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <map>
#include <optional>

#include "common/file_writers.h"
#include "common/unique_fd.h"
#include "tests/support/test_accounts.h"

namespace {

using testing_support::Account;
using testing_support::TestAccounts;

enum class Owner { Self, PrimaryGroupMate, ListedGroupMate, Stranger };
enum class Listing { Plain, UnknownName };

const char* OwnerName(Owner owner) {
  switch (owner) {
    case Owner::Self: return "the operator's";
    case Owner::PrimaryGroupMate: return "a group-mate's by its primary group";
    case Owner::ListedGroupMate: return "a group-mate's by the group's list";
    case Owner::Stranger: return "a stranger's";
  }
  return "";
}

// A 0664 file of `uid`'s in the operator's shared group, as the operator
// judges it: empty when every writer is trusted, else why not.
// `directory`, when given, answers in place of the system.
QString JudgedByOperator(const testing_support::ReachableFolder& base, uid_t uid,
                         const common::GroupSource* directory = nullptr) {
  const TestAccounts& accounts = TestAccounts::Get();
  const QString file = base.file("IndexLog.idx");
  QFile made(file);
  EXPECT_TRUE(made.open(QIODevice::WriteOnly) && made.write("\"Ann\",\"/out/a.tif\"\r\n") > 0);
  made.close();
  EXPECT_EQ(::chown(QFile::encodeName(file).constData(), uid, accounts.sharedGroup()), 0);
  EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
  const QStringList said = testing_support::LinesAsAccount(accounts.operatorAccount(), [&] {
    std::optional<common::GroupSourceStandIn> standIn;
    if (directory) standIn.emplace(*directory);
    common::UniqueFd fd(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return QStringList{QStringLiteral("unopened")};
    return QStringList{common::UntrustedWriter(common::WhoMayWrite(fd.get()))};
  });
  return said.join('\n');
}

TEST(AccountGroups, AnOwnerIsOfTheOperatorsGroupsByItsOwnGroupList) {
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const testing_support::PrimaryGroupAccount primaryMate(accounts.sharedGroupName());
  ASSERT_TRUE(primaryMate.made());
  for (const Listing listing : {Listing::Plain, Listing::UnknownName}) {
    std::optional<testing_support::UnknownListedName> unknown;
    if (listing == Listing::UnknownName) {
      unknown.emplace(accounts.sharedGroupName());
      ASSERT_TRUE(unknown->made());
    }
    // The group's write right is the operator's own group's either way,
    // and the group holds other accounts either way.
    EXPECT_TRUE(common::GroupHasOtherMembers(accounts.sharedGroup()));
    for (const Owner owner : {Owner::Self, Owner::PrimaryGroupMate, Owner::ListedGroupMate, Owner::Stranger}) {
      SCOPED_TRACE(std::string(OwnerName(owner)) + " file" +
                   (listing == Listing::UnknownName ? ", the group listing a name that is no account" : ""));
      const Account& account = owner == Owner::Self               ? accounts.operatorAccount()
                               : owner == Owner::PrimaryGroupMate ? primaryMate.account()
                               : owner == Owner::ListedGroupMate  ? accounts.colleague()
                                                                  : accounts.stranger();
      const testing_support::ReachableFolder base;
      const QString why = JudgedByOperator(base, account.uid);
      if (owner == Owner::Stranger) {
        EXPECT_EQ(why.toStdString(),
                  ("belongs to " + account.name + " (mode 0664), who is in no group of yours").toStdString());
      } else {
        EXPECT_EQ(why.toStdString(), "");
      }
    }
  }
}

// A directory the system asks without listing its groups: the owner, an
// account no local file knows, is a group-mate as the directory answers
// for it, whatever the group's list names.
class DirectoryStandIn : public common::GroupSource {
 public:
  std::optional<std::vector<gid_t>> GroupsOf(uid_t uid) const override {
    const auto found = groupsOf.find(uid);
    if (found == groupsOf.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::vector<QByteArray>> ListedNames(gid_t gid) const override {
    const auto found = listed.find(gid);
    if (found == listed.end()) return std::nullopt;
    return found->second;
  }
  std::optional<uid_t> AccountNamed(const QByteArray& name) const override {
    const auto found = named.find(name);
    if (found == named.end()) return std::nullopt;
    return found->second;
  }
  std::vector<uid_t> PrimaryMembers(gid_t) const override { return {}; }

  std::map<uid_t, std::vector<gid_t>> groupsOf;
  std::map<gid_t, std::vector<QByteArray>> listed;
  std::map<QByteArray, uid_t> named;
};

TEST(AccountGroups, ADirectorysAnswersDecideAsTheSystemsDo) {
  const QString unavailable = TestAccounts::Unavailable();
  if (!unavailable.isEmpty()) GTEST_SKIP() << unavailable.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  const uid_t mate = 4201, stranger = 4202;
  const gid_t strangersGroup = 4302;
  DirectoryStandIn directory;
  directory.groupsOf[mate] = {4301, accounts.sharedGroup()};
  directory.groupsOf[stranger] = {strangersGroup};
  directory.listed[accounts.sharedGroup()] = {"ann", "gone"};
  directory.listed[strangersGroup] = {"ann"};
  directory.named["ann"] = mate;
  struct Row {
    const char* name;
    uid_t owner;
    bool trusted;
  } rows[] = {
      {"a group-mate the directory alone knows", mate, true},
      {"a stranger the directory alone knows", stranger, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const testing_support::ReachableFolder base;
    const QString why = JudgedByOperator(base, row.owner, &directory);
    EXPECT_EQ(why.isEmpty(), row.trusted) << why.toStdString();
  }
  // Who may write through a group's right: one of an unknown name holds
  // another account; one of known names holds those accounts.
  const common::GroupSourceStandIn standIn(directory);
  EXPECT_EQ(common::GroupMembers(accounts.sharedGroup()), std::nullopt);
  EXPECT_TRUE(common::GroupHasOtherMembers(accounts.sharedGroup()));
  EXPECT_EQ(common::GroupMembers(strangersGroup), std::vector<uid_t>{mate});
  EXPECT_EQ(common::GroupMembers(4399), std::nullopt);
}

}  // namespace
