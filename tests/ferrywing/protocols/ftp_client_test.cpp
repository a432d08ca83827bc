// The FTP client against the test pure-ftpd, and against a scripted server
// for replies pure-ftpd does not give.

#include "ferrywing/protocols/ftp_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include "common/event_pump.h"
#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/hostile_ftp_server.h"
#include "tests/support/test_support.h"

namespace {

using ferrywing::fwFTPClient;
using ferrywing::LogKind;
using ferrywing::RecordingLog;
using ferrywing_test::PureFtpd;
using ferrywing_test::ScriptedFtpServer;

// The client with all it needs, and a record of what it raises. The pump and the log are declared
// before ftp because ftp is built on the pump and is then given the log; keep that order.
struct Client {
  explicit Client(const QString& host = {}, int port = 0, const QString& user = {}, const QString& password = {}) {
    ftp.InitSockets(log);
    ftp.HostName = host;
    ftp.portNumber = port;
    ftp.userName = user;
    ftp.password = password;
    // One entry for each listing raised, so listings.size() counts the events and split('|') gives
    // the names back. Names used in these tests must therefore hold no "|".
    ftp.OnEnumDir = [this](const QStringList& names) { listings.append(names.join(QStringLiteral("|"))); };
    ftp.OnChangeDirectory = [this](const QString& dir) { directories.append(dir); };
  }
  static Client For(const PureFtpd& server) { return Client(server.host, server.port, server.user, server.password); }
  // The two callbacks hold this object's address, so a moved client would go on filling the old
  // one's lists. Tests that pass a client around hold it by unique_ptr.
  Client(Client&&) = delete;

  common::EventPump pump;
  RecordingLog log;
  fwFTPClient ftp{pump};
  QStringList listings;
  QStringList directories;
};

// A failed log-in is only recorded here: ASSERT needs a function returning void, so the caller
// gets the client back in either case.
std::unique_ptr<Client> Connected(const PureFtpd& server) {
  auto c = std::make_unique<Client>(server.host, server.port, server.user, server.password);
  EXPECT_EQ(c->ftp.Connect(), 1) << c->ftp.strSocketError.toStdString();
  return c;
}

TEST(FtpClient, LogsInReadsTheRootAndListsDirectoriesWithBlanksWhole) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  const QString folder = server.MakeFolder(QStringLiteral("listing"));
  // Made straight on the server's disk, so that the listing is tested without relying on any
  // upload.
  QDir().mkpath(server.Local(folder + "/dir with blank"));
  QDir().mkpath(server.Local(folder + "/plain"));
  // Opening for writing creates the empty file. It must be missing from the names below, as only
  // folders are listed.
  QFile(server.Local(folder + "/a file.txt")).open(QIODevice::WriteOnly);

  auto c = Connected(server);
  EXPECT_EQ(c->ftp.rootDirectory, "/");
  EXPECT_EQ(c->ftp.currentDirectory, "/");
  // Connect itself asks for the directory and lists it, so one listing is there before any call to
  // ChangeDirectory.
  ASSERT_EQ(c->listings.size(), 1);
  EXPECT_TRUE(c->listings[0].split('|').contains("locked"));

  ASSERT_EQ(c->ftp.ChangeDirectory(folder), 1) << c->ftp.strSocketError.toStdString();
  EXPECT_EQ(c->ftp.currentDirectory, folder);
  EXPECT_EQ(c->directories, (QStringList{"/", folder}));
  ASSERT_EQ(c->listings.size(), 2);
  QStringList names = c->listings[1].split('|');
  // Sorted, so that the check does not hang on the order in which the server lists.
  names.sort();
  EXPECT_EQ(names, (QStringList{"dir with blank", "plain"}));

  EXPECT_EQ(c->ftp.QuitSession(), 1);
  EXPECT_EQ(c->ftp.CloseConnection(), 1);
  // QuitSession and CloseConnection each end with this line, so it must stand twice when both are
  // called.
  EXPECT_TRUE(c->log.Text().endsWith("Connection Closed.\r\nConnection Closed.\r\n"));
}

