// What a run sends is the file it checked: a source is opened once, without
// following a link, and sent from that descriptor. In a folder other
// accounts may write, it must also be the file the listing found, with one
// link only. Runs against the test servers (pure-ftpd, Apache, the SMTP
// sink), and in one table another account made for the test.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdio.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <memory>

#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/operator_runs.h"
#include "tests/ferrywing/run_fixture.h"
#include "tests/ferrywing/server_relays.h"
#include "tests/ferrywing/webdav_servers.h"
#include "tests/support/throwaway_user.h"

namespace {

using namespace ferrywing_test;

QString FtpLogin(const PureFtpd& server) {
  return QStringLiteral("/FTP:%1:%2@%3:%4").arg(server.user, server.password, server.host).arg(server.port);
}

QString DavLogin(const TestApache& server) {
  return QStringLiteral("/WEBDAV:%1:%2@%3").arg(server.user, server.password, server.HostName(false));
}

QString WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << path.toStdString();
  return path;
}

void MakeWritableByAll(const QString& folder) {
  ASSERT_TRUE(QDir().mkpath(folder));
  // Not sticky: anyone may rename anyone's entries here, as in a folder a
  // group of stations shares.
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
}

// Another account, for as long as the object lives, swaps two entries of a
// folder in a tight loop, each swap one atomic rename.
class SwapLoop {
 public:
  SwapLoop(uid_t uid, gid_t gid, const QString& a, const QString& b) {
    const QByteArray first = QFile::encodeName(a);
    const QByteArray second = QFile::encodeName(b);
    pid_ = ::fork();
    if (pid_ != 0) return;
    // The child makes system calls only.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    for (;;) ::syscall(SYS_renameat2, AT_FDCWD, first.constData(), AT_FDCWD, second.constData(), 2 /* exchange */);
  }
  ~SwapLoop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The other account's regular a.txt in a folder both may write, swapped
// again and again with its link to the operator's private file: each run
// sends the other account's text or nothing, never the operator's file.
TEST(SourceOpening, AFileSwappedWithALinkNeverSendsTheOperatorsPrivateFile) {
  if (const QString why = testing_support::ThrowawayUser::Unavailable(); !why.isEmpty())
    GTEST_SKIP() << why.toStdString();
  PureFtpd ftp;
  REQUIRE_PURE_FTPD(ftp);
  TestApache dav;
  REQUIRE_APACHE(dav);
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  testing_support::ThrowawayUser other(QStringLiteral("qmswap"));
  ASSERT_TRUE(other.created());
  const struct passwd* account = ::getpwnam(qPrintable(other.name()));
  ASSERT_NE(account, nullptr);
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;

  testing_support::TempFolder config;
  UseSettings(config.path(), SinkSettings(sink));
  testing_support::TempFolder place;
  // The other account may pass through to the shared folder.
  ASSERT_EQ(::chmod(QFile::encodeName(place.path()).constData(), 0711), 0);
  ASSERT_TRUE(QDir().mkpath(place.file("private")));
  const QByteArray secret = "the operator's own private text";
  const QByteArray theirs = "the other account's text";
  const QString privateFile = place.Write("private/secret.txt", secret);
  ASSERT_EQ(::chmod(QFile::encodeName(privateFile).constData(), 0600), 0);
  const QString in = place.file("in");
  MakeWritableByAll(in);
  const QString a = place.Write("in/a.txt", theirs);
  const QString swap = in + "/.swap";
  ASSERT_TRUE(QFile::link(privateFile, swap));
  ASSERT_EQ(::lchown(QFile::encodeName(a).constData(), uid, gid), 0);
  ASSERT_EQ(::lchown(QFile::encodeName(swap).constData(), uid, gid), 0);

  const struct {
    const char* name;
    int runs;
    std::function<QStringList(QString& copy)> switches;  // sets where the server keeps the copy
    std::function<QByteArray(const QString& copy)> sent;
  } senders[] = {
      {"FTP", 20,
       [&](QString& copy) {
         const QString dir = ftp.MakeFolder("swap");
         copy = ftp.Local(dir + "/a.txt");
         return QStringList{FtpLogin(ftp), "/dir:" + dir, "/fs:S"};
       },
       [](const QString& copy) { return QFile::exists(copy) ? testing_support::ReadAll(copy) : QByteArray(); }},
      {"WebDAV", 20,
       [&](QString& copy) {
         const QString dir = dav.MakeFolder("dav");
         copy = dav.Local(dir + "a.txt");
         return QStringList{DavLogin(dav), "/dir:" + dir, "/fs:S"};
       },
       [](const QString& copy) { return QFile::exists(copy) ? testing_support::ReadAll(copy) : QByteArray(); }},
      {"e-mail", 8,
       [&](QString& copy) {
         copy = Recipient();
         return QStringList{"/EMAIL:", "/fs:S," + copy + ",Swap,Body"};
       },
       [&](const QString& copy) {
         const std::vector<mail_test::ParsedMail> got = sink.Delivered(copy);
         if (got.empty() || got[0].attachments.empty()) return QByteArray();
         const QByteArray sent = got[0].attachments[0].sha256;
         return sent == mail_test::Sha256Hex(theirs) ? theirs : sent == mail_test::Sha256Hex(secret) ? secret : QByteArray("?");
       }},
  };
  const SwapLoop loop(uid, gid, a, swap);
  ASSERT_TRUE(loop.running());
  // The loop swaps: a.txt is seen as a file and as a link.
  bool sawFile = false;
  bool sawLink = false;
  for (int k = 0; k < 10000000 && !(sawFile && sawLink); ++k) {
    struct stat info {};
    if (::lstat(QFile::encodeName(a).constData(), &info) != 0) continue;
    (S_ISLNK(info.st_mode) ? sawLink : sawFile) = true;
  }
  ASSERT_TRUE(sawFile && sawLink);
  for (const auto& sender : senders) {
    SCOPED_TRACE(sender.name);
    int sent = 0;
    for (int k = 0; k < sender.runs; ++k) {
      RunFixture f;
      QString copy;
      f.Run(QStringList{"/FS:S", "/dir:" + in + "/*.txt"} + sender.switches(copy));
      const QByteArray got = sender.sent(copy);
      EXPECT_FALSE(got == secret) << "run " << k << " sent the operator's file:\n" << f.Log().toStdString();
      if (got == theirs) ++sent;
      // Whatever went or did not, its line says so.
      EXPECT_TRUE(f.Log().contains("Transfer of " + a + (got == theirs ? " succeeded." : " failed.")) ||
                  !f.Log().contains("Transfer of " + a))
          << f.Log().toStdString();
    }
    RecordProperty(std::string(sender.name) + " runs that sent the other account's file", sent);
  }
}

enum class Change { None, RenameOver, SecondLink, Link };

// A source changed after the listing and before its turn: in the user's own
// folder what is there then is sent (a file replaced by rename, as programs
// write their outputs); in a folder others may write only the file the
// listing found, with one link. A link is never followed.
TEST(SourceOpening, WhatIsSentIsTheFileThereAtItsTurnAsTheFolderAllows) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  const struct {
    const char* name;
    bool shared;
    Change change;
    const char* sent;    // what the server holds; empty: nothing
    const char* reason;  // the line under the failure; empty: it succeeded
  } cases[] = {
      {"own folder, unchanged", false, Change::None, "old text", ""},
      {"own folder, replaced by rename", false, Change::RenameOver, "new text", ""},
      {"own folder, a second link", false, Change::SecondLink, "old text", ""},
      {"own folder, now a link", false, Change::Link, "", "is a symbolic link"},
      {"shared folder, unchanged", true, Change::None, "old text", ""},
      {"shared folder, replaced by rename", true, Change::RenameOver, "",
       "it is not the file the listing found there"},
      {"shared folder, a second link", true, Change::SecondLink, "", "is a regular file with 2 links"},
      {"shared folder, now a link", true, Change::Link, "", "is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    WatchingPump pump;
    f.app.services.Use(pump);
    const QString in = f.folder.file("in");
    if (c.shared) MakeWritableByAll(in);
    const QString first = f.MakeFile("in/a.txt", "first");
    const QString b = f.MakeFile("in/b.txt", "old text");
    const QString elsewhere = f.MakeFile("elsewhere/other.txt", "new text");
    bool changed = false;
    // When b's turn has come (its row selected), before it is opened.
    pump.watch = [&] {
      if (changed || f.status.selectedIndex != 1 || !f.status.RichTextBox1.text.contains("STOR a.txt")) return;
      changed = true;
      const QString aside = f.folder.file("in/.b.new");
      switch (c.change) {
        case Change::None: break;
        case Change::RenameOver:
          f.MakeFile("in/.b.new", "new text");
          ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(b).constData()), 0);
          break;
        case Change::SecondLink:
          ASSERT_EQ(::link(QFile::encodeName(b).constData(), QFile::encodeName(aside).constData()), 0);
          break;
        case Change::Link:
          ASSERT_TRUE(QFile::remove(b));
          ASSERT_TRUE(QFile::link(elsewhere, b));
          break;
      }
    };
    const QString dir = server.MakeFolder("turn");
    f.Run({"/FS:S", "/dir:" + in + "/*.txt", FtpLogin(server), "/dir:" + dir, "/fs:S"});
    EXPECT_TRUE(changed);
    const QString copy = server.Local(dir + "/b.txt");
    const QString log = f.Log();
    if (QString(c.sent).isEmpty()) {
      EXPECT_FALSE(QFile::exists(copy));
      EXPECT_TRUE(log.contains("    Transfer of " + b + " failed.\r\n      Not sent: ")) << log.toStdString();
      EXPECT_TRUE(log.contains(c.reason)) << log.toStdString();
      EXPECT_TRUE(f.app.transferFailed);
    } else {
      EXPECT_EQ(testing_support::ReadAll(copy), c.sent);
      EXPECT_TRUE(log.contains("    Transfer of " + b + " succeeded.\r\n")) << log.toStdString();
    }
    // The other file of the set went whatever became of b.
    EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/a.txt")), "first");
    EXPECT_EQ(QFile::exists(elsewhere), true);
    EXPECT_EQ(testing_support::ReadAll(elsewhere), "new text");
  }
}

