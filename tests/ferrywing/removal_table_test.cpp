// "/remove" runs of the program against the test servers (pure-ftpd, Apache,
// the SMTP sink) and a scripted WebDAV server: a source is gone only when
// the server holds its exact bytes, every file kept has its line or its
// error, and the exit status says whether everything went.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <iostream>
#include <map>
#include <memory>

#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/hostile_ftp_server.h"
#include "tests/ferrywing/operator_runs.h"
#include "tests/ferrywing/run_fixture.h"
#include "tests/ferrywing/server_relays.h"
#include "tests/ferrywing/webdav_servers.h"

namespace {

using namespace ferrywing_test;

// What a finished run leaves to check. A status of -1 stands for a run that did not end normally,
// so a crash is never mistaken for an exit code of 0.
struct Outcome {
  int status = -1;
  QString stdErr;
  QString log;
};

// The program as a hidden run from a terminal without a display, with the
// settings below `config`. The events of this process run meanwhile, so a
// scripted server here answers.
Outcome RunProgram(const QStringList& args, const QString& config, const QString& log) {
  // Starts from this process's environment so that paths and libraries are found, then takes out
  // what could change the run: a display, or a password given by variable instead of by argument.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("FERRYWING_PASSWORD");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_CONFIG_HOME", config);
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(FERRYWING_EXE, args);
  // The scripted servers live in this thread and answer only while its events are processed. One
  // long waitForFinished() would leave the program waiting for an answer and the test waiting for
  // the program, so the loop alternates short turns of both.
  while (process.state() != QProcess::NotRunning) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    process.waitForFinished(20);
  }
  Outcome outcome;
  // exitCode() has a meaning only after a normal exit, so a crash is turned into -1 here.
  outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  outcome.stdErr = QString::fromUtf8(process.readAllStandardError());
  outcome.log = QString::fromUtf8(testing_support::ReadAll(log));
  return outcome;
}

// One source file and where its bytes should be when it goes.
struct Source {
  QString path;
  QByteArray bytes;
  QStringList copies;  // local paths of the server's copies
};

// The expectations of one run. A row is all or nothing: with ok set, each source must be gone and
// the status 0; otherwise each source must still be there and the status not 0.
struct Row {
  const char* name;
  // A function and not a finished list, because the log's name, the server ports and the sources
  // are known only when the row runs. It also fills in the sources' copies.
  std::function<QStringList(const QString& log)> args;  // without "/log:"
  bool ok;                                              // exit status 0, every source gone
  // May be empty, and then no text is looked for. A text need only appear in one of the two
  // places, since some errors come before the log is opened.
  QString error;                                        // in standard error or the log
  // True asks for a Deleted or Kept line for each source. False asks that the log holds no Deleted
  // line at all, for runs that stop before they get to it.
  bool removalLines;                                    // the run reached its removal
};