TEST(FtpClient, UploadsFilesByteForByteWithProgress) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  testing_support::TempFolder local;
  QByteArray big(5 * 1024 * 1024, Qt::Uninitialized);
  // The fixed seed gives the same bytes in every run. The size is a multiple of 4, so the fill
  // leaves no uninitialised byte behind.
  QRandomGenerator(29).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
  const struct {
    const char* name;
    // The length is given because the one byte is a NUL, at which a plain C string would end and
    // leave the array empty.
    QByteArray bytes;
  } cases[] = {{"empty.bin", QByteArray()}, {"one.bin", QByteArray("\x00", 1)}, {"five mb.bin", big}};

  const QString folder = server.MakeFolder(QStringLiteral("upload"));
  auto c = Connected(server);
  ASSERT_EQ(c->ftp.ChangeDirectory(folder), 1);
  for (const auto& file : cases) {
    SCOPED_TRACE(file.name);
    qint64 reported = 0;
    qint16 lastPercent = -1;
    // The second argument is what was sent since the last call, not the total, so the calls are
    // summed up and must reach the file's size. The callback refers to this turn's variables, so
    // each turn sets its own before uploading.
    c->ftp.OnTransferProgress = [&](qint16 percent, qint64 bytes) {
      reported += bytes;
      lastPercent = percent;
    };
    const QString path = local.Write(file.name, file.bytes);
    ASSERT_EQ(c->ftp.UploadFile(path, file.name), 1) << c->ftp.strSocketError.toStdString();
    EXPECT_EQ(testing_support::ReadAll(server.Local(folder + "/" + file.name)), file.bytes);
    EXPECT_EQ(reported, file.bytes.size());
    // An empty file has no bytes to take a percentage of; for it only the sum, 0, is checked.
    if (!file.bytes.isEmpty()) {
      EXPECT_EQ(lastPercent, 100);
    }
  }
  c->ftp.QuitSession();
  c->ftp.CloseConnection();
}

TEST(FtpClient, FailuresGiveTheStepAndTheServersReason) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  testing_support::TempFolder local;
  const QString file = local.Write("f.txt", "data");

  {
    // The error text is built as operation, dot, step, colon, then the reason. Here the reason is
    // the server's own reply text, which keeps its line end; the client's own messages below have
    // none.
    Client c(server.host, server.port, server.user, QStringLiteral("wrong") + server.password);
    EXPECT_EQ(c.ftp.Connect(), 0);
    EXPECT_TRUE(c.ftp.strSocketError.startsWith("Connect.PASS: ")) << c.ftp.strSocketError.toStdString();
    EXPECT_TRUE(c.ftp.strSocketError.endsWith("\r\n"));
    EXPECT_TRUE(c.log.Text().contains("530"));
  }
  {
    Client c(QString(), server.port, server.user, server.password);
    EXPECT_EQ(c.ftp.Connect(), 0);
    EXPECT_EQ(c.ftp.strSocketError, "Connect.Connect: No host name was given.");
  }
  {
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Once the listener is closed nobody answers there,
    // so the connection is refused at once instead of timing out.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    Client c(server.host, port, server.user, server.password);
    EXPECT_EQ(c.ftp.Connect(), 0);
    EXPECT_EQ(c.ftp.strSocketError, "Connect.Connect: Connection refused");
  }
  {
    // -E: the server takes no anonymous log-in.
    Client c(server.host, server.port, QString(), QString());
    EXPECT_EQ(c.ftp.Connect(), 0);
    // An empty user name is replaced in the public field itself, so it can be read after the
    // attempt. The step is left open below, as a server may turn the user away at USER or at PASS.
    EXPECT_EQ(c.ftp.userName, "anonymous");
    EXPECT_TRUE(c.ftp.strSocketError.startsWith("Connect.")) << c.ftp.strSocketError.toStdString();
  }
  {
    auto c = Connected(server);
    EXPECT_EQ(c->ftp.ChangeDirectory(QStringLiteral("/no such dir")), 0);
    // The place, then the server's own reason.
    EXPECT_TRUE(c->ftp.strSocketError.startsWith("ChangeDirectory.CWD: ")) << c->ftp.strSocketError.toStdString();
    // Trimming takes off the blank and the line end, so an error with no reason after the colon
    // would be just as long as the bare prefix and fail here.
    EXPECT_GT(c->ftp.strSocketError.trimmed().size(), QString("ChangeDirectory.CWD:").size());
  }
  {
    auto c = Connected(server);
    // This folder can be entered but not written to, which puts the failure at STOR and not at
    // CWD.
    ASSERT_EQ(c->ftp.ChangeDirectory(QStringLiteral("/locked")), 1);
    EXPECT_EQ(c->ftp.UploadFile(file, QStringLiteral("f.txt")), 0);
    EXPECT_TRUE(c->ftp.strSocketError.startsWith("UploadFile.STOR: ")) << c->ftp.strSocketError.toStdString();
    EXPECT_GT(c->ftp.strSocketError.trimmed().size(), QString("UploadFile.STOR:").size());
    EXPECT_FALSE(QFile::exists(server.Local("/locked/f.txt")));
  }
}