enum class FolderSwap { Link, AnotherFolder };

// How the files below the swapped folder "sub" are named: a folder pattern
// above it with " /R", each file by itself, or a pattern that lists "sub"
// itself, with and without " /R".
enum class Entries { PatternAbove, NamedFiles, ListedFolder, ListedFolderRecursive };

// A sub-folder of a folder others may write, renamed away while an earlier
// file is sent and a link to the operator's private folder (or another
// folder) put in its place: its file is named with the reason and left, in
// each protocol, listed by a folder pattern above it, named by itself, or
// the very folder a pattern lists, and the run ends with its failure. The
// file before it goes as ever.
TEST(SourceOpening, ASubFolderSwappedDuringTheSendIsNotEntered) {
  PureFtpd ftp;
  REQUIRE_PURE_FTPD(ftp);
  TestApache dav;
  REQUIRE_APACHE(dav);
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  testing_support::TempFolder config;
  UseSettings(config.path(), SinkSettings(sink));
  const QByteArray secret = "the operator's own private text";

  const struct {
    const char* name;
    // Switches of the transfer; sets where the server keeps the copy of
    // `file` (for e-mail, the recipient).
    std::function<QStringList(const QString& file, QString& copy)> switches;
    std::function<QByteArray(const QString& copy)> sent;
  } senders[] = {
      {"FTP",
       [&](const QString& file, QString& copy) {
         const QString dir = ftp.MakeFolder("sub");
         copy = ftp.Local(dir + "/" + file);
         return QStringList{FtpLogin(ftp), "/dir:" + dir, "/fs:S"};
       },
       [](const QString& copy) { return QFile::exists(copy) ? testing_support::ReadAll(copy) : QByteArray(); }},
      {"WebDAV",
       [&](const QString& file, QString& copy) {
         const QString dir = dav.MakeFolder("dav");
         copy = dav.Local(dir + file);
         return QStringList{DavLogin(dav), "/dir:" + dir, "/fs:S"};
       },
       [](const QString& copy) { return QFile::exists(copy) ? testing_support::ReadAll(copy) : QByteArray(); }},
      {"e-mail",
       [&](const QString&, QString& copy) {
         copy = Recipient();
         return QStringList{"/EMAIL:", "/fs:S," + copy + ",Swap,Body"};
       },
       [&](const QString& copy) {
         QByteArray all;
         for (const auto& mail : sink.Delivered(copy))
           for (const auto& attachment : mail.attachments)
             if (attachment.sha256 == mail_test::Sha256Hex(secret)) all += secret;
         return all;
       }},
  };
  const QStringList listedLink{"/in/sub is a symbolic link (owner ", ") where the listing found a folder"};
  const struct {
    const char* name;
    Entries entries;
    FolderSwap swap;
    QStringList reason;  // each in the log
  } cases[] = {
      {"a folder pattern, the folder now a link", Entries::PatternAbove, FolderSwap::Link, listedLink},
      {"a folder pattern, another folder", Entries::PatternAbove, FolderSwap::AnotherFolder,
       {"/in/sub is not the folder the listing found there"}},
      // No listing found the folders on the way to a file named by itself.
      {"named files, the folder now a link", Entries::NamedFiles, FolderSwap::Link,
       {"/in/sub is a symbolic link (owner ", ") where a folder was expected"}},
      {"named files, another folder", Entries::NamedFiles, FolderSwap::AnotherFolder,
       {"/in/sub is not the folder the listing found there"}},
      // The folder the pattern lists is walked to like the folders below it.
      {"the listed folder now a link", Entries::ListedFolder, FolderSwap::Link, listedLink},
      {"the listed folder now a link, searched with /R", Entries::ListedFolderRecursive, FolderSwap::Link, listedLink},
      {"the listed folder now another folder", Entries::ListedFolder, FolderSwap::AnotherFolder,
       {"/in/sub is not the folder the listing found there"}},
  };
  for (const auto& sender : senders) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(sender.name) + ": " + c.name);
      RunFixture f;
      WatchingPump pump;
      f.app.services.Use(pump);
      const QString in = f.folder.file("in");
      MakeWritableByAll(in);
      const bool listsSub = c.entries == Entries::ListedFolder || c.entries == Entries::ListedFolderRecursive;
      const QString first = f.MakeFile(listsSub ? "in/sub/a.txt" : "in/a.txt", "first");
      const QString listed = f.MakeFile("in/sub/secret.txt", "what the listing found");
      f.MakeFile("private/secret.txt", secret);
      ASSERT_EQ(::chmod(QFile::encodeName(f.folder.file("private")).constData(), 0700), 0);
      bool swapped = false;
      // When the file below the folder has its turn, before it is opened.
      pump.watch = [&] {
        if (swapped || f.status.selectedIndex != 1) return;
        swapped = true;
        ASSERT_EQ(::rename(QFile::encodeName(in + "/sub").constData(), QFile::encodeName(in + "/.away").constData()),
                  0);
        if (c.swap == FolderSwap::Link) {
          ASSERT_TRUE(QFile::link(f.folder.file("private"), in + "/sub"));
        } else {
          f.MakeFile("in/sub/secret.txt", secret);
        }
      };
      QString copy;
      const QStringList files = c.entries == Entries::PatternAbove ? QStringList{"/dir:" + in + "/*.txt /R"}
                                : c.entries == Entries::NamedFiles   ? QStringList{"/file:" + first, "/file:" + listed}
                                : c.entries == Entries::ListedFolder ? QStringList{"/dir:" + in + "/sub/*.txt"}
                                                                     : QStringList{"/dir:" + in + "/sub/*.txt /R"};
      f.Run(QStringList{"/FS:S"} + files + sender.switches("secret.txt", copy));
      EXPECT_TRUE(swapped);
      const QString log = f.Log();
      EXPECT_EQ(sender.sent(copy), QByteArray()) << log.toStdString();
      EXPECT_TRUE(log.contains("    Transfer of " + first + " succeeded.\r\n")) << log.toStdString();
      EXPECT_TRUE(log.contains("    Transfer of " + listed + " failed.\r\n      Not sent: ")) << log.toStdString();
      for (const QString& part : c.reason) EXPECT_TRUE(log.contains(part)) << log.toStdString();
      EXPECT_TRUE(f.app.transferFailed);
    }
  }
}

