// The ordinary accounts the two-account tables run as: the operator and a
// colleague share a group, the stranger none, and the kernel treats the
// operator as it treats any account that is not root (no hard link to a
// colleague's file it cannot write).
#include "tests/support/test_accounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>

#include "tests/support/test_support.h"

namespace {

using testing_support::Account;
using testing_support::TestAccounts;

// Only the groups list is searched, so a group the account holds in some other field would not
// count.
bool InGroup(const Account& account, gid_t group) {
  return std::find(account.groups.begin(), account.groups.end(), group) != account.groups.end();
}

TEST(TestAccounts, TheOperatorIsAnOrdinaryAccountOfTheStationsGroup) {
  if (const QString why = TestAccounts::Unavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  // With the kernel's protected_hardlinks setting off, the link below would succeed, so the test
  // is skipped instead of failing.
  if (const QString why = testing_support::NeedsProtectedHardlinks(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  const TestAccounts& accounts = TestAccounts::Get();
  EXPECT_TRUE(InGroup(accounts.operatorAccount(), accounts.sharedGroup()));
  EXPECT_TRUE(InGroup(accounts.colleague(), accounts.sharedGroup()));
  EXPECT_FALSE(InGroup(accounts.stranger(), accounts.sharedGroup()));
  // An owner may link its own file, so with one uid for both the refusal below would not come.
  EXPECT_NE(accounts.operatorAccount().uid, accounts.colleague().uid);

  testing_support::ReachableFolder folder;
  const QByteArray shared = QFile::encodeName(folder.file("group"));
  ASSERT_EQ(::mkdir(shared.constData(), 02775), 0);
  ASSERT_EQ(::chown(shared.constData(), 0, accounts.sharedGroup()), 0);
  // mkdir's mode is cut by the umask (022 would leave 0755); this gives back the group's write bit
  // and sets the setgid bit, which hands the shared group on to files made inside.
  ASSERT_EQ(::chmod(shared.constData(), 02775), 0);
  EXPECT_EQ(testing_support::UnreachableBy(accounts.operatorAccount(), folder.file("group")), QString());

  const QByteArray document = shared + "/DOC.TIF";
  ASSERT_EQ(testing_support::RunAsAccount(accounts.colleague(),
                                          [&] {
                                            const int fd = ::open(document.constData(), O_CREAT | O_WRONLY, 0644);
                                            // Mode 0644 whatever the umask: the operator, in the
                                            // file's group, may read it but not write it, which is
                                            // the case the kernel refuses to link.
                                            return fd >= 0 && ::fchmod(fd, 0644) == 0 ? 0 : 1;
                                          }),
            0);
  const QByteArray aside = shared + "/.DOC.kept";
  // The operator may write the folder through its group, so the refusal is EPERM from the link
  // rule, not EACCES from the folder.
  EXPECT_EQ(testing_support::RunAsAccount(accounts.operatorAccount(),
                                          [&] { return ::link(document.constData(), aside.constData()) == 0 ? 0 : errno; }),
            EPERM);
  // Outside the group, the stranger depends on the bits for others: 5 on the folder, 4 on the
  // file.
  EXPECT_EQ(testing_support::UnreachableBy(accounts.stranger(), folder.file("group/DOC.TIF")), QString());
}

}  // namespace
