// An index log's lines name files to send and remove: it is read only when
// every account that may write it (owner, its group's members, every
// account, access-control list entries) is the operator, root, or a member
// of one of the operator's groups. Whoever owns it, one more writer outside
// those groups refuses it, naming that writer and how it may write.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "common/file_writers.h"
#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/operator_runs.h"

namespace {

using namespace ferrywing_test;

// Who owns the log. The operator, a group-mate and root may all write it without a refusal; a
// stranger as owner refuses it whatever the second writer is.
enum class Owner { Self, GroupMate, Root, Stranger };
// A second way to write the log besides its owner. Nobody and OwnGroupAcl add no writer outside
// the operator's groups; the other three each let the stranger in by a different route, and the
// refusal has to name that route.
enum class Also { Nobody, StrangersGroup, AclUser, AclGroup, OwnGroupAcl };

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// one is added. The empty text after it only serves a value outside the enum.
const char* OwnerName(Owner owner) {
  switch (owner) {
    case Owner::Self: return "the operator";
    case Owner::GroupMate: return "a group-mate";
    case Owner::Root: return "root";
    case Owner::Stranger: return "a stranger";
  }
  return "";
}

const char* AlsoName(Also also) {
  switch (also) {
    case Also::Nobody: return "nobody else";
    case Also::StrangersGroup: return "the stranger's group through the log's group";
    case Also::AclUser: return "the stranger through a u: entry";
    case Also::AclGroup: return "the stranger's group through a g: entry";
    case Also::OwnGroupAcl: return "the operator's shared group through a g: entry";
  }
  return "";
}

// Crosses 4 owners with 5 second writers, 20 runs of the program. 14 must be refused: all 5 of the
// stranger's own logs, and 3 for each of the other three owners. The remaining 6 must send the
// document and remove it.
TEST(IndexLogWriters, ALogIsReadOnlyWhenEveryWriterIsOfTheOperatorsGroups) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  if (const QString why = OrdinaryOperatorUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const testing_support::TestAccounts& accounts = testing_support::TestAccounts::Get();
  const testing_support::Account& stranger = accounts.stranger();
  const QString strangersGroup = common::GroupName(stranger.gid);
  const QString ftpLogin =
      QStringLiteral("/FTP:%1:%2@%3:%4").arg(server.user, server.password, server.host).arg(server.port);
  for (const Owner owner : {Owner::Self, Owner::GroupMate, Owner::Root, Owner::Stranger}) {
    for (const Also also :
         {Also::Nobody, Also::StrangersGroup, Also::AclUser, Also::AclGroup, Also::OwnGroupAcl}) {
      SCOPED_TRACE(std::string(OwnerName(owner)) + "'s log, written also by " + AlsoName(also));
      // Folder, document and log are made anew in each pass, since an accepted run removes the
      // document.
      const OperatorPlace place;
      OperatorHome home(&accounts.operatorAccount(), place.path());
      ASSERT_TRUE(QDir().mkpath(home.file("private")));
      const QString doc = home.file("private/doc.tif");
      {
        // The inner block closes the file, which flushes it, before the program has to read it.
        QFile file(doc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("the operator's document") > 0);
      }
      ASSERT_EQ(::chmod(QFile::encodeName(home.file("private")).constData(), 0700), 0);
      home.Own();
      // A log folder of the stations, sticky as /tmp is.
      const QString logs = place.file("log");
      ASSERT_TRUE(QDir().mkpath(logs));
      // Set by chmod because the umask cuts the mode a new folder gets. Every account may add
      // files here, but the sticky bit keeps an ordinary account from renaming or removing
      // another's log, so the log's own owner, mode and access-control list decide.
      ASSERT_EQ(::chmod(QFile::encodeName(logs).constData(), 01777), 0);
      const QString index = logs + "/IndexLog.idx";
      {
        QFile file(index);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("\"Ann\",\"" + doc + "\",\"1\",\"B7\"\r\n").toUtf8());
      }
      // Root has no branch below: uid and gid 0 stand for it.
      uid_t uid = 0;
      gid_t gid = 0;
      if (owner == Owner::Self) uid = accounts.operatorAccount().uid, gid = accounts.operatorAccount().gid;
      if (owner == Owner::GroupMate) uid = accounts.colleague().uid, gid = accounts.colleague().gid;
      if (owner == Owner::Stranger) uid = stranger.uid, gid = stranger.gid;
      // Comes after the owner's branches because it replaces only the group: the operator's log
      // then keeps the operator's uid but has the stranger's gid.
      if (also == Also::StrangersGroup) gid = stranger.gid;
      ASSERT_EQ(::chown(QFile::encodeName(index).constData(), uid, gid), 0);
      // Must come before setfacl. Once a file has an extended access-control list, chmod's group
      // bits set the list's mask, and 0644 would cut a rw entry down to reading. With 0644 the
      // log's group may not write, so only the cases below add a writer.
      ASSERT_EQ(::chmod(QFile::encodeName(index).constData(), also == Also::StrangersGroup ? 0664 : 0644), 0);
      // Stays empty when the log must be accepted; the checks after the run choose their branch by
      // it.
      QString refusal;
      if (also == Also::AclUser) {
        ASSERT_EQ(QProcess::execute("setfacl", {"-m", "u:" + stranger.name + ":rw", index}), 0);
        // The entry is given to setfacl as u:NAME:rw, but the message shows it in the long form,
        // user:NAME:rw-.
        refusal = "may be written by " + stranger.name + " through its access-control list entry user:" +
                  stranger.name + ":rw-, who is in no group of yours";
      } else if (also == Also::AclGroup) {
        ASSERT_EQ(QProcess::execute("setfacl", {"-m", "g:" + strangersGroup + ":rw", index}), 0);
        refusal = "may be written by the members of group " + strangersGroup +
                  " through its access-control list entry group:" + strangersGroup + ":rw-, among them " +
                  stranger.name + ", who is in no group of yours";
      } else if (also == Also::OwnGroupAcl) {
        // Adds a writing group but no refusal, because whoever writes through this entry is in a
        // group of the operator's.
        ASSERT_EQ(QProcess::execute("setfacl", {"-m", "g:" + accounts.sharedGroupName() + ":rw", index}), 0);
      } else if (also == Also::StrangersGroup) {
        // The right comes from the file's mode here, so unlike the two cases above the message
        // names no access-control list entry.
        refusal = "may be written by the members of group " + strangersGroup + ", among them " + stranger.name +
                  ", who is in no group of yours";
      }
      // Read after setfacl, which can change the mode: with an access-control list the group bits
      // show its mask, so a 0644 log with a rw entry reads as 0664. The owner's message must quote
      // that mode.
      struct stat info {};
      ASSERT_EQ(::stat(QFile::encodeName(index).constData(), &info), 0);
      // The owner's refusal comes first: it may always write its log.
      if (owner == Owner::Stranger)
        refusal = "belongs to " + stranger.name + " (mode " + common::ModeText(info.st_mode) +
                  "), who is in no group of yours";
      const QString dir = server.MakeFolder("idx");
      const ProgramOutcome run = home.Run({"/FS:S", "/idx:" + index, "/remove", ftpLogin, "/dir:" + dir, "/fs:S"});
      const QString copy = server.Local(dir + "/doc.tif");
      // Error output and log together, so a text that must not appear is looked for in both.
      const QString said = run.stdErr + run.log;
      if (!refusal.isEmpty()) {
        EXPECT_TRUE(run.stdErr.contains(index + " " + refusal)) << said.toStdString();
        EXPECT_TRUE(run.stdErr.contains("Share a log with the stations' group")) << said.toStdString();
        EXPECT_FALSE(said.contains("written by an account of a group you are in")) << said.toStdString();
        // A refused log must have no effect at all: nothing on the server, the document still in
        // place, and a failing exit status.
        EXPECT_FALSE(QFile::exists(copy));
        EXPECT_TRUE(QFile::exists(doc));
        EXPECT_NE(run.status, 0);
      } else {
        EXPECT_EQ(run.status, 0) << said.toStdString();
        EXPECT_TRUE(QFile::exists(copy)) << said.toStdString();
        // The document is gone because of /remove; the copy on the server shows that it was sent.
        EXPECT_FALSE(QFile::exists(doc)) << said.toStdString();
      }
    }
  }
}

}  // namespace