// What the operator names through its own link into a shared folder, the
// way to a listed folder or to files named by themselves (with "/remove"):
// another account swaps the operator's folder there for a link to the
// operator's private folder while the server holds the first upload. The
// walk starts at the shared folder, where the link really leads, so the
// next file is named with the reason and nothing private is sent or
// removed, by root and by an ordinary operator alike.
TEST(SourceOpening, TheOperatorsLinkIntoASharedFolderLeadsOnlyToTheFolderSeenThere) {
  PureFtpd ftp;
  REQUIRE_PURE_FTPD(ftp);
  TestApache dav;
  REQUIRE_APACHE(dav);
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  if (const QString why = OrdinaryOperatorUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const testing_support::Account& stranger = testing_support::TestAccounts::Get().stranger();
  const QByteArray secret = "the operator's own private text";

  enum class Sender { Ftp, WebDav, Mail };
  enum class Named { ListedFolder, FilesRemoved };
  for (const Operator who : {Operator::Root, Operator::Ordinary}) {
    for (const Sender sender : {Sender::Ftp, Sender::WebDav, Sender::Mail}) {
      for (const Named named : {Named::ListedFolder, Named::FilesRemoved}) {
        SCOPED_TRACE(std::string(OperatorName(who)) + (sender == Sender::Ftp ? ", FTP" : sender == Sender::WebDav ? ", WebDAV" : ", e-mail") +
                     (named == Named::ListedFolder ? ", /dir:" : ", /file: and /remove"));
        const OperatorPlace place;
        OperatorHome home(AccountOf(who), place.path());
        const QString shared = place.file("shared");
        MakeWritableByAll(shared);
        const QString mine = shared + "/mine";
        ASSERT_TRUE(QDir().mkpath(mine));
        const QString a = WriteFile(mine + "/a.txt", "the first file");
        WriteFile(mine + "/b.txt", "the file the listing found");
        ASSERT_TRUE(QDir().mkpath(home.file("private")));
        const QString privateFile = WriteFile(home.file("private/b.txt"), secret);
        ASSERT_EQ(::chmod(QFile::encodeName(home.file("private")).constData(), 0700), 0);
        const QString scans = home.file("scans");
        ASSERT_TRUE(QFile::link(mine, scans));
        home.Own();
        if (const testing_support::Account* account = AccountOf(who)) {
          for (const QString& path : {mine, mine + "/a.txt", mine + "/b.txt", scans})
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), account->uid, account->gid), 0);
        }
        const QString swap = shared + "/.swap";
        ASSERT_TRUE(QFile::link(home.file("private"), swap));
        ASSERT_EQ(::lchown(QFile::encodeName(swap).constData(), stranger.uid, stranger.gid), 0);
        // The stranger exchanges the operator's folder with its link in one
        // step, while the server holds the first file.
        const QByteArray from = QFile::encodeName(mine);
        const QByteArray to = QFile::encodeName(swap);
        const auto hold = [&] {
          EXPECT_EQ(testing_support::RunAsAccount(stranger, [&] {
                      return ::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(),
                                       2 /* exchange */) == 0
                                 ? 0
                                 : 1;
                    }),
                    0);
        };
        QStringList args{"/FS:S"};
        if (named == Named::ListedFolder)
          args << "/dir:" + scans + "/*.txt";
        else
          args << "/file:" + scans + "/a.txt" << "/file:" + scans + "/b.txt" << "/remove";
        std::unique_ptr<HoldingRelay> relay;
        QString copy;
        if (sender == Sender::Ftp) {
          relay = std::make_unique<HoldingRelay>(ftp.host, ftp.port, "STOR ", hold);
          const QString dir = ftp.MakeFolder("link");
          copy = ftp.Local(dir + "/b.txt");
          args << QStringLiteral("/FTP:%1:%2@127.0.0.1:%3").arg(ftp.user, ftp.password).arg(relay->port())
               << "/dir:" + dir << "/fs:S";
        } else if (sender == Sender::WebDav) {
          relay = std::make_unique<HoldingRelay>(dav.host, dav.port, "PUT ", hold);
          const QString dir = dav.MakeFolder("dav");
          copy = dav.Local(dir + "b.txt");
          args << QStringLiteral("/WEBDAV:%1:%2@127.0.0.1:%3").arg(dav.user, dav.password).arg(relay->port())
               << "/dir:" + dir << "/fs:S";
        } else {
          // One message a file: the first one's connection is held.
          relay = std::make_unique<HoldingRelay>(sink.host, sink.port, "", hold);
          QVariantMap settings = SinkSettings(sink);
          settings.insert("Mail/Port", relay->port());
          home.Settings(settings);
          copy = Recipient();
          args << "/EMAIL:" << "/fs:S," + copy + ",Swap,Body,1";
        }
        const ProgramOutcome run = home.Run(args);
        relay.reset();
        const QString said = run.stdErr + run.log;
        EXPECT_TRUE(QFile::exists(to)) << said.toStdString();  // the swap was made
        QByteArray sent;
        if (sender == Sender::Mail) {
          for (const auto& mail : sink.Delivered(copy))
            for (const auto& attachment : mail.attachments)
              if (attachment.sha256 == mail_test::Sha256Hex(secret)) sent = secret;
        } else if (QFile::exists(copy)) {
          sent = testing_support::ReadAll(copy);
        }
        EXPECT_NE(sent, secret) << said.toStdString();
        EXPECT_EQ(testing_support::ReadAll(privateFile), secret) << said.toStdString();
        EXPECT_TRUE(run.log.contains("    Transfer of " + scans + "/b.txt failed.\r\n      Not sent: ")) << said.toStdString();
        EXPECT_TRUE(run.log.contains("/shared/mine is a symbolic link (owner " + stranger.name + ")"))
            << said.toStdString();
        if (named == Named::FilesRemoved) {
          // The file sent before the swap stays too, with what became of its folder.
          EXPECT_TRUE(run.log.contains("  -Kept " + scans + "/a.txt: its folder is no longer the one it was sent from"))
              << said.toStdString();
          EXPECT_TRUE(QFile::exists(swap + "/a.txt"));
        }
        EXPECT_NE(run.status, 0);
      }
    }
  }
}