TEST(FtpClient, LineBreaksInTextsAreNeverSent) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  testing_support::TempFolder local;
  const QString file = local.Write("f.txt", "data");
  const QString unsafe = QStringLiteral("Not sent: the text holds a line break or a NUL character.");
  {
    // Sent as it stands, this name would reach the server as two commands, USER and SITE. The step
    // is refused before anything is written, so the log must not show the second one either.
    Client c(server.host, server.port, server.user + "\r\nSITE x", server.password);
    EXPECT_EQ(c.ftp.Connect(), 0);
    EXPECT_EQ(c.ftp.strSocketError, "Connect.USER: " + unsafe);
    EXPECT_FALSE(c.log.Text().contains("SITE"));
  }
  auto c = Connected(server);
  // A single line feed is enough to be refused; no carriage return is needed.
  EXPECT_EQ(c->ftp.ChangeDirectory(QStringLiteral("/x\nDELE y")), 0);
  EXPECT_EQ(c->ftp.strSocketError, "ChangeDirectory.CWD: " + unsafe);
  // A new session, so that the upload check does not depend on the state the refused CWD left
  // behind.
  c = Connected(server);
  EXPECT_EQ(c->ftp.UploadFile(file, QStringLiteral("a") + QChar(0) + "b"), 0);
  EXPECT_EQ(c->ftp.strSocketError, "UploadFile.STOR: " + unsafe);
}

TEST(FtpClient, TheLogHidesThePasswordAndColoursEachKind) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  auto c = Connected(server);
  EXPECT_TRUE(c->log.Text().contains("PASS ****\r\n"));
  // Looks through the whole log, not just the PASS line, so the password must not turn up in a
  // reply or a status text either.
  EXPECT_FALSE(c->log.Text().contains(server.password));
  // The server speaks first, so its greeting comes before any command in the log.
  EXPECT_EQ(c->log.entries.front().kind, LogKind::Reply);
  EXPECT_TRUE(c->log.entries.front().text.startsWith("220"));
  EXPECT_EQ(ferrywing::ColourOf(LogKind::Command), (ferrywing::LogColour{0, 0, 64}));
  EXPECT_EQ(ferrywing::ColourOf(LogKind::Reply), (ferrywing::LogColour{0, 64, 0}));
  EXPECT_EQ(ferrywing::ColourOf(LogKind::Status), (ferrywing::LogColour{255, 0, 0}));
}

TEST(FtpClient, DataPortsFollowOnAlsoAfterAReconnect) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  auto c = Connected(server);
  const qint32 first = c->ftp.dataPort();
  EXPECT_GE(first, 20000);
  EXPECT_LE(first, 40001);
  // The next port, or the first free one after it: a port another program
  // holds (other tests' connections among them) is passed over.
  const auto followsOn = [](qint32 port, qint32 before) { return port > before && port <= before + 100; };
  // Changing directory brings a listing, and with it a new data connection on another port, even
  // when the directory stays the same.
  ASSERT_EQ(c->ftp.ChangeDirectory(QStringLiteral("/")), 1);
  const qint32 second = c->ftp.dataPort();
  EXPECT_PRED2(followsOn, second, first);
  c->ftp.QuitSession();
  c->ftp.CloseConnection();
  // The same object connects again and must count on from the last port, not start over at the
  // first one.
  ASSERT_EQ(c->ftp.Connect(), 1);
  EXPECT_PRED2(followsOn, c->ftp.dataPort(), second);

  common::EventPump pump;
  fwFTPClient fresh(pump);
  // NextDataPort only counts here; nothing is connected. The loop stops once 65535 has been handed
  // out, and the bound of 70000, more than there are ports, ends it if that never happens. The
  // call after it must wrap to 20000, not to 0 or to a port below the range.
  for (int i = 0; i < 70000 && fresh.NextDataPort() != 65535; ++i) {
  }
  EXPECT_EQ(fresh.NextDataPort(), 20000);
}

