// A folder pattern the gathering cannot list ends the run with the number
// and description of its failure, and after them where it was met, the
// folder, the walk's reason and the system's own text: the operator learns
// what to fix. Runs an ordinary operator against the test pure-ftpd.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/operator_runs.h"

namespace {

using namespace ferrywing_test;

TEST(GatherMessages, ARefusedFolderPatternSaysWhyInItsLine) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  if (const QString why = OrdinaryOperatorUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const testing_support::TestAccounts& accounts = testing_support::TestAccounts::Get();
  const testing_support::Account& op = accounts.operatorAccount();
  const testing_support::Account& stranger = accounts.stranger();
  enum class Folder { NotSearchable, Missing, Swapped };
  const struct {
    const char* name;
    Folder folder;
  } rows[] = {
      {"a folder the operator may not search", Folder::NotSearchable},
      {"a missing folder", Folder::Missing},
      {"a folder swapped for a stranger's link", Folder::Swapped},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const OperatorPlace place;
    OperatorHome home(&op, place.path());
    ASSERT_TRUE(QDir().mkpath(home.file("private")));
    const QString secret = home.file("private/secret.bin");
    {
      QFile file(secret);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("private") > 0);
    }
    home.Own();
    QString entry;
    QString expected;
    const QString pattern = "/*.bin";
    if (row.folder == Folder::NotSearchable) {
      const QString locked = place.file("locked");
      ASSERT_TRUE(QDir().mkpath(locked + "/in"));
      ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
      entry = locked + "/in" + pattern;
      expected = "75: Path/File access error (GetTransferSets.S: " + entry + ": " + locked +
                 "/in: Permission denied)";
    } else if (row.folder == Folder::Missing) {
      entry = place.file("none") + pattern;
      expected = "76: Path not found (GetTransferSets.S: " + entry + ": " + place.file("none") +
                 ": No such file or directory)";
    } else {
      // A folder every account may change, where the stranger put a link
      // to the operator's private folder under the name the operator gave.
      const QString drop = place.file("drop");
      ASSERT_TRUE(QDir().mkpath(drop));
      ASSERT_EQ(::chmod(QFile::encodeName(drop).constData(), 0777), 0);
      ASSERT_TRUE(QFile::link(home.file("private"), drop + "/in"));
      ASSERT_EQ(::lchown(QFile::encodeName(drop + "/in").constData(), stranger.uid, stranger.gid), 0);
      entry = drop + "/in" + pattern;
      expected = "75: Path/File access error (GetTransferSets.S: " + entry + ": " + drop +
                 "/in is a symbolic link (owner " + stranger.name +
                 ") in a folder another account may change; it is not followed)";
    }
    const QString dir = server.MakeFolder("gather");
    const ProgramOutcome run = home.Run({"/FS:S", "/dir:" + entry,
                                         QStringLiteral("/FTP:%1:%2@%3:%4")
                                             .arg(server.user, server.password, server.host)
                                             .arg(server.port),
                                         "/dir:" + dir, "/fs:S"});
    const QString said = run.stdErr + run.log;
    EXPECT_TRUE(run.stdErr.contains(expected)) << said.toStdString();
    EXPECT_TRUE(run.log.contains("    Failed: " + expected)) << said.toStdString();
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(QFile::exists(server.Local(dir + "/secret.bin")));
  }
}

}  // namespace