// The operator's own link in its own folder, which lies in a folder every
// account may change: nobody else may point that link elsewhere, so it is
// followed as the system follows it, ".." after it included, and the
// operator's file is sent from where it leads.
TEST(SourceOpening, TheOperatorsOwnLinkInItsOwnFolderAmongOthersIsFollowed) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  if (const QString why = OrdinaryOperatorUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const testing_support::Account& op = testing_support::TestAccounts::Get().operatorAccount();
  const QByteArray text = "the operator's scan";
  const struct {
    const char* name;
    // Below the operator's link.
    const char* named;
    bool listed;
  } rows[] = {
      {"a folder pattern", "/*.txt", true},
      {"a file named by itself", "/b.txt", false},
      {"a file named with \"..\" after the link", "/../scans/b.txt", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const OperatorPlace place;
    OperatorHome home(&op, place.path());
    ASSERT_TRUE(QDir().mkpath(home.file("scans")));
    WriteFile(home.file("scans/b.txt"), text);
    const QString shared = place.file("shared");
    MakeWritableByAll(shared);
    const QString mine = shared + "/mine";
    ASSERT_TRUE(QDir().mkpath(mine));
    ASSERT_EQ(::chmod(QFile::encodeName(mine).constData(), 0700), 0);
    const QString link = mine + "/link";
    ASSERT_TRUE(QFile::link(home.file("scans"), link));
    for (const QString& path : {mine, link})
      ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), op.uid, op.gid), 0);
    home.Own();
    const QString dir = server.MakeFolder("own-link");
    const ProgramOutcome run = home.Run({"/FS:S", (row.listed ? "/dir:" : "/file:") + link + row.named,
                                         FtpLogin(server), "/dir:" + dir, "/fs:S"});
    const QString said = run.stdErr + run.log;
    EXPECT_EQ(run.status, 0) << said.toStdString();
    EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/b.txt")), text) << said.toStdString();
  }
}