// ---- the scripted server ----

std::unique_ptr<Client> ScriptedClient(ScriptedFtpServer& server) {
  auto c = std::make_unique<Client>(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ann"),
                                    QStringLiteral("secret"));
  // Kept short, so that a test whose server stays silent ends soon. Tests that must not end by a
  // time-out set a longer one.
  c->ftp.TimeOut = 1;
  return c;
}

TEST(FtpClientScripted, AReplySplitOverArrivalsIsTakenWhole) {
  ScriptedFtpServer server;
  // The first piece stops inside a line, right after "220-". The client may act only when the line
  // with "220" and a blank has come, and must then log the three pieces as one entry.
  server.greeting = {"220-first line\r\n220-", "second line\r\n", "220 ready\r\n"};
  server.onCommand = [](ScriptedFtpServer& s, const QString& command) {
    if (command == "PWD") {
      // The reply is cut inside the quoted path, so reading it too early would give "/home/" or no
      // directory at all.
      s.Reply("257 \"/home/");
      s.Reply("ann\" here\r\n");
      return;
    }
    s.Default(command);
  };
  auto c = ScriptedClient(server);
  ASSERT_EQ(c->ftp.Connect(), 1) << c->ftp.strSocketError.toStdString();
  EXPECT_EQ(c->ftp.rootDirectory, "/home/ann");
  EXPECT_EQ(c->log.entries.front().text, "220-first line\r\n220-second line\r\n220 ready\r\n");
  EXPECT_EQ(c->listings, QStringList{"pub"});
}

TEST(FtpClientScripted, A150And226InOnePieceEndAnUpload) {
  ScriptedFtpServer server;
  QByteArray received;
  server.onCommand = [&](ScriptedFtpServer& s, const QString& command) {
    if (!command.startsWith("STOR ")) return s.Default(command);
    // The data connection is opened before the replies go out, so the client has somewhere to send
    // the file when it reads the 150.
    QTcpSocket* data = s.OpenData();
    QObject::connect(data, &QTcpSocket::readyRead, [&received, data] { received += data->readAll(); });
    // Both replies come in one arrival. The client must take the 150 alone and keep the 226 for
    // the end of the transfer, or it would wait for a reply it has already read.
    s.Reply("150 go\r\n226 stored\r\n");
  };
  testing_support::TempFolder local;
  auto c = ScriptedClient(server);
  ASSERT_EQ(c->ftp.Connect(), 1);
  // With the 226 already in, the upload may return before the server's socket has read the file.
  // Both ends live on this thread's event loop, so the loop below runs events until the three
  // bytes are there, sleeping in between.
  EXPECT_EQ(c->ftp.UploadFile(local.Write("a.txt", "abc"), "a.txt"), 1) << c->ftp.strSocketError.toStdString();
  while (received.size() < 3) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(received, "abc");
}