// The table is first built and then run by the loop at the end. The rows' functions hold
// references to the servers, the sources and the counter declared here, so these must outlive the
// loop, and a row may rely only on what its own setUp prepared.
TEST(RemovalTable, ASourceGoesOnlyWhenTheServerHoldsItsBytes) {
  PureFtpd ftp;
  REQUIRE_PURE_FTPD(ftp);
  TestApache dav;
  REQUIRE_APACHE(dav);
  mail_test::TestSmtp sink;
  ASSERT_SMTP_RUNNING(sink);
  testing_support::TempFolder config;
  QVariantMap settings = SinkSettings(sink);
  settings.insert("Mail/DraftsFolder", config.file("drafts"));
  UseSettings(config.path(), settings);
  // The two logins differ in form: the FTP one gets its port as a part of its own, while
  // HostName() of the WebDAV server already includes it.
  const QString ftpLogin = QStringLiteral("/FTP:%1:%2@%3:%4").arg(ftp.user, ftp.password, ftp.host).arg(ftp.port);
  const QString davLogin = QStringLiteral("/WEBDAV:%1:%2@%3").arg(dav.user, dav.password, dav.HostName(false));

  // The early server: each request is answered as soon as its head is in,
  // a PUT with 201 whatever of its body has come.
  ScriptedHttpServer early;
  // The count starts at 0 for a connection not seen before, as operator[] inserts a zero. Each
  // connection needs its own, since a run may open more than one.
  std::map<const ScriptedHttpServer::Connection*, qsizetype> answered;  // on each connection
  early.onData = [&answered](ScriptedHttpServer::Connection& c) {
    // Counts blank lines as request heads. That works because the large file sent to this server
    // is a single letter repeated, so its body holds no blank line that could be taken for another
    // head.
    while (c.received.count("\r\n\r\n") > answered[&c]) {
      ++answered[&c];
      ScriptedHttpServer::Send(c, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
    }
  };

  testing_support::TempFolder local;
  // One counter numbers the source folders, project files, held files and logs, so no two rows
  // share a path in the temporary folder.
  int serial = 0;
  // Sources of a row, each with its own bytes.
  const auto make = [&](const QString& name, qint64 size = 0) {
    const QString path = local.file(QString::number(++serial) + "/" + name);
    QDir().mkpath(QFileInfo(path).path());
    QByteArray bytes = size > 0 ? QByteArray(size, char('a' + serial % 26)) : ("source " + path).toUtf8();
    local.Write(QString::number(serial) + "/" + name, bytes);
    return Source{path, bytes, {}};
  };

  std::vector<Source> sources;
  // Replaces the list instead of adding to it, so that sources of an earlier row are not checked
  // again against a later row's expectations.
  const auto sourcesOf = [&](std::initializer_list<Source> list) { sources.assign(list); };

  // Each row fills `sources` and gives its arguments.
  QString mailTo;
  // setUp runs before args, because the arguments name the sources and ports it creates. The check
  // is optional and runs after the common ones.
  struct Case {
    Row row;
    std::function<void()> setUp;
    std::function<void(const Outcome&)> check = {};  // what else the row asks of the run
  };
  std::vector<Case> cases;

  cases.push_back({{"a good run: FTP, WebDAV and mail",
                    [&](const QString& log) {
                      const QString ftpDir = ftp.MakeFolder("table-good");
                      const QString davDir = dav.MakeFolder("dav");
                      // A non-empty recipient tells the loop to look for the delivered mail as
                      // well. Setting it here, while the arguments are built, ties the check to
                      // this row.
                      mailTo = Recipient();
                      // The sources go to both servers, so each gets two copies. Both must be
                      // whole for the row to pass, not only one of them.
                      for (Source& s : sources) {
                        s.copies << ftp.Local(ftpDir + "/" + QFileInfo(s.path).fileName())
                                 << dav.Local(davDir + QFileInfo(s.path).fileName());
                      }
                      // The set S is defined first with its files, then named again after each
                      // destination: the FTP folder, the WebDAV folder and the mail. A source may
                      // go only after all three have it.
                      return QStringList{"/FS:S",
                                         "/file:" + sources[0].path,
                                         "/file:" + sources[1].path,
                                         ftpLogin,
                                         "/dir:" + ftpDir,
                                         "/fs:S",
                                         davLogin,
                                         "/dir:" + davDir,
                                         "/fs:S",
                                         "/EMAIL:",
                                         "/fs:S," + mailTo + ",Table,Body",
                                         "/log:" + log};
                    },
                    true,
                    {},
                    true},
                   [&] {
                     sourcesOf({make("a.pdf"), make("b.pdf")});
                   }});
  cases.push_back({{"arguments past the 30th",
                    [&](const QString& log) {
                      const QString dir = ftp.MakeFolder("table-m30");
                      // The switches that matter come first on purpose. Five arguments stand
                      // before the files, so the 30th is the 25th file and the login lies beyond
                      // it. A program that silently dropped the rest would still know that it is
                      // to remove, and would see 25 of the 30 files.
                      QStringList args{"/remove", "/run", "/hide", "/log:" + log, "/FS:S"};
                      for (const Source& s : sources) args << "/file:" + s.path;
                      return args + QStringList{ftpLogin, "/dir:" + dir, "/fs:S"};
                    },
                    false, "Too many arguments", false},
                   [&] {
                     sources.clear();
                     for (int k = 1; k <= 30; ++k) sources.push_back(make(QStringLiteral("f%1.pdf").arg(k)));
                   }});
  // The file set is named right after the login, before a folder is given. The run must stop while
  // reading its arguments, so nothing is sent and no source is touched.
  cases.push_back({{"a /fs: with no folder before it",
                    [&](const QString& log) {
                      return QStringList{"/FS:S", "/file:" + sources[0].path, ftpLogin, "/fs:S", "/log:" + log};
                    },
                    false, "Error Reading Command Line:5:", false},
                   [&] { sourcesOf({make("a.pdf")}); }});
  // Writes a project file and returns its path for use as an argument. It holds the log, one file
  // set with the first source and, if a folder is given, the beginning of an FTP transfer. The
  // caller adds the tail, so it decides where the file breaks off.
  const auto project = [&](const QString& log, const QString& dir, const QStringList& tail) {
    QStringList lines{log, "True", "False", "<1:S>", "False", "False", "", "False", ""};
    lines << "<file>" + sources[0].path + "</file>"
          << "</1:S>";
    // With an empty folder the transfer is left out altogether, which gives a file that is
    // complete but sends nothing.
    if (!dir.isEmpty()) {
      lines << "<2:FTPTransfer1>" << ftp.host << ftp.user << ftp.password << QString::number(ftp.port) << "<dir>" << dir
            << "<fs>"
            << "S"
            << "</fs>"
            << "</dir>";
    }
    return local.Write(QString::number(++serial) + ".fwf", (lines + tail).join("\r\n").toUtf8());
  };
  // The tail is the start of a closing tag, "</2:FTP". The transfer's data are all there, but an
  // incomplete component must fail the load as a whole and not be run with what was read so far.
  cases.push_back(
      {{"a project file cut off in its last component",
        [&](const QString& log) { return QStringList{project(log, ftp.MakeFolder("table-cut"), {"</2:FTP"})}; }, false,
        "File Load Error: Invalid file format: the component FTPTransfer1 is not complete.", false},
       [&] { sourcesOf({make("a.pdf")}); }});
  // This file loads, so the run does reach its removal. The source must stay because no transfer
  // took it, and its line has to give that as the reason.
  cases.push_back({{"a project file cut off after its file set",
                    [&](const QString& log) { return QStringList{project(log, QString(), {})}; }, false,
                    "no transfer of this run sent it", true},
                   [&] { sourcesOf({make("a.pdf")}); }});
  // Two files of one name for one remote folder: sent by two transfers, or
  // by one that names the folder two ways.
  const auto clash = [&](const QString& prefix, bool twoTransfers, const QString& secondLogin = QString()) {
    // The prefix, the flag and the login are captured by value because the returned function runs
    // long after clash() has returned. The rest are locals of the test and still exist then.
    return [&, prefix, twoTransfers, secondLogin](const QString& log) {
      const QString dir = ftp.MakeFolder(prefix);
      // Only the first source gets a copy to check: the file on the server must be the first one,
      // whole, and not the second written over it. The second has no place on the server, and both
      // are kept.
      sources[0].copies << ftp.Local(dir + "/report.txt");
      // The one-transfer form goes down into the folder, up again and back: for /d it gives
      // /d/../d. The texts differ although the folder is the same, so comparing the names as given
      // would miss the clash.
      const QStringList second = twoTransfers
                                     ? QStringList{secondLogin.isEmpty() ? ftpLogin : secondLogin, "/dir:" + dir}
                                     : QStringList{"/dir:" + dir + "/.." + dir};
      return QStringList{
                 "/FS:A", "/file:" + sources[0].path, "/FS:B", "/file:" + sources[1].path, ftpLogin, "/dir:" + dir,
                 "/fs:A"} +
             second + QStringList{"/fs:B", "/log:" + log};
    };
  };
  // Both sources are called report.txt but lie in different numbered folders, so their contents
  // differ and an overwritten copy can be told from the first.
  const auto twoReports = [&] { sourcesOf({make("report.txt"), make("report.txt")}); };
  cases.push_back({{"two transfers to one server and folder", clash("table-c2", true), false,
                    "two files of this run were to go to ", true},
                   twoReports});
  cases.push_back(
      {{"one folder named two ways", clash("table-c3", false), false, "two files of this run were to go to ", true},
       twoReports});
  // One server under two names, and one anonymous folder under two users.
  cases.push_back(
      {{"one FTP folder as 127.0.0.1 and as localhost",
        clash("table-c4", true, QStringLiteral("/FTP:%1:%2@localhost:%3").arg(ftp.user, ftp.password).arg(ftp.port)),
        false, "two files of this run were to go to ", true},
       twoReports});
  // The folder asks for no sign-on, so the two users reach the very same place. A comparison that
  // counts the user as part of the destination would take them for two.
  cases.push_back({{"one anonymous WebDAV folder as two users",
                    [&](const QString& log) {
                      const QString dir = dav.MakeFolder("dav");
                      sources[0].copies << dav.Local(dir + "report.txt");
                      const QString host = dav.HostName(false);
                      return QStringList{"/FS:A",
                                         "/file:" + sources[0].path,
                                         "/FS:B",
                                         "/file:" + sources[1].path,
                                         "/WEBDAV:ann:a@" + host,
                                         "/dir:" + dir,
                                         "/fs:A",
                                         "/WEBDAV:bob:b@" + host,
                                         "/dir:" + dir,
                                         "/fs:B",
                                         "/log:" + log};
                    },
                    false, "two files of this run were to go to ", true},
                   twoReports});
  // A folder the operator linked in its own home, where no other account
  // may change a folder on the path: the file goes the way it was sent by,
  // the link followed as the send followed it.
  QTemporaryDir home(QDir::homePath() + "/.qm-link-XXXXXX");
  cases.push_back({{"a file named through a link to a folder of the operator's own",
                    [&](const QString& log) {
                      // The copy is looked for under the file's own name; the link is only a part
                      // of the local path and plays no role on the server.
                      const QString dir = ftp.MakeFolder("table-link");
                      sources[0].copies << ftp.Local(dir + "/linked.pdf");
                      return QStringList{"/FS:S", "/file:" + sources[0].path, ftpLogin, "/dir:" + dir, "/fs:S",
                                         "/log:" + log};
                    },
                    true,
                    {},
                    true},
                   [&] {
                     // Makes a folder "real", a link "via" to it and the source inside, named
                     // through the link. The source is written by hand because make() writes only
                     // below the temporary folder. A failed ASSERT leaves just this lambda, and
                     // the loop goes on.
                     ASSERT_TRUE(home.isValid());
                     ASSERT_TRUE(QDir().mkpath(home.filePath("real")));
                     ASSERT_TRUE(QFile::link(home.filePath("real"), home.filePath("via")));
                     Source s{home.filePath("via/linked.pdf"), "linked source", {}};
                     QFile file(s.path);
                     ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                     file.write(s.bytes);
                     file.close();
                     sourcesOf({s});
                   }});
  // The same answers, each only once its request's body is in: whatever
  // the machine's load, the whole file has left when the 201 comes, and
  // the server still shows no length.
  ScriptedHttpServer afterBody;
  // AnswerRequests gives the same 201 to the later HEAD and PROPFIND too. Neither answer tells a
  // length, so the sources stay although the PUTs succeeded.
  afterBody.onData = [](ScriptedHttpServer::Connection& c) {
    AnswerRequests(c, [](const QByteArray&) -> QByteArray { return "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"; });
  };
  cases.push_back({{"a WebDAV server that answers 201 after small bodies and gives no length",
                    [&](const QString& log) {
                      return QStringList{"/FS:S",
                                         "/file:" + sources[0].path,
                                         "/file:" + sources[1].path,
                                         "/WEBDAV:u:p@" + afterBody.HostName(),
                                         "/dir:/in/",
                                         "/fs:S",
                                         "/log:" + log};
                    },
                    false, "it may not have arrived whole: ", true},
                   [&] {
                     // The sizes are 1024 and 102400 bytes, small enough to be sent without the
                     // server having to read along, which is when a 201 alone proves least.
                     sourcesOf({make("one.bin", 1024), make("hundred.bin", 100 * 1024)});
                   }});
  // It keeps the first 64 KiB, says 226, reads the rest into nothing, and
  // tells the truth when asked.
  std::unique_ptr<HostileFtpServer> shortFtp;
  // The server is created in setUp and asked for its port in the arguments, which depends on the
  // loop calling them in that order.
  cases.push_back({{"an FTP server that ends the file after 64 KiB",
                    [&](const QString& log) {
                      return QStringList{"/FS:S",
                                         "/file:" + sources[0].path,
                                         QStringLiteral("/FTP:ann:pw@127.0.0.1:%1").arg(shortFtp->port()),
                                         "/dir:/in",
                                         "/fs:S",
                                         "/log:" + log};
                    },
                    false, "UploadFile.SIZE: The server holds 65536 of the file's 1048576 bytes.", true},
                   [&] {
                     // The file has 1048576 bytes, the number the expected text gives next to the
                     // 65536 that the server kept.
                     sourcesOf({make("mega.bin", 1024 * 1024)});
                     shortFtp = std::make_unique<HostileFtpServer>([](HostileFtpServer& s) {
                       // A false result means that the program ended or broke off before its
                       // upload. The script then stops, and the row fails on its missing text.
                       if (!s.ServeUntil("STOR")) return;
                       s.Send("150 go ahead\r\n");
                       const int data = s.OpenData();
                       // Takes the size actually received, so the later answer to SIZE is true to
                       // what the server holds.
                       const qint64 kept = HostileFtpServer::Receive(data, 64 * 1024).size();
                       s.Send("226 transfer complete\r\n");
                       // The limit of 2^40 bytes is beyond any file here, so this reads until the
                       // program closes the data connection. Without it the program could get
                       // stuck on a full buffer or see a broken connection, which is a different
                       // failure from the one this row is for.
                       HostileFtpServer::Receive(data, qint64(1) << 40);  // the rest goes nowhere
                       ::close(data);
                       // An empty command means that the connection has ended, so the loop stops
                       // even if no QUIT came.
                       for (QString command = s.ReadCommand(); !command.isEmpty(); command = s.ReadCommand()) {
                         if (command.startsWith("SIZE")) s.Send("213 " + QByteArray::number(kept) + "\r\n");
                         if (command.startsWith("QUIT")) s.Send("221 bye\r\n");
                       }
                     });
                   }});
  // No SIZE; MLST's free first line quotes the path, which holds
  // "size=1000000;", while the facts line tells the truth.
  std::unique_ptr<HostileFtpServer> mlstFtp;
  cases.push_back({{"an FTP server whose MLST first line holds size= in the path",
                    [&](const QString& log) {
                      return QStringList{"/FS:S",
                                         "/file:" + sources[0].path,
                                         QStringLiteral("/FTP:ann:pw@127.0.0.1:%1").arg(mlstFtp->port()),
                                         "/dir:/in",
                                         "/fs:S",
                                         "/log:" + log};
                    },
                    false, "UploadFile.MLST: The server holds 65536 of the file's 1000000 bytes.", true},
                   [&] {
                     // The name itself holds "size=1000000;", exactly the file's true size. A
                     // search for size= over the whole answer would find this first and delete the
                     // source.
                     sourcesOf({make("x size=1000000;.bin", 1000000)});
                     mlstFtp = std::make_unique<HostileFtpServer>([](HostileFtpServer& s) {
                       if (!s.ServeUntil("STOR")) return;
                       // Drops "STOR " with its space, five characters, and leaves the path as the
                       // program sent it, so that the MLST answer quotes the same one.
                       const QString name = s.lastCommand.mid(5);
                       s.Send("150 go ahead\r\n");
                       const int data = s.OpenData();
                       const qint64 kept = HostileFtpServer::Receive(data, 64 * 1024).size();
                       s.Send("226 transfer complete\r\n");
                       HostileFtpServer::Receive(data, qint64(1) << 40);
                       ::close(data);
                       for (QString command = s.ReadCommand(); !command.isEmpty(); command = s.ReadCommand()) {
                         // Refusing SIZE makes the program fall back on MLST, the answer this row
                         // is about.
                         if (command.startsWith("SIZE")) s.Send("502 SIZE not implemented\r\n");
                         if (command.startsWith("MLST")) {
                           // In a 250 answer of several lines the first is free text and the facts
                           // stand on the line that begins with a space. Both lines carry the
                           // name, but only the facts line gives 65536.
                           s.Send("250-Listing " + name.toUtf8() + "\r\n size=" + QByteArray::number(kept) +
                                  ";type=file; " + name.toUtf8() + "\r\n250 End\r\n");
                         }
                         if (command.startsWith("QUIT")) s.Send("221 bye\r\n");
                       }
                     });
                   }});
  // With /nosend the mail ends as a draft and nothing leaves the machine. That counts as the
  // transfer having run, so the removal is reached, but not as a delivery of the source.
  cases.push_back(
      {{"a mail only put into a draft",
        [&](const QString& log) {
          return QStringList{
              "/FS:S",      "/file:" + sources[0].path, "/EMAIL:", "/nosend", "/fs:S," + Recipient() + ",Draft,Body",
              "/log:" + log};
        },
        false, "it went only into a draft message", true},
       [&] { sourcesOf({make("a.pdf")}); }});
  // The transfer is well formed but names the set Other, which nobody defined. Nothing is sent,
  // the run goes on to its removal, and S must be kept.
  cases.push_back(
      {{"a transfer naming a file set that does not exist",
        [&](const QString& log) {
          return QStringList{"/FS:S",     "/file:" + sources[0].path,
                             ftpLogin,    "/dir:" + ftp.MakeFolder("table-fs"),
                             "/fs:Other", "/log:" + log};
        },
        false, "5: Invalid procedure call or argument (GetTransferSets.FTPTransfer1: no file set is named Other)",
        true},
       [&] { sourcesOf({make("a.pdf")}); }});
  // Another account's log, open to all, as in a shared sticky folder.
  QString othersLog;
  cases.push_back({{"a log that belongs to another account",
                    [&](const QString& log) {
                      othersLog = log;
                      // Puts a file with known content where the log is to go, before the program
                      // starts. The check below compares it byte for byte, so a single line added
                      // to it would fail the row.
                      local.Write(QFileInfo(log).fileName(), "another account's\n");
                      // Gives the file to the uid and gid 65534. Changing the owner takes root, so
                      // the test must run as root for this row.
                      EXPECT_EQ(::chown(QFile::encodeName(log).constData(), 65534, 65534), 0);
                      // The flags are Qt's, one hex digit each for owner, user, group and other: 6
                      // is read and write. Opening the log would therefore succeed, and the
                      // refusal can only come from whose file it is.
                      QFile::setPermissions(log, QFileDevice::Permissions(0x6666));
                      return QStringList{"/FS:S",  "/file:" + sources[0].path,
                                         ftpLogin, "/dir:" + ftp.MakeFolder("table-log"),
                                         "/fs:S",  "/log:" + log};
                    },
                    false, "belongs to another account", false},
                   [&] { sourcesOf({make("a.pdf")}); },
                   [&](const Outcome& out) { EXPECT_EQ(out.log, "another account's\n"); }});
  // At 20 MiB the file is still under way when the 201 arrives. The early status must not pass for
  // a delivery, so the source stays.
  cases.push_back(
      {{"a WebDAV server that answers before the body",
        [&](const QString& log) {
          return QStringList{
              "/FS:S",      "/file:" + sources[0].path, "/WEBDAV:u:p@" + early.HostName(), "/dir:/in/", "/fs:S",
              "/log:" + log};
        },
        false, "the server answered before the file was sent", true},
       [&] { sourcesOf({make("big.bin", 20 * 1024 * 1024)}); }});

  // Servers whose answer about the size is not plainly about the file sent:
  // it holds 65,536 of the 1,000,000 bytes, and each gives the sent size
  // somewhere. The source is kept, with the doubt under its line.
  QByteArray liarHead;
  QByteArray liarPropfind;
  ScriptedHttpServer liarDav;
  // The handler reads the two answers when a request comes, not when it is set up. One server can
  // so serve all these rows, each putting its own answers in place first.
  liarDav.onData = [&](ScriptedHttpServer::Connection& c) {
    AnswerRequests(c, [&](const QByteArray& method) -> QByteArray {
      if (method == "HEAD") return liarHead;
      if (method == "PROPFIND") return liarPropfind;
      return "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
    });
  };
  const QByteArray headRefused = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
  const QString bigName = "big.bin";
  // Adds a row for one pair of answers. These are copied into the setUp function, as the arguments
  // are gone by the time it runs. The indentation at the start of the expected text is part of the
  // match: the doubt has to stand on a line of its own below the file's.
  const auto liarDavRow = [&](const char* name, const QByteArray& head, const QByteArray& propfind,
                              const QString& doubt) {
    cases.push_back({{name,
                      [&](const QString& log) {
                        return QStringList{"/FS:S",    "/file:" + sources[0].path, "/WEBDAV:u:p@" + liarDav.HostName(),
                                           "/dir:/in/", "/fs:S",                   "/log:" + log};
                      },
                      false, "      It may not have arrived whole: the server gave no length for it that can be "
                             "trusted: " + doubt,
                      true},
                     [&, head, propfind] {
                       sourcesOf({make(bigName, 1000000)});
                       liarHead = head;
                       liarPropfind = propfind;
                     }});
  };
  using namespace multistatus;
  const QByteArray bigHref = "/in/big.bin";
  // The first of the two lengths is the right one, 1000000. Taking the first would delete the
  // source and taking the last would report a short file, so neither may be believed. PROPFIND is
  // not asked here, so its answer stays empty.
  liarDavRow("a WebDAV server whose HEAD gives two lengths",
             "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nContent-Length: 65536\r\n\r\n", QByteArray(),
             "its HEAD answer gave two different lengths, 1000000 and 65536");
  // Here the contradiction lies within a single propstat, and again the value that fits comes
  // first.
  liarDavRow("a WebDAV server whose PROPFIND gives the length twice", headRefused,
             Answer(Response(bigHref, Propstat(Length("1000000") + Length("65536")))),
             "HEAD answered 405, and its PROPFIND answer gave more than one length for /in/big.bin");
  // The status belongs to the propstat, not to the whole answer. The file has a propstat with 200,
  // but that one holds only an etag; the fitting length stands under 404 and so is no statement
  // about the file.
  liarDavRow("a WebDAV server whose PROPFIND gives the length in a 404 propstat", headRefused,
             Answer(Response(bigHref, Propstat("<D:getetag>x</D:getetag>") +
                                          Propstat(Length("1000000"), "HTTP/1.1 404 Not Found"))),
             "HEAD answered 405, and its PROPFIND answer gave a length for /in/big.bin only under another status than "
             "200 (\"HTTP/1.1 404 Not Found\")");
  // The folder's response comes first and carries the fitting length, while the file's own
  // response has none. A search for the first length in the document would be wrong here.
  liarDavRow("a WebDAV server whose PROPFIND gives the folder's length", headRefused,
             Answer(Response("/in/", Propstat(Length("1000000"))) + Response(bigHref, Propstat(QByteArray()))),
             "HEAD answered 405, and its PROPFIND answer gave no length for /in/big.bin");
  // Servers that keep the first `keep` bytes of each PUT (every byte when
  // negative) in the file `held`, give no length on HEAD and answer PROPFIND
  // with the whole length sent, under the row's href. The source goes only
  // when that href names the file sent exactly, in whatever spelling.
  struct Keeper {
    explicit Keeper(const QHostAddress& address) : server(address) {}
    ScriptedHttpServer server;
    // Set by each row to 100 or to -1. With 100 the server holds a small part of a 200000-byte
    // file while still claiming the full length, so deleting on its word would lose the rest.
    qsizetype keep = -1;
    QByteArray href;
    QString held;
    qsizetype sent = 0;  // the length of the last PUT's body
  };
  // The keeper lives on the heap because its handler holds a raw pointer to it. The unique_ptr may
  // be handed on, but the object itself must not move.
  const auto makeKeeper = [](const QHostAddress& address) {
    auto keeper = std::make_unique<Keeper>(address);
    keeper->server.onData = [k = keeper.get()](ScriptedHttpServer::Connection& c) {
      AnswerWholeRequests(c, [k](const HttpRequest& request) -> QByteArray {
        if (request.method == "PUT") {
          QFile held(k->held);
          // An error in opening or writing the held file becomes a 500, so trouble on the test's
          // own side shows up as a failed PUT and not as a wrong size.
          if (!held.open(QIODevice::WriteOnly) ||
              held.write(k->keep < 0 ? request.body : request.body.left(k->keep)) < 0) {
            return "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n";
          }
          // Takes the full length of the body, even when only its first bytes were written above.
          // PROPFIND repeats this number, so the href is the only thing that can give the answer
          // away.
          k->sent = request.body.size();
          return "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n";
        }
        // A 200 without a length is no refusal, yet it tells nothing. It makes the program go on
        // to PROPFIND, and the expected texts begin with "HEAD answered 200" accordingly.
        if (request.method == "HEAD") return "HTTP/1.1 200 OK\r\n\r\n";
        if (request.method == "PROPFIND") {
          return Answer(Response(k->href, Propstat(Length(QByteArray::number(k->sent)))));
        }
        return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
      });
    };
    return keeper;
  };
  const std::unique_ptr<Keeper> keeper = makeKeeper(QHostAddress(QHostAddress::LocalHost));
  const std::unique_ptr<Keeper> keeperOnIpv6 = makeKeeper(QHostAddress(QHostAddress::LocalHostIPv6));
  // Adds a row for one href. With exact set, the href names the sent file, the server keeps all
  // its bytes and the source must go; otherwise it keeps 100 bytes and the source must stay with
  // the given doubt.
  const auto keeperRow = [&](const char* name, Keeper& server, const QString& sourceName, const QString& folder,
                             const QByteArray& href, bool exact, const QString& doubt) {
    cases.push_back({{name,
                      [&, folder, exact](const QString& log) {
                        // The copy is named only where the server keeps the whole file. In the
                        // other rows the held file is short by design and would fail the
                        // comparison.
                        if (exact) sources[0].copies << server.held;
                        return QStringList{"/FS:S",
                                           "/file:" + sources[0].path,
                                           "/WEBDAV:u:p@" + server.server.HostName(),
                                           "/dir:" + folder,
                                           "/fs:S",
                                           "/log:" + log};
                      },
                      exact,
                      exact ? QString()
                            : "      It may not have arrived whole: the server gave no length for it that can be "
                              "trusted: HEAD answered 200, and its PROPFIND answer " +
                                  doubt,
                      true},
                     [&, sourceName, href, exact] {
                       sourcesOf({make(sourceName, 200000)});
                       // Setting these for each row, before the program starts, lets the rows
                       // share a keeper without leftovers from the one before. The held file gets
                       // a new name for the same reason.
                       server.keep = exact ? -1 : 100;
                       server.held = local.file(QString::number(++serial) + ".held");
                       server.href = href;
                     }});
  };
  const QString a = QStringLiteral("a.bin");
  // The common middle of several expected texts. Its %1 takes the href as the server wrote it, so
  // the message must quote the original and not a tidied form.
  const QString aElsewhere = QStringLiteral(", only one about \"%1\", which has ");
  keeperRow(
      "an href of the file with a query", *keeper, a, "/in/", "/in/a.bin?v=2", false,
      "held no response about /in/a.bin" + aElsewhere.arg("/in/a.bin?v=2") + "a query and so names another resource");
  // A reference that is only a query keeps the path it is resolved against and adds the query, so
  // it may look like the file sent; the query still makes it another resource.
  keeperRow("an href of a query alone", *keeper, a, "/in/", "?v=2", false,
            "held no response about /in/a.bin" + aElsewhere.arg("?v=2") + "a query and so names another resource");
  // A question mark with nothing after it is still a query, an empty one. It must not be dropped
  // as if the href had none.
  keeperRow(
      "an href of the file with an empty query", *keeper, a, "/in/", "/in/a.bin?", false,
      "held no response about /in/a.bin" + aElsewhere.arg("/in/a.bin?") + "a query and so names another resource");
  keeperRow(
      "an href with a doubled slash", *keeper, a, "/in/", "/in//a.bin", false,
      "held no response about /in/a.bin" + aElsewhere.arg("/in//a.bin") + "an empty segment and so names another path");
  // Resolved against /in/, this becomes /in//a.bin, the doubled slash of the row above in relative
  // form. Only the single dot may be removed, not the empty segment.
  keeperRow(
      "a relative href after .//", *keeper, a, "/in/", ".//a.bin", false,
      "held no response about /in/a.bin" + aElsewhere.arg(".//a.bin") + "an empty segment and so names another path");
  // Brackets in a URL's host are for IPv6 addresses. The port is the keeper's real one, so the
  // brackets are the only thing wrong with this href.
  const QByteArray bracketedIpv4 = "http://[127.0.0.1]:" + QByteArray::number(keeper->server.port()) + "/in/a.bin";
  keeperRow("an href with an IPv4 address in brackets", *keeper, a, "/in/", bracketedIpv4, false,
            "gave an href that names no resource for certain, \"" + bracketedIpv4 +
                "\": its host in brackets is no IPv6 address");
  // A file whose name holds the replacement character: a byte that is no
  // UTF-8 is that byte, never that character.
  const QString replaced = QStringLiteral("\ufffd.bin");
  // A lenient UTF-8 decoder turns the byte FF into U+FFFD, the very character in the file's name,
  // and the two would then seem equal. They have to be compared as bytes.
  keeperRow("an href with a byte that is no UTF-8", *keeper, replaced, "/in/", "/in/%FF.bin", false,
            "held no response about /in/" + replaced);
  // The same trap with a byte that would be a letter in Latin-1. Alone it is not valid UTF-8
  // either, and it is not to be read in another encoding.
  keeperRow("an href with a Latin-1 byte", *keeper, replaced, "/in/", "/in/%E9.bin", false,
            "held no response about /in/" + replaced);
  // Some machines have no IPv6 loopback address. The row is then left out with a message instead
  // of failing for a reason that has nothing to do with hrefs.
  if (keeperOnIpv6->server.listening()) {
    const QByteArray unbracketedIpv6 = "http://::1:" + QByteArray::number(keeperOnIpv6->server.port()) + "/in/a.bin";
    keeperRow("an href with an IPv6 address without brackets", *keeperOnIpv6, a, "/in/", unbracketedIpv6, false,
              "gave an href that names no resource for certain, \"" + unbracketedIpv6 +
                  "\": its host has a \":\" outside brackets");
  } else {
    std::cout << "Left out the row of an IPv6 href without brackets: nothing listens on ::1 here\n";
  }
  // %2e is an encoded dot, so the path is /in/sub/./a.bin and, once the segment is removed,
  // /in/sub/a.bin. This is the file sent in another spelling, so the source goes.
  keeperRow("an href with an encoded dot segment", *keeper, a, "/in/sub/", "/in/sub/%2e/a.bin", true, {});
  // The program is given /x/../in/, which comes down to /in/. The server's answer uses the short
  // form, and the two must be recognised as one path.
  keeperRow("the server's normal href of a folder with dot segments", *keeper, a, "/x/../in/", "/in/a.bin", true, {});
  // No SIZE; MLST's facts line gives the sent size of something else.
  std::unique_ptr<HostileFtpServer> liarFtp;
  // Adds a row for one MLST facts line. The line is copied into the setUp and again into the
  // server's script, since both run after this function has returned.
  const auto liarFtpRow = [&](const char* name, const QByteArray& factsLine, const QString& doubt) {
    cases.push_back({{name,
                      [&](const QString& log) {
                        return QStringList{"/FS:S",
                                           "/file:" + sources[0].path,
                                           QStringLiteral("/FTP:ann:pw@127.0.0.1:%1").arg(liarFtp->port()),
                                           "/dir:/in",
                                           "/fs:S",
                                           "/log:" + log};
                      },
                      false,
                      "      It may not have arrived whole: the server gave no size for it (SIZE: SIZE not "
                      "implemented; MLST: " +
                          doubt + ")",
                      true},
                     [&, factsLine] {
                       sourcesOf({make(bigName, 1000000)});
                       liarFtp = std::make_unique<HostileFtpServer>([factsLine](HostileFtpServer& s) {
                         s.StoreThenAnswerSizes("502 SIZE not implemented\r\n",
                                                "250-Begin\r\n " + factsLine + "\r\n250 End.\r\n");
                       });
                     }});
  };
  // The size fits the file sent, but the type says that the entry is the folder asked about, so
  // the number is not the file's.
  liarFtpRow("an FTP server whose MLST is about the folder", "type=cdir;size=1000000; /in",
             "its answer is about type=cdir, not a file");
  // Type and size both fit; only the path at the end of the line shows that the server speaks of
  // another file.
  liarFtpRow("an FTP server whose MLST is about another path", "type=file;size=1000000; /in/other.bin",
             "its answer is about another path: /in/other.bin");

  // The real servers' own answers to the other questions: Apache's PROPFIND
  // (its HEAD refused on the way), Apache's HEAD with its length repeated,
  // and pure-ftpd's MLST (its SIZE refused on the way). The sources go.
  const QString oddName = QString::fromUtf8("a b&\xc3\xbc.pdf");
  // The relays sit between the program and Apache and change only what HEAD is answered. The files
  // still arrive at Apache, so the copies can be read from its folder.
  HttpRelay headRefusingDav(dav.host, dav.port, HttpRelay::Mode::RefuseHead);
  HttpRelay lengthRepeatingDav(dav.host, dav.port, HttpRelay::Mode::RepeatHeadLength);
  // The host name is taken out of the relay when the row is made and stored by value. The extra
  // path goes in front of the folder, so that /x/.. and /dav/ give /x/../dav/.
  const auto relayedDavRow = [&](const char* name, const HttpRelay& relay, const QString& above = {}) {
    cases.push_back({{name,
                      [&, host = relay.HostName(), above](const QString& log) {
                        const QString dir = dav.MakeFolder("dav");
                        // On the WebDAV server the file stands under its name with the spaces
                        // turned into underscores, so the copy is looked for there. The FTP row
                        // below expects the name unchanged.
                        for (Source& s : sources)
                          s.copies << dav.Local(dir + QFileInfo(s.path).fileName().replace(' ', '_'));
                        return QStringList{"/FS:S",
                                           "/file:" + sources[0].path,
                                           "/file:" + sources[1].path,
                                           QStringLiteral("/WEBDAV:%1:%2@%3").arg(dav.user, dav.password, host),
                                           "/dir:" + above + dir,
                                           "/fs:S",
                                           "/log:" + log};
                      },
                      true,
                      {},
                      true},
                     [&] {
                       sourcesOf({make(oddName, 1000000), make("b.pdf")});
                     }});
  };
  relayedDavRow("Apache's PROPFIND", headRefusingDav);
  // Apache answers with the folder's normal path.
  relayedDavRow("Apache's PROPFIND of a folder with dot segments", headRefusingDav, "/x/..");
  // Two equal lengths do not contradict each other, so this source goes, unlike in the row above
  // where the two values differ.
  relayedDavRow("Apache's HEAD with its length repeated", lengthRepeatingDav);
  FtpRelayWithoutSize sizeRefusingFtp(ftp.host, ftp.port);
  // With SIZE refused the decision rests on pure-ftpd's real MLST answer. It has to be accepted
  // for the plain name as well as for the odd one, or an honest server would never let a source
  // go.
  cases.push_back({{"pure-ftpd's MLST",
                    [&](const QString& log) {
                      const QString dir = ftp.MakeFolder("table-mlst");
                      for (Source& s : sources) s.copies << ftp.Local(dir + "/" + QFileInfo(s.path).fileName());
                      return QStringList{"/FS:S",
                                         "/file:" + sources[0].path,
                                         "/file:" + sources[1].path,
                                         QStringLiteral("/FTP:%1:%2@127.0.0.1:%3")
                                             .arg(ftp.user, ftp.password)
                                             .arg(sizeRefusingFtp.port()),
                                         "/dir:" + dir,
                                         "/fs:S",
                                         "/log:" + log};
                    },
                    true, {}, true},
                   [&] { sourcesOf({make(oddName, 1000000), make("b.pdf")}); }});

  for (Case& c : cases) {
    SCOPED_TRACE(c.row.name);
    // The order matters: setUp makes the sources and servers, the log then gets the next free
    // number, and only after that can the arguments be built from both.
    c.setUp();
    const QString log = local.file(QString::number(++serial) + ".log");
    // The long row names them itself; repeated switches change nothing.
    const QStringList args = c.row.args(log) + QStringList{"/remove", "/run", "/hide"};
    const Outcome out = RunProgram(args, config.path(), log);
    // A row that must fail accepts any status except 0, including the -1 of a crash. What tells a
    // proper refusal apart is the text looked for next.
    EXPECT_EQ(out.status == 0, c.row.ok) << out.status << " " << out.stdErr.toStdString();
    if (!c.row.error.isEmpty()) {
      EXPECT_TRUE(out.stdErr.contains(c.row.error) || out.log.contains(c.row.error))
          << out.stdErr.toStdString() << out.log.toStdString();
    }
    for (const Source& s : sources) {
      const bool gone = !QFile::exists(s.path);
      EXPECT_EQ(gone, c.row.ok) << s.path.toStdString();
      if (!gone) {
        // A source that was kept must also be unchanged; being there is not enough.
        EXPECT_EQ(testing_support::ReadAll(s.path), s.bytes) << s.path.toStdString();
      }
      // Gone only with its bytes on the server; a copy a row names is whole.
      for (const QString& copy : s.copies) EXPECT_EQ(testing_support::ReadAll(copy), s.bytes) << copy.toStdString();
      if (gone) {
        // A source that has gone without a copy to compare would pass unchecked, so a row with ok
        // set has to name at least one.
        EXPECT_FALSE(s.copies.isEmpty()) << s.path.toStdString();
      }
      if (c.row.removalLines) {
        // The line is made from what is found on disk, not from what the row expects, so the log
        // has to tell the truth even where the run went wrong.
        const QString line = (gone ? "  -Deleted " : "  -Kept ") + s.path;
        EXPECT_TRUE(out.log.contains(line)) << out.log.toStdString();
      } else {
        EXPECT_FALSE(out.log.contains("-Deleted")) << out.log.toStdString();
      }
    }
    if (c.check) c.check(out);
    // Only the good run sets a recipient. It is cleared afterwards so that the following rows are
    // not asked for a mail they never sent.
    if (!mailTo.isEmpty()) {
      EXPECT_FALSE(sink.Delivered(mailTo).empty());
      mailTo.clear();
    }
  }
}

// A removal whose folder the walk cannot open says why: a folder the
// operator may no longer read is named with the system's own text, not
// taken for a folder swapped since the send.
// The folder changes while the server holds the file's upload; the file
// stays and the run ends with its failure.
TEST(RemovalTable, ARemovalThatCannotOpenItsFolderSaysTheCause) {
  PureFtpd ftp;
  REQUIRE_PURE_FTPD(ftp);
  // One case runs as an ordinary account, since root can open a folder whatever its mode says and
  // would not get the refusal. Where no such account can be used, the test is skipped and gives
  // the reason.
  if (const QString why = OrdinaryOperatorUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const struct {
    Operator who;
    const char* name;
    // Runs while the upload is held, so the folder is as it should be when the file is opened and
    // changed by the time of the removal. In the first case the mode 0300 leaves writing and
    // passing through but takes away reading.
    std::function<void(const QString& folder)> change;
    const char* reason;  // after the file's name in its line
  } cases[] = {
      {Operator::Ordinary, "a folder the operator may no longer read",
       [](const QString& folder) { ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0300), 0); },
       "it could not be removed: Permission denied"},
      // Where the way itself changed, that is what is said.
      {Operator::Root, "a link to a copy of the folder put in its place",
       [](const QString& folder) {
         // The original folder is moved aside and a link to a copy of it takes its name. The path
         // still leads to a file with the same content, so only a check of the folder itself can
         // notice the swap.
         ASSERT_TRUE(QDir().rename(folder, folder + ".moved"));
         ASSERT_EQ(QProcess::execute("cp", {"-a", folder + ".moved", folder + ".copy"}), 0);
         ASSERT_TRUE(QFile::link(folder + ".copy", folder));
       },
       "its folder is no longer the one it was sent from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(OperatorName(c.who)) + ": " + c.name);
    // The home is made inside the place and declared after it, so it is torn down first.
    const OperatorPlace place;
    OperatorHome home(AccountOf(c.who), place.path());
    const QString out = home.file("out");
    ASSERT_TRUE(QDir().mkpath(out));
    QFile file(out + "/a.txt");
    // The text has 12 bytes. Comparing the result of write() with that makes a short write end the
    // test here and not later as a strange upload.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("the document") == 12);
    file.close();
    home.Own();
    // The relay passes the FTP talk on and stops at the STOR command to run the change. Its port
    // goes on the command line in place of the server's own, so the program has to pass through
    // it.
    HoldingRelay relay(ftp.host, ftp.port, "STOR ", [&] { c.change(out); });
    const QString dir = ftp.MakeFolder("cause");
    const ProgramOutcome run =
        home.Run({"/FS:S", "/file:" + out + "/a.txt", "/remove",
                  QStringLiteral("/FTP:%1:%2@127.0.0.1:%3").arg(ftp.user, ftp.password).arg(relay.port()),
                  "/dir:" + dir, "/fs:S"});
    const QString said = run.stdErr + run.log;
    // Without this the test could pass for the wrong reason: it proves that the upload was in fact
    // held and the folder changed during the run.
    EXPECT_TRUE(relay.held());
    // The upload itself must be complete. Then the file is kept because of its folder alone and
    // not because of a doubt about the transfer.
    EXPECT_EQ(testing_support::ReadAll(ftp.Local(dir + "/a.txt")), "the document");
    // The match covers the line up to its end, so the reason must be the given one with nothing
    // after it.
    EXPECT_TRUE(run.log.contains("  -Kept " + out + "/a.txt: " + c.reason + "\r\n")) << said.toStdString();
    // In the first case the file can still be looked up by name, because the folder keeps its
    // search permission. In the second the path leads through the link to the copy, which must not
    // have lost the file either.
    EXPECT_TRUE(QFile::exists(out + "/a.txt"));
    EXPECT_NE(run.status, 0);
    ::chmod(QFile::encodeName(out).constData(), 0755);
  }
}

}  // namespace