// The index log of "/idx:" names files to send and remove, so it is read
// only from a trusted hand: the operator's own, root's, or an account's of
// a group the operator is in. A log of an account that shares no group
// with the operator is refused with its owner and mode and how to share a
// log, whatever an access-control list entry grants the operator, as is a
// log every account may write; nothing it names is sent or removed. A
// colleague's log in the stations' group is read.
TEST(SourceOpening, AnIndexLogIsReadOnlyFromATrustedHand) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  if (const QString why = OrdinaryOperatorUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const testing_support::TestAccounts& accounts = testing_support::TestAccounts::Get();
  const QString stranger = accounts.stranger().name;
  const QString operatorName = accounts.operatorAccount().name;
  enum class Hand { Stranger, Colleague };
  const struct {
    Operator who;
    const char* name;
    Hand owner;
    mode_t mode;
    QString acl;      // given with setfacl -m; empty: none
    QString refusal;  // in the run's message; empty: the log is read
  } cases[] = {
      {Operator::Root, "a stranger's log open to every account", Hand::Stranger, 0666, "",
       "may be written by every account (owner " + stranger + ", mode 0666)"},
      {Operator::Root, "a stranger's log shared with its group", Hand::Stranger, 0664, "",
       "belongs to " + stranger + " (mode 0664), who is in no group of yours"},
      {Operator::Root, "a stranger's log shared with a named account", Hand::Stranger, 0644, "u:daemon:rw",
       "belongs to " + stranger + " (mode 0664), who is in no group of yours"},
      {Operator::Ordinary, "a stranger's log open to every account", Hand::Stranger, 0666, "",
       "may be written by every account (owner " + stranger + ", mode 0666)"},
      {Operator::Ordinary, "a stranger's log, 0644", Hand::Stranger, 0644, "",
       "belongs to " + stranger + " (mode 0644), who is in no group of yours"},
      {Operator::Ordinary, "a stranger's log, 0600 with an entry for the operator", Hand::Stranger, 0600,
       "u:" + operatorName + ":r", "belongs to " + stranger + " (mode 0640), who is in no group of yours"},
      {Operator::Ordinary, "a colleague's log, 0664", Hand::Colleague, 0664, "", ""},
      {Operator::Ordinary, "a colleague's log, 0644", Hand::Colleague, 0644, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(OperatorName(c.who)) + ": " + c.name);
    const OperatorPlace place;
    OperatorHome home(AccountOf(c.who), place.path());
    ASSERT_TRUE(QDir().mkpath(home.file("private")));
    const QString doc = WriteFile(home.file("private/doc.tif"), "the operator's document");
    ASSERT_EQ(::chmod(QFile::encodeName(home.file("private")).constData(), 0700), 0);
    home.Own();
    // A log folder of the stations, sticky as /tmp is.
    const QString logs = place.file("log");
    ASSERT_TRUE(QDir().mkpath(logs));
    ASSERT_EQ(::chmod(QFile::encodeName(logs).constData(), 01777), 0);
    const QString index = WriteFile(logs + "/IndexLog.idx", ("\"Ann\",\"" + doc + "\",\"1\",\"B7\"\r\n").toUtf8());
    const testing_support::Account& owner = c.owner == Hand::Stranger ? accounts.stranger() : accounts.colleague();
    ASSERT_EQ(::chown(QFile::encodeName(index).constData(), owner.uid, owner.gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(index).constData(), c.mode), 0);
    if (!c.acl.isEmpty()) {
      ASSERT_EQ(QProcess::execute("setfacl", {"-m", c.acl, index}), 0);
    }
    const QString dir = server.MakeFolder("idx");
    const ProgramOutcome run = home.Run({"/FS:S", "/idx:" + index, "/remove",
                                         QStringLiteral("/FTP:%1:%2@%3:%4")
                                             .arg(server.user, server.password, server.host)
                                             .arg(server.port),
                                         "/dir:" + dir, "/fs:S"});
    const QString copy = server.Local(dir + "/doc.tif");
    const QString said = run.stdErr + run.log;
    if (!c.refusal.isEmpty()) {
      EXPECT_TRUE(run.stdErr.contains(index + " " + c.refusal)) << said.toStdString();
      EXPECT_TRUE(run.stdErr.contains("Share a log with the stations' group")) << said.toStdString();
      EXPECT_FALSE(QFile::exists(copy));
      EXPECT_EQ(testing_support::ReadAll(doc), "the operator's document");
      EXPECT_NE(run.status, 0);
    } else {
      EXPECT_EQ(run.status, 0) << said.toStdString();
      EXPECT_EQ(testing_support::ReadAll(copy), "the operator's document");
      EXPECT_FALSE(QFile::exists(doc)) << said.toStdString();
    }
  }
}

}  // namespace