// After the 226 the client asks the size the server holds: SIZE, else the
// size fact of MLST. Another size fails the upload; no answer leaves the
// upload done with the size unknown and the reason.
TEST(FtpClientScripted, AnUploadEndsWithTheSizeTheServerHolds) {
  const struct {
    const char* name;
    QByteArray size;  // the answers to SIZE and MLST
    // Left empty where the answer to SIZE settles the matter and MLST is not needed.
    QByteArray mlst;
    int result;
    qint64 stored;
    QString error;  // strSocketError on failure, else the start of the unknown size's reason
  } cases[] = {
      {"SIZE says it", "213 3\r\n", "", 1, 3, {}},
      {"MLST says it",
       "502 no\r\n",
       "250-Listing a.txt\r\n size=3;type=file;modify=20261215; a.txt\r\n250 End\r\n",
       1,
       3,
       {}},
      {"neither says it", "502 no\r\n", "500 what\r\n", 1, -1, "the server gave no size for it (SIZE: no"},
      // The server's free first line, which may quote anything, is no size.
      {"MLST's first line holds size=",
       "502 no\r\n",
       "250-Listing a.txt size=1000000;\r\n size=3;type=file; a.txt\r\n250 End\r\n",
       1,
       3,
       {}},
      {"MLST gives the absolute path", "502 no\r\n", "250-a\r\n type=file;size=3; /a.txt\r\n250 End\r\n", 1, 3, {}},
      // A facts line about something else says nothing of the file.
      {"MLST is about the folder", "502 no\r\n", "250-a\r\n type=cdir;size=3; /\r\n250 End\r\n", 1, -1,
       "the server gave no size for it (SIZE: no; MLST: its answer is about type=cdir, not a file)"},
      {"MLST is about another path", "502 no\r\n", "250-a\r\n type=file;size=3; /b.txt\r\n250 End\r\n", 1, -1,
       "the server gave no size for it (SIZE: no; MLST: its answer is about another path: /b.txt)"},
      {"MLST without a facts line", "502 no\r\n", "250-Listing x size=3;.bin\r\n250 End size=3;\r\n", 1, -1,
       "the server gave no size for it (SIZE: no; MLST: its answer held no whole number of bytes)"},
      {"SIZE is no whole number", "213 3.0\r\n", "250-x\r\n size=-3;type=file; a.txt\r\n250 End\r\n", 1, -1,
       "the server gave no size for it (SIZE: its answer held no whole number of bytes; MLST: its answer held no "
       "whole number of bytes)"},
      {"SIZE says less", "213 1\r\n", "", 0, -1, "UploadFile.SIZE: The server holds 1 of the file's 3 bytes."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFtpServer server;
    server.onCommand = [&c](ScriptedFtpServer& s, const QString& command) {
      if (command.startsWith("STOR ")) {
        // What arrives on this connection is not looked at: the size the server claims comes from
        // the table alone, whatever was sent.
        s.OpenData();
        return s.Reply("150 go\r\n226 stored\r\n");
      }
      if (command.startsWith("SIZE ")) return s.Reply(c.size);
      if (command.startsWith("MLST ")) return s.Reply(c.mlst);
      s.Default(command);
    };
    testing_support::TempFolder local;
    auto client = ScriptedClient(server);
    ASSERT_EQ(client->ftp.Connect(), 1);
    // The file has 3 bytes, so an answer of 3 confirms the upload and an answer of 1 fails it,
    // although the server has already said 226.
    EXPECT_EQ(client->ftp.UploadFile(local.Write("a.txt", "abc"), "a.txt"), c.result);
    if (c.result == 0) {
      EXPECT_EQ(client->ftp.strSocketError, c.error);
      continue;
    }
    EXPECT_EQ(client->ftp.sentSize(), 3);
    // An unknown size is -1, which keeps it apart from a stored size of 0.
    EXPECT_EQ(client->ftp.storedSize(), c.stored);
    // Compared by its start, because one case gives only the opening of the reason, up to "SIZE:
    // no".
    EXPECT_TRUE(client->ftp.storedSizeUnknown().startsWith(c.error)) << client->ftp.storedSizeUnknown().toStdString();
  }
}

TEST(FtpClientScripted, AListingIsRaisedOnlyWhenItsDataHasEnded) {
  ScriptedFtpServer server;
  server.onCommand = [](ScriptedFtpServer& s, const QString& command) {
    if (command != "LIST") return s.Default(command);
    QTcpSocket* data = s.OpenData();
    // The 226 overtakes the data. A client that raised the listing on this reply would raise it
    // empty; it has to wait until the data connection is closed as well.
    s.Reply("150 here\r\n226 done early\r\n");
    s.SendAndClose(data,
                   "drwxr-xr-x 2 0 0 4096 Dec 14 10:00 first dir\r\n"
                   "-rw-r--r-- 1 0 0 9 Dec 14 10:00 file.txt\r\n"
                   "12-14-26  10:00AM       <DIR>          Second  Dir\r\n"
                   "drwxr-xr-x 2 0 0 4096 Jan  1  2025 FIRST DIR\r\n"
                   "drwxr-xr-x 2 0 0 4096 Jan  1  2025 last");
  };
  auto c = ScriptedClient(server);
  ASSERT_EQ(c->ftp.Connect(), 1) << c->ftp.strSocketError.toStdString();
  ASSERT_EQ(c->listings.size(), 1);
  // The file is left out, the two blanks inside "Second  Dir" stay, "FIRST DIR" is dropped as a
  // repeat of "first dir" in other letter case, and "last" counts though no line end follows it.
  EXPECT_EQ(c->listings[0], "first dir|Second  Dir|last");
}

TEST(FtpClientScripted, ASilentServerTimesOut) {
  ScriptedFtpServer server;
  // The connection is accepted but no greeting is ever sent, so the wait for the first reply has
  // to run out.
  server.greeting = {};
  auto c = ScriptedClient(server);
  EXPECT_EQ(c->ftp.Connect(), 0);
  EXPECT_EQ(c->ftp.strSocketError, "Connect.Connect: Timed out");
}

TEST(FtpClientScripted, ADataConnectionFromAnotherAddressIsRefused) {
  ScriptedFtpServer server;
  bool strangerClosed = false;
  server.onCommand = [&](ScriptedFtpServer& s, const QString& command) {
    if (command != "LIST") return s.Default(command);
    s.Reply("150 here\r\n");
    QTcpSocket* stranger = s.OpenData(QHostAddress(QStringLiteral("127.0.0.2")));
    stranger->write("drwxr-xr-x 2 0 0 4096 Dec 14 10:00 planted\r\n");
    // Pushes the planted line out before the genuine connection is opened, so it is there first
    // and would be listed if the client took whoever connects first.
    stranger->waitForBytesWritten(1000);
    // The client closes it when its event loop sees it; the genuine one follows.
    s.SendAndClose(s.OpenData(), "drwxr-xr-x 2 0 0 4096 Dec 14 10:00 genuine\r\n");
    s.Reply("226 done\r\n");
    strangerClosed = true;
  };
  auto c = ScriptedClient(server);
  ASSERT_EQ(c->ftp.Connect(), 1) << c->ftp.strSocketError.toStdString();
  // Shows that the LIST script ran to its end; that the stranger was turned away is shown by the
  // listing below.
  EXPECT_TRUE(strangerClosed);
  EXPECT_EQ(c->listings, QStringList{"genuine"});
}

TEST(FtpClientScripted, AClientBusyInAWaitRefusesASecondOperation) {
  ScriptedFtpServer server;
  auto c = ScriptedClient(server);
  int nested = -1;
  QString nestedError;
  // This runs in the middle of Connect, which raises the directory before it has finished. The
  // error is copied at once because the outer operation goes on using the same field. The outer
  // Connect must still succeed, and the starting value of -1 would show that the callback was
  // never called.
  c->ftp.OnChangeDirectory = [&](const QString&) {
    nested = c->ftp.ChangeDirectory(QStringLiteral("/other"));
    nestedError = c->ftp.strSocketError;
  };
  ASSERT_EQ(c->ftp.Connect(), 1);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(nestedError, "Refused: the FTP client is still busy with an earlier operation.");
}

TEST(FtpClientScripted, AServerThatClosesFailsTheStepAtOnce) {
  ScriptedFtpServer server;
  server.onCommand = [](ScriptedFtpServer& s, const QString& command) {
    if (command.startsWith("PASS")) {
      s.Close();
      return;
    }
    s.Default(command);
  };
  auto c = ScriptedClient(server);
  // Far longer than the test should take: a client that sat out its wait instead of noticing the
  // close would stand out, and would report a time-out instead of the close.
  c->ftp.TimeOut = 600;
  EXPECT_EQ(c->ftp.Connect(), 0);
  EXPECT_EQ(c->ftp.strSocketError, "Connect.PASS: Connection closed by the server.");
}

// ---- servers that do not play fair ----

using ferrywing_test::HostileFtpServer;

// A reply's deadline is not put off by what trickles in: a greeting of
// continuation lines, one every 100 ms, fails at the wait's time, long before
// the server would have finished.
TEST(FtpClientHostile, ATricklingReplyFailsAtItsDeadline) {
  // Atomic because the server's script runs on a thread of its own while the test thread is inside
  // Connect.
  std::atomic<int> linesSent{0};
  std::atomic<bool> closedEarly{false};
  HostileFtpServer server([&](HostileFtpServer& s) {
    for (int k = 0; k < 200; ++k) {
      // Send fails once the client has closed the connection, which ends the script early. Left
      // alone, 200 lines at 100 ms each would take 20 seconds.
      if (!s.Send("220-still greeting\r\n")) {
        closedEarly = true;
        return;
      }
      ++linesSent;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  Client c(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ann"), QStringLiteral("secret"));
  c.ftp.TimeOut = 1;
  EXPECT_EQ(c.ftp.Connect(), 0);
  EXPECT_EQ(c.ftp.strSocketError, "Connect.Connect: Timed out");
  while (!server.done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Read only after the script is done, since it learns of the closed connection at a later Send,
  // some time after Connect has returned.
  EXPECT_TRUE(closedEarly);
  EXPECT_LT(linesSent, 200);
}

// Replies over their limits fail the step with a message, whether they come
// in pieces or whole.
TEST(FtpClientHostile, RepliesOverTheirLimitsFailTheStep) {
  struct Case {
    const char* name;
    QByteArray greeting;
    QString error;
  };
  // 8000 lines of 10 bytes make 80000, over the 65536 allowed for a reply. The single line has
  // 9004 bytes, over 8192, and must fail both without a line end, when more could still come, and
  // with one, when the reply could otherwise be taken.
  const std::vector<Case> cases = {
      {"continuation lines past 64 KiB", QByteArray("220-more\r\n").repeated(8000),
       "Connect.Connect: The server's reply is over 64 KiB."},
      {"a line past 8 KiB without its end", "220 " + QByteArray(9000, 'x'),
       "Connect.Connect: A line of the server's reply is over 8 KiB."},
      {"a whole reply with a line past 8 KiB", "220 " + QByteArray(9000, 'x') + "\r\n",
       "Connect.Connect: A line of the server's reply is over 8 KiB."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostileFtpServer server([&c](HostileFtpServer& s) {
      s.Send(c.greeting);
      // Keeps the connection open, so that the step fails by the limit and not because the server
      // closed.
      s.ReadCommand();  // until the client closes
    });
    Client client(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ann"), QStringLiteral("secret"));
    client.ftp.TimeOut = 30;
    EXPECT_EQ(client.ftp.Connect(), 0);
    EXPECT_EQ(client.ftp.strSocketError, c.error);
  }
}

// A listing of 100,000 entries (4.4 MB) is taken in time proportional to its
// size: every folder once, letter case aside, in listing order.
TEST(FtpClientHostile, AHugeListingIsTakenWhole) {
  QByteArray listing;
  for (int k = 0; k < 100000; ++k) {
    // Odd numbers are files and even ones folders, so 50000 folders remain, from Dir0 to Dir99998.
    // Checking each against all earlier names would take about 1.25 billion comparisons.
    listing += k % 2 ? "-rw-r--r-- 1 0 0 9 Dec 14 10:00 file" : "drwxr-xr-x 2 0 0 4096 Dec 14 10:00 Dir";
    listing += QByteArray::number(k) + "\r\n";
  }
  // Differs from the very first folder only in letter case, so it must not be added, however far
  // apart the two are.
  listing += "drwxr-xr-x 2 0 0 4096 Dec 14 10:00 DIR0\r\n";
  HostileFtpServer server([&listing](HostileFtpServer& s) {
    if (!s.LogInUntilList()) return;
    const int data = s.OpenData();
    // Goes to the data connection; without the second argument Send writes to the control
    // connection. Closing the descriptor afterwards is what ends the listing for the client.
    s.Send(listing, data);
    ::close(data);
    s.Send("226 done\r\n");
    s.ReadCommand();
  });
  Client c(QStringLiteral("127.0.0.1"), server.port(), QStringLiteral("ann"), QStringLiteral("secret"));
  c.ftp.TimeOut = 30;
  ASSERT_EQ(c.ftp.Connect(), 1) << c.ftp.strSocketError.toStdString();
  ASSERT_EQ(c.listings.size(), 1);
  const QStringList names = c.listings[0].split('|');
  EXPECT_EQ(names.size(), 50000);
  EXPECT_EQ(names.first(), "Dir0");
  EXPECT_EQ(names.last(), "Dir99998");
}

}  // namespace
