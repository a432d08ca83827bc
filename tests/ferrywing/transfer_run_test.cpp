// The transfer run, headless: gathering, the transfer log, the status model,
// the removal and the finish, with FTP transfers to the test pure-ftpd.

#include "ferrywing/engine/transfer_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTimer>

#include "common/text_file.h"
#include "ferrywing/engine/file_group.h"
#include "ferrywing/engine/ftp_transfer.h"
#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/hostile_ftp_server.h"
#include "tests/ferrywing/run_fixture.h"
#include "tests/ferrywing/webdav_servers.h"

namespace {

using namespace ferrywing;
using namespace ferrywing_test;

// A failure text as the log shows it: without the line break a server's
// reply ends with.
QString OneLine(QString text) {
  while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
  return text;
}

// Ends the "-Kept" line of a file when a removal was asked for but a failure ended the run. It
// carries its own line break, so an expected log that uses it needs none after it.
const QString kKeptAfterFailure = ": the run failed before the removal\r\n";

// The first arg call puts in the three strings, and the second fills the lowest place left, %4,
// with the port. The password is a parameter so that a test can sign on with a wrong one.
QString FtpSwitch(const PureFtpd& server, const QString& password) {
  return QStringLiteral("/FTP:%1:%2@%3:%4").arg(server.user, password, server.host).arg(server.port);
}

// The log is compared whole, so the order counts too: the transfer's header, each directory with
// its files in the order of the switches, then one removal block for each file set.
TEST(TransferRun, SendsTwoFileSetsIntoTwoDirectories) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  RunFixture f;
  const QString a = f.MakeFile("in/a.txt", "alpha");
  // The blank in this name reaches the FTP server as it is, whereas the WebDAV tests expect an
  // underscore in its place.
  const QString b = f.MakeFile("in/b b.txt", QByteArray(300000, 'b'));
  const QString c = f.MakeFile("other/c.bin", "c");
  const QString one = server.MakeFolder("one");
  const QString two = server.MakeFolder("two");
  // The removal is switched on in the app state, since the switches passed to Run hold no
  // "/remove". It has to be set before Run, which also does the removal.
  f.app.bRemoveMode = true;
  f.Run({"/FS:S1", "/file:" + a, "/file:" + b, "/FS:S2", "/file:" + c, FtpSwitch(server, server.password),
         "/dir:" + one, "/fs:S1", "/dir:" + two, "/fs:S2"});

  EXPECT_EQ(f.Messages(), QStringList());
  EXPECT_EQ(testing_support::ReadAll(server.Local(one + "/a.txt")), "alpha");
  EXPECT_EQ(testing_support::ReadAll(server.Local(one + "/b b.txt")), QByteArray(300000, 'b'));
  EXPECT_EQ(testing_support::ReadAll(server.Local(two + "/c.bin")), "c");
  // The header line comes once for the transfer, then a line for each remote folder with two
  // blanks at its end, and under it the files indented by four.
  const QString expected = "FTPTransfer1:127.0.0.1\r\n" + one + "/  \r\n" + "    Transfer of " + a + " succeeded.\r\n" +
                           "    Transfer of " + b + " succeeded.\r\n" + two + "/  \r\n" + "    Transfer of " + c +
                           " succeeded.\r\n" + "---Removing S1\r\n" + "  -Deleted " + a + "\r\n" + "  -Deleted " + b +
                           "\r\n" + "---Removing S2\r\n" + "  -Deleted " + c + "\r\n";
  EXPECT_EQ(f.Log(), expected);
  EXPECT_EQ(f.run->dlgFinished.rtbLog, expected);
  EXPECT_TRUE(f.run->dlgFinished.shown);
  EXPECT_FALSE(QFile::exists(a) || QFile::exists(b) || QFile::exists(c));

  // These texts are what the last step left behind: the second directory takes the one set S2,
  // hence "1 of 1" although the run had two sets.
  EXPECT_EQ(f.status.lblOverallStatus, "Currently transferring FTPTransfer1 (1 of 1)");
  EXPECT_EQ(f.status.lblComStatus, "Transferring S2 (1 of 1)");
  EXPECT_EQ(f.status.ProgressBar1, 100);
  EXPECT_EQ(f.status.ProgressBar2, 100);
  EXPECT_EQ(f.status.ProgressBar3, 100);
  // Three files were sent, but the list holds the files of the last directory, so one row is left.
  // Its key is the local path with an "F" after it.
  ASSERT_EQ(f.status.ListView1.size(), 1u);
  EXPECT_EQ(f.status.ListView1[0].key, c + "F");
  EXPECT_EQ(f.status.ListView1[0].progress, "100%");
  // Two checks that need each other: the stars show that the PASS command was logged at all, and
  // the next line that the password is nowhere else in the text.
  EXPECT_TRUE(f.status.RichTextBox1.text.contains("PASS ****"));
  EXPECT_FALSE(f.status.RichTextBox1.text.contains(server.password));
}

// The first directory takes the file, the second is not on the server, and the third is good. The
// failed change of directory has to end the run there and hold back the removal.
TEST(TransferRun, ARefusedDirectoryEndsTheRunBeforeTheRest) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  RunFixture f;
  const QString a = f.MakeFile("in/a.txt", "alpha");
  const QString first = server.MakeFolder("first");
  const QString third = server.MakeFolder("third");
  f.app.bRemoveMode = true;
  f.Run({"/FS:S", "/file:" + a, FtpSwitch(server, server.password), "/dir:" + first, "/fs:S", "/dir:/missing", "/fs:S",
         "/dir:" + third, "/fs:S"});

  ASSERT_EQ(f.Messages().size(), 1);
  EXPECT_TRUE(f.Messages()[0].startsWith("ChangeDirectory.CWD: ")) << f.Messages()[0].toStdString();
  // A failure that belongs to no file stands on a "Failed:" line indented by four. It follows the
  // success line of the first directory, which stays in the log.
  const QString expected = "FTPTransfer1:127.0.0.1\r\n" + first + "/  \r\n" + "    Transfer of " + a +
                           " succeeded.\r\n    Failed: " + OneLine(f.Messages()[0]) + "\r\n---Removing S\r\n  -Kept " +
                           a + kKeptAfterFailure;
  EXPECT_EQ(f.Log(), expected);
  EXPECT_EQ(f.run->dlgFinished.rtbLog, expected);
  EXPECT_TRUE(f.run->dlgFinished.shown);
  // The third folder does exist on the server, so a missing file there shows that the run stopped
  // and not that the upload was refused.
  EXPECT_FALSE(QFile::exists(server.Local(third + "/a.txt")));
  // The file had arrived in the first folder, yet it stays: a run that ended early removes
  // nothing, whatever was sent before.
  EXPECT_TRUE(QFile::exists(a));
  EXPECT_TRUE(f.app.errorReported);
}

TEST(TransferRun, AWrongPasswordIsTheFtpClientsMessage) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  RunFixture f;
  // Hide mode is what keeps the finished dialog away at the end of this test; the failed runs
  // above and below without it do show the dialog.
  f.app.bHideMode = true;
  f.Run({"/FS:S", "/file:" + f.MakeFile("a.txt"), FtpSwitch(server, "nope"), "/dir:/", "/fs:S"});
  ASSERT_EQ(f.Messages().size(), 1);
  EXPECT_TRUE(f.Messages()[0].startsWith("Connect.PASS: ")) << f.Messages()[0].toStdString();
  // Signing on comes before the first change of directory, so the log has no folder line between
  // the header and the failure. No removal was asked for, so no removal block follows.
  EXPECT_EQ(f.Log(), "FTPTransfer1:127.0.0.1\r\n    Failed: " + OneLine(f.Messages()[0]) + "\r\n");
  EXPECT_FALSE(f.run->dlgFinished.shown);
}

// Both rows leave the file where it is and mark the run as failed, but they differ in the message
// and in the reason on the "-Kept" line, which tells whether the run ended early.
TEST(TransferRun, AFailedUploadEndsTheRunWithItsFailureLine) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  const QString writable = server.MakeFolder("failing");
  const struct {
    const char* name;
    QString dir;
    QString file;
    QString error;
    bool ends;  // the server's failure ends the run; a name refused before sending costs only its file
  } cases[] = {
      {"a folder the user cannot write", "/locked", "in/a.txt", "UploadFile.STOR: ", true},
      {"a name with a line break", writable, "in/a\nb.txt",
       "Not sent: its name holds a line break or a NUL character, which no FTP command can carry.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    // For the second row this makes a file whose name holds a real line break, which Linux allows.
    // The folder is one the user can write, so the name alone is the cause of the failure.
    const QString path = f.MakeFile(c.file, "data");
    f.app.bRemoveMode = true;
    f.Run({"/FS:S", "/file:" + path, FtpSwitch(server, server.password), "/dir:" + c.dir, "/fs:S"});
    // A line break in the name is shown escaped: the line stays one line.
    const QString shown = QString(path).replace("\n", "\\x0A");
    // The part both rows share. The reason of a failed file stands on a line of its own, indented
    // by six.
    const QString head = "FTPTransfer1:127.0.0.1\r\n" + c.dir + "/  \r\n    Transfer of " + shown + " failed.\r\n      ";
    if (c.ends) {
      ASSERT_EQ(f.Messages().size(), 1);
      EXPECT_TRUE(f.Messages()[0].startsWith(c.error)) << f.Messages()[0].toStdString();
      EXPECT_EQ(f.Log(), head + OneLine(f.Messages()[0]) + "\r\n---Removing S\r\n  -Kept " + shown + kKeptAfterFailure);
    } else {
      // A name refused before sending raises no message and lets the run go on to its removal, so
      // the file is kept because it was not sent, not because the run failed.
      EXPECT_EQ(f.Messages(), QStringList());
      EXPECT_EQ(f.Log(), head + c.error + "\r\n---Removing S\r\n  -Kept " + shown + ": it was not sent\r\n");
    }
    // The status is failed in both rows, so a caller learns of the file left behind even when
    // there was no message.
    EXPECT_TRUE(f.app.transferFailed);
    EXPECT_TRUE(QFile::exists(path));
  }
}

TEST(TransferRun, AFileAlreadyOnTheServerIsReplaced) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  RunFixture f;
  const QString dir = server.MakeFolder("replace");
  // What an interrupted upload leaves: the start of the file.
  QFile partial(server.Local(dir + "/a.bin"));
  // The seven bytes on the server are the start of the new content. An upload that appended to
  // them would leave "the stathe start and the rest".
  ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
  partial.write("the sta");
  partial.close();
  // The test process made this file, so it opens it to everyone for reading and writing; the
  // server writes as its own user. Qt keeps four bits for each class of user, and 6 is read plus
  // write.
  QFile::setPermissions(partial.fileName(), QFileDevice::Permissions(0x6666));
  const QString a = f.MakeFile("a.bin", "the start and the rest");
  f.Run({"/FS:S", "/file:" + a, FtpSwitch(server, server.password), "/dir:" + dir, "/fs:S"});
  EXPECT_EQ(f.Messages(), QStringList());
  EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/a.bin")), "the start and the rest");
}

// What happens to a file while it is sent: 20 bytes appended, or other
// bytes of the same size with the same modification time, put in its place
// by a rename or written into it.
enum class Change { None, Grow, Replace, Rewrite };

// Replace and Rewrite leave size and modification time as they were, so a check of those two alone
// would miss them. What still differs is the inode after a rename, and the change time after a
// rewrite, which utimensat cannot set back. An ASSERT that fails here leaves this function but not
// the test that called it.
void ChangeFile(const QString& path, Change change) {
  if (change == Change::Grow) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(20, 'x'));
    return;
  }
  // Taken before the first write, since opening the file for writing cuts it to nothing and both
  // size and times are needed afterwards.
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  // Replace writes a second file beside the first, so the sender's open file keeps giving the old
  // bytes. Rewrite opens the same file and changes it under the sender.
  const QString target = change == Change::Replace ? path + ".new" : path;
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(qsizetype(before.st_size), 'z'));
  // The file is closed before its times are set back, because bytes still buffered would be
  // written later and move the modification time again.
  file.close();
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, 0), 0);
  // A rename within one folder swaps the file in one step, so the path names a whole file at every
  // moment.
  if (change == Change::Replace) {
    ASSERT_EQ(::rename(QFile::encodeName(target), QFile::encodeName(path)), 0);
  }
}

// Each row is a full run with the removal on. A file may go only if it was sent and is still the
// file that was sent; otherwise it stays and the log gives the reason.
TEST(TransferRun, TheRemovalDeletesOnlyWhatArrived) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  // Three MiB keep the upload going long enough for the change to fall into it; a file of a few
  // bytes could be through before the watch gets its turn.
  const QByteArray big(3 * 1024 * 1024, 'b');
  const struct {
    const char* name;
    std::vector<std::pair<QString, QByteArray>> files;  // relative path and content, sent in this order
    bool locked;                                        // sent to the folder the user cannot write
    Change change;                                      // done to the first file once its STOR went out
    QStringList kept;                                   // the files that stay, with their reasons below
    QString reason;                                     // "%1": the remote folder
    QString failure;  // the failure text of the last file; "%1" the folder, "%2" the first file
  } cases[] = {
      {"sent whole and unchanged", {{"d1/a.txt", "alpha"}}, false, Change::None, {}, {}, {}},
      {"two files for one remote name",
       {{"d1/report.txt", "first"}, {"d2/report.txt", "second"}},
       false,
       Change::None,
       {"d1/report.txt", "d2/report.txt"},
       "two files of this run were to go to %1/report.txt",
       "Not sent: %2 was sent to %1/report.txt in this run."},
      {"grew while it was sent",
       {{"big.bin", big}},
       false,
       Change::Grow,
       {"big.bin"},
       "it changed after it was sent",
       {}},
      {"its transfer failed", {{"a.txt", "alpha"}}, true, Change::None, {"a.txt"}, {}, "UploadFile.STOR"},
      {"replaced by a rename while it was sent",
       {{"big.bin", big}},
       false,
       Change::Replace,
       {"big.bin"},
       "it changed after it was sent",
       {}},
      {"rewritten in place while it was sent",
       {{"big.bin", big}},
       false,
       Change::Rewrite,
       {"big.bin"},
       "it changed after it was sent",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    WatchingPump pump;
    // The run has to use this pump from the start, since its watch is what changes the file while
    // Run has not yet returned.
    f.app.services.Use(pump);
    QStringList paths;
    QStringList switches{"/FS:S"};
    // Paths are added in the order of the row's files, so paths[k] and c.files[k] are the same
    // file in the checks below.
    for (const auto& [name, bytes] : c.files) {
      paths << f.MakeFile(name, bytes);
      switches << "/file:" + paths.last();
    }
    const QString dir = c.locked ? QStringLiteral("/locked") : server.MakeFolder("removal");
    switches << FtpSwitch(server, server.password) << "/dir:" + dir << "/fs:S";
    // Keeps the change to one time. The STOR line stays in the status text, so without this flag
    // each later turn of the pump would change the file again.
    bool changed = false;
    // The status text shows the STOR command once it has gone out, so the change comes after the
    // sending began and not before the file was opened. The two small-file names are not looked
    // for, as their rows change nothing.
    pump.watch = [&] {
      if (c.change == Change::None || changed || !f.status.RichTextBox1.text.contains("STOR big.bin")) return;
      changed = true;
      ChangeFile(paths[0], c.change);
    };
    f.app.bRemoveMode = true;
    f.Run(switches);

    const QString log = f.Log();
    for (qsizetype k = 0; k < paths.size(); ++k) {
      const QString& path = paths[k];
      const bool kept = c.kept.contains(c.files[size_t(k)].first);
      // Disk and log are checked against each other: a kept file exists and has no "-Deleted"
      // line, a removed one is gone and has one.
      EXPECT_EQ(QFile::exists(path), kept) << path.toStdString();
      EXPECT_EQ(log.contains("  -Deleted " + path + "\r\n"), !kept) << log.toStdString();
      // A run that a failure ended removes nothing and says so with its failure line.
      if (kept && !c.reason.isEmpty()) {
        // The text is filled in with replace and not with arg, since most reasons hold no "%1" and
        // arg would print a warning for them.
        EXPECT_TRUE(log.contains("  -Kept " + path + ": " + QString(c.reason).replace("%1", dir) + "\r\n"))
            << log.toStdString();
      }
    }
    if (!c.failure.isEmpty()) {
      // For the two reports, "%2" becomes the path of d1/report.txt and "%1" the remote folder, so
      // the line of the second file names the first as the one that took the remote name.
      const QString failure = QString(c.failure).replace("%1", dir).replace("%2", paths[0]);
      EXPECT_TRUE(log.contains("    Transfer of " + paths.last() + " failed.\r\n      " + failure))
          << log.toStdString();
    }
    // This tells failed sending apart from a failed status. A file that grew was sent without a
    // failure, so anyFailed is false for it, while transferFailed is true because it was kept.
    EXPECT_EQ(f.run->anyFailed(), !c.failure.isEmpty());
    // A file kept for any reason fails the run's status: the caller asked for it to go.
    EXPECT_EQ(f.app.transferFailed, !c.kept.isEmpty());
    // Written into while it was read, the server may hold either bytes.
    if (c.locked || c.change == Change::Rewrite) continue;
    // What the server holds: the first of two files of one name, and a file
    // as long as it was when it was opened for sending.
    const auto& [firstName, firstBytes] = c.files[0];
    // The folder part is dropped, as d1/report.txt is stored as report.txt. After a rename the
    // server holds the old "b" bytes and not the "z" bytes put in their place.
    EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/" + QFileInfo(firstName).fileName())), firstBytes);
  }
}

// HostName gives the address that fits plain or TLS use. The switch itself does not say which it
// is, so for TLS the caller has to add "/ssl".
QString WebDavSwitch(const TestApache& server, bool tls, const QString& password) {
  return QStringLiteral("/WEBDAV:%1:%2@%3").arg(server.user, password, server.HostName(tls));
}

// Runs once plain and once over TLS with the same files. The first folder gets both sets and the
// second just S2, so b.bin is sent twice.
TEST(TransferRun, SendsByWebDavPerDirectoryWithBlanksTurnedIntoUnderscores) {
  TestApache server;
  REQUIRE_APACHE(server);
  for (const bool tls : {false, true}) {
    RunFixture f;
    const QString a = f.MakeFile("in/a file.txt", "alpha");
    const QString b = f.MakeFile("in/b.bin", QByteArray(300000, 'b'));
    const QString one = server.MakeFolder(QStringLiteral("ntlm"));
    QString two = server.MakeFolder(QStringLiteral("dav"));
    // Puts a blank into the folder name given to the run. A part "/t-x" becomes "/t x" in the
    // switch, and the run is expected to store into "/t_x", which the next lines make on the disk.
    two.replace(QStringLiteral("/t-"), QStringLiteral("/t "));
    // The replace works on a copy, because `two` must keep its blank for the switch and for the
    // expected log.
    QDir().mkpath(server.Local(QString(two).replace(' ', '_')));
    // The test made this folder itself, so it gives all rights to everyone; otherwise the web
    // server's user might not be able to store into it.
    QFile::setPermissions(server.Local(QString(two).replace(' ', '_')), QFileDevice::Permissions(0x7777));
    // The settings path is turned to the fixture's folder before any settings object is made, so
    // the user's own settings stay untouched. The temporary object on the next line writes the
    // value out when it is destroyed, at the end of that statement.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, f.folder.path());
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Ferrywing", "Ferrywing").setValue("TLS/CAFile", server.ca);
    QStringList switches{
        "/FS:S1",      "/file:" + a, "/FS:S2", "/file:" + b,  WebDavSwitch(server, tls, server.password),
        "/dir:" + one, "/fs:S1",     "/fs:S2", "/dir:" + two, "/fs:S2"};
    if (tls) switches.append("/ssl");
    f.Run(switches);

    EXPECT_EQ(f.Messages(), QStringList()) << tls;
    // No slash is put between folder and name: the WebDAV folders here end in one already, unlike
    // the FTP folders above.
    EXPECT_EQ(testing_support::ReadAll(server.Local(one + "a_file.txt")), "alpha");
    EXPECT_EQ(testing_support::ReadAll(server.Local(one + "b.bin")), QByteArray(300000, 'b'));
    EXPECT_EQ(testing_support::ReadAll(server.Local(QString(two).replace(' ', '_') + "b.bin")),
              QByteArray(300000, 'b'));
    // The log shows names as the user gave them: the local path and the folder keep their blanks,
    // although the server holds both with underscores.
    const QString expected = "WebDAVTransfer1:" + server.HostName(tls) + "\r\n" + one + "  \r\n" + "    Transfer of " +
                             a + " succeeded.\r\n" + "    Transfer of " + b + " succeeded.\r\n" + two + "  \r\n" +
                             "    Transfer of " + b + " succeeded.\r\n";
    EXPECT_EQ(f.Log(), expected);
    EXPECT_EQ(f.status.ProgressBar1, 100);
    EXPECT_EQ(f.status.ListView1[0].progress, "100%");
    EXPECT_TRUE(f.status.RichTextBox1.text.contains("Authorization: NTLM ****"));
    EXPECT_FALSE(f.status.RichTextBox1.text.contains(server.password));
  }
}

// Three ways to fail, each with a fixture of its own so that messages do not mix: the upload is
// refused, the password is wrong, and the folder is missing at sign-on.
TEST(TransferRun, AFailedWebDavPutEndsTheRunWithItsFailureLine) {
  TestApache server;
  REQUIRE_APACHE(server);
  RunFixture f;
  const QString a = f.MakeFile("a.txt", "alpha");
  // Here the missing folder comes to light at the upload, which WebDAV answers with 409 when the
  // parent folder is not there. The third run asks for a missing folder under /ntlm/ and fails one
  // step earlier, at AuthDir.
  f.Run({"/FS:S", "/file:" + a, WebDavSwitch(server, false, server.password), "/dir:/dav/no-such-folder/", "/fs:S"});
  EXPECT_EQ(f.Messages(), QStringList{"PutFile.Unknown: 409 Conflict"});
  EXPECT_EQ(f.Log(), "WebDAVTransfer1:" + server.HostName(false) + "\r\n/dav/no-such-folder/  \r\n" +
                         "    Transfer of " + a + " failed.\r\n      PutFile.Unknown: 409 Conflict\r\n");

  RunFixture wrong;
  wrong.Run({"/FS:S", "/file:" + wrong.MakeFile("a.txt"), WebDavSwitch(server, false, "nope"), "/dir:/ntlm/", "/fs:S"});
  EXPECT_EQ(wrong.Messages(), QStringList{"AuthDir.Unknown: Bad Password"});

  // Signed on with the right password to a folder that is not there.
  RunFixture missing;
  missing.Run({"/FS:S", "/file:" + missing.MakeFile("a.txt"), WebDavSwitch(server, false, server.password),
               "/dir:/ntlm/no-such-folder/", "/fs:S"});
  EXPECT_EQ(missing.Messages(), QStringList{"AuthDir.Unknown: The folder does not exist on the server (404 Not Found)"});
}

// The files have 5, 3 and 7 bytes, and the pattern leaves out c.txt. Set S is therefore 5 + 3 = 8
// and set T is 5, though both hold a.tif: one file may be in two sets.
TEST(TransferRun, GatheringCountsASetOncePerDirectory) {
  RunFixture f;
  const QString a = f.MakeFile("in/a.tif", "12345");
  f.MakeFile("in/b.tif", "123");
  f.MakeFile("in/c.txt", "1234567");
  // The project is built but not run, so the host named here is not contacted.
  f.project().CreateProject(Args({"/FS:S", "/file:" + f.folder.file("in/") + "*.tif", "/FS:T", "/file:" + a,
                                  "/FTP:u:p@h:21", "/dir:/x", "/fs:S", "/fs:T", "/dir:/y", "/fs:S"}));
  TransferRun run(f.app, f.status);
  ByteTotals sizes;
  const TransferSets sets = run.GetTransferSets(sizes);
  EXPECT_EQ(sets.Item("S").Keys(), (QStringList{a, f.folder.file("in/b.tif")}));
  EXPECT_EQ(sizes.Item("S"), 8);
  EXPECT_EQ(sizes.Item("T"), 5);
  // Folder /x takes S and T, 8 + 5, and /y takes S again, 8: bytes count once for each directory
  // they go to, 21 in all. It is still one transfer, as both folders belong to one FTP switch.
  EXPECT_EQ(run.componentTotals().Item("FTPTransfer1"), 8 + 5 + 8);
  EXPECT_EQ(run.overallTotal(), 21);
  EXPECT_EQ(run.transferCount(), 1);
}

TEST(TransferRun, AnEntryThatNamesAnExistingFileIsThatFileEvenWithAStar) {
  RunFixture f;
  // The star is part of the file's name. Read as a pattern, the same text would match scan21.tif
  // as well, so the first row tells the two readings apart.
  const QString star = f.MakeFile("in/scan*1.tif", "12");
  const QString other = f.MakeFile("in/scan21.tif", "123");
  const struct {
    QString entry;
    QStringList found;
  } cases[] = {
      {star, {star}},
      {f.folder.file("in/scan*.tif"), {star, other}},
      {f.folder.file("in/") + "*1.tif /R", {star, other}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.toStdString());
    f.project().CreateProject(Args({"/FS:S", "/file:" + c.entry}));
    // A new run for each row, so that the sets gathered for one entry do not carry over into the
    // next.
    TransferRun run(f.app, f.status);
    ByteTotals sizes;
    const TransferSets sets = run.GetTransferSets(sizes);
    EXPECT_EQ(sets.Item("S").Keys(), c.found);
  }
  // And the removal takes it as that file (which no transfer sent).
  f.app.bRemoveMode = true;
  f.Run({"/FS:S", "/file:" + star});
  EXPECT_TRUE(QFile::exists(star));
  EXPECT_TRUE(QFile::exists(other));
  // scan21.tif has no line at all, which shows that the removal read the entry as one file and not
  // as a pattern.
  EXPECT_EQ(f.Log(), "---Removing S\r\n  -Kept " + star + ": no transfer of this run sent it\r\n");
}

// The pattern finds a.tif first, and the second entry then adds the same path to the same set.
// Paths are the keys of a set, so the double is an error that ends the run before anything is sent
// or removed.
TEST(TransferRun, APatternAndAFileNamingTheSameFileStopTheGathering) {
  RunFixture f;
  const QString a = f.MakeFile("in/a.tif");
  f.Run({"/FS:S", "/file:" + f.folder.file("in/") + "*.tif", "/file:" + a});
  const QString message =
      "457: This key is already associated with an element of this collection (GetTransferSets.S: " + a + ")";
  EXPECT_EQ(f.Messages(), QStringList{message});
  EXPECT_TRUE(f.run->dlgFinished.shown);
  // The failure came before any transfer, so its line stands alone, without a transfer header
  // above it.
  EXPECT_EQ(f.run->dlgFinished.rtbLog, "    Failed: " + message + "\r\n");
  EXPECT_TRUE(QFile::exists(a));
}

// Four kinds of entry are given to a removal with no transfer before it: a file, a pattern, a link
// and a folder. Not having been sent is reason enough to keep each of them.
TEST(TransferRun, WithoutTransfersTheRemovalKeepsEveryFile) {
  RunFixture f;
  const QString a = f.MakeFile("in/a.tif");
  const QString pattern = f.MakeFile("in/p.tif");
  const QString readOnlyDir = f.folder.file("in/sub");
  QDir().mkpath(readOnlyDir);
  const QString link = f.folder.file("in/link.tif");
  QFile::link(f.MakeFile("keep/target.tif"), link);
  QFile::remove(f.logPath);
  f.app.bRemoveMode = true;
  // With logging off there is no log to show, so the run ends with the message "Finished
  // Transferring" in place of the finished dialog.
  f.project().Options.bLogging = false;
  f.Run({"/FS:S", "/file:" + a, "/file:" + f.folder.file("in/") + "p*.tif", "/file:" + link, "/file:" + readOnlyDir});
  EXPECT_EQ(f.Messages(), QStringList{"Finished Transferring"});
  // Nothing was sent, so nothing goes, and the status says so.
  EXPECT_TRUE(QFile::exists(a));
  EXPECT_TRUE(f.app.transferFailed);
  EXPECT_TRUE(QFile::exists(pattern));
  EXPECT_TRUE(QFile::exists(link));
  // The link's target lies outside the folder named in the switches; it would be lost if the
  // removal followed the link.
  EXPECT_TRUE(QFile::exists(f.folder.file("keep/target.tif")));
  EXPECT_TRUE(QDir(readOnlyDir).exists());
  EXPECT_FALSE(f.run->dlgFinished.shown);
}

// The transfer log names hosts, users and paths: it is made for its owner
// alone, and a link planted in its place is not written through.
TEST(TransferRun, TheLogIsItsOwnersAloneAndNeverFollowsALink) {
  {
    RunFixture f;
    // The log must be missing here, so that the run creates it and the mode seen below is the one
    // the run chose.
    QFile::remove(f.logPath);
    f.Run({"/FS:S", "/file:" + f.MakeFile("a.tif")});
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(f.logPath).constData(), &made), 0);
    // The mask drops the file type and keeps all the permission bits, so a stray set-user-id or
    // sticky bit would fail the check too.
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_TRUE(f.run->dlgFinished.shown);
  }
  {
    RunFixture f;
    const QString victim = f.folder.Write("victim.txt", "kept as it was\n");
    QFile::remove(f.logPath);
    ASSERT_TRUE(QFile::link(victim, f.logPath));
    f.Run({"/FS:S", "/file:" + f.MakeFile("a.tif")});
    ASSERT_EQ(f.Messages().size(), 1);
    EXPECT_TRUE(f.Messages()[0].startsWith("Log File Error: ")) << f.Messages()[0].toStdString();
    EXPECT_TRUE(f.Messages()[0].contains("symbolic link")) << f.Messages()[0].toStdString();
    // The run was given this file's path through the link, so unchanged content shows that neither
    // a line was added nor the file emptied.
    EXPECT_EQ(testing_support::ReadAll(victim), "kept as it was\n");
  }
}

TEST(TransferRun, ARemovalThatFailsIsReportedAfterTheRun) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  RunFixture f;
  const QString a = f.MakeFile("a.tif", "alpha");
  const QString b = f.MakeFile("b.tif", "beta");
  // On Linux the right to unlink comes from the folder, so the system would let this file go. It
  // stays because the removal itself respects a read-only file.
  QFile::setPermissions(a, QFileDevice::ReadOwner);
  const QString dir = server.MakeFolder("readonly");
  f.app.bRemoveMode = true;
  f.Run({"/FS:S", "/file:" + a, "/file:" + b, FtpSwitch(server, server.password), "/dir:" + dir, "/fs:S"});
  // Reported as an error of the last transfer; what could go went.
  EXPECT_EQ(f.Messages(), QStringList{"FTP Error: Path/File access error"});
  EXPECT_TRUE(QFile::exists(a));
  // The failure on the first file does not stop the removal; the one after it still goes.
  EXPECT_FALSE(QFile::exists(b));
  EXPECT_TRUE(f.Log().endsWith("---Removing S\r\n  -Kept " + a +
                               ": it could not be removed: it is read-only\r\n  -Deleted " + b + "\r\n"))
      << f.Log().toStdString();
  EXPECT_TRUE(f.app.transferFailed);
}

// Both runs start with lines of an earlier run in the log. The dialog shows them after a run that
// ended normally and leaves them out after one that failed, while the file on disk keeps them in
// both cases.
TEST(TransferRun, AfterAFailureTheFinishedDialogShowsOnlyThisRunsLines) {
  const QString earlier = "FTPTransfer1:127.0.0.1\r\n/x/  \r\n    Transfer of /old.txt succeeded.\r\n";
  RunFixture ok;
  const QString a = ok.MakeFile("a.tif");
  ok.folder.Write("transfer.log", earlier.toUtf8());
  ok.app.bRemoveMode = true;
  ok.Run({"/FS:S", "/file:" + a});
  // A run that went through shows the whole log, earlier runs included.
  EXPECT_EQ(ok.run->dlgFinished.rtbLog,
            earlier + "---Removing S\r\n  -Kept " + a + ": no transfer of this run sent it\r\n");

  RunFixture failed;
  failed.folder.Write("transfer.log", earlier.toUtf8());
  // Listening on port 0 makes the system pick a free port. Once the server is closed, nobody
  // answers there and a connection is refused at once.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const int port = closed.serverPort();
  closed.close();
  failed.Run({"/FS:S", "/file:" + failed.MakeFile("a.tif"), QStringLiteral("/FTP:u:p@127.0.0.1:%1").arg(port),
              "/dir:/x", "/fs:S"});
  ASSERT_EQ(failed.Messages().size(), 1);
  EXPECT_TRUE(failed.Messages()[0].startsWith("Connect.")) << failed.Messages()[0].toStdString();
  EXPECT_TRUE(failed.run->dlgFinished.shown);
  // The log names the reason, not only the server.
  const QString lines = "FTPTransfer1:127.0.0.1\r\n    Failed: Connect.Connect: Connection refused\r\n";
  EXPECT_EQ(failed.Messages()[0], "Connect.Connect: Connection refused");
  EXPECT_EQ(failed.run->dlgFinished.rtbLog, lines);
  // The new lines are added after the old ones, so a failed run does not cost the log its history.
  EXPECT_EQ(failed.Log(), earlier + lines);
}

TEST(TransferRun, ProgressRoundsHalvesToEven) {
  RunFixture f;
  const QString a = f.MakeFile("a.tif", QByteArray(200, 'a'));
  f.project().CreateProject(Args({"/FS:S", "/file:" + a, "/FTP:u:p@h:21", "/dir:/x", "/fs:S"}));
  TransferRun run(f.app, f.status);
  ByteTotals sizes;
  // Gathering comes before the progress calls because it gives the run the byte totals the
  // percentages are taken from. The file has 200 bytes, so one byte is 0.5 % and three bytes are
  // 1.5 %.
  run.GetTransferSets(sizes);
  run.objFTPClient_OnTransferProgress(0, 1);  // 0.5 % rounds to 0
  EXPECT_EQ(f.status.ProgressBar1, 0);
  run.objFTPClient_OnTransferProgress(1, 2);  // 1.5 % rounds to 2
  // The two halves are needed together: rounding up would turn 0.5 into 1, and cutting off would
  // turn 1.5 into 1. Rounding to even alone gives 0 and 2.
  EXPECT_EQ(f.status.ProgressBar1, 2);
  run.objFTPClient_OnTransferProgress(100, 1000);  // past the total: left as it was
  EXPECT_EQ(f.status.ProgressBar1, 2);
}

QString ProgramError(QProcess& process) {
  return QString::fromUtf8(process.readAllStandardError());
}

// Starts the real program twice with the same switches, once to the server and once to a port
// where nobody listens, and checks the exit code and the error output a calling script would see.
TEST(TransferRun, TheProgramRunsHiddenFromTheCommandLine) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  testing_support::TempFolder local;
  const QString file = local.Write("sent.txt", "from the program");
  const QString dir = server.MakeFolder("program");
  const auto runProgram = [&](int port) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The password goes in through the environment. The switch leaves the place between the colon
    // and the "@" empty, so it does not show on the command line.
    env.insert("FERRYWING_PASSWORD", server.password);
    process.setProcessEnvironment(env);
    process.start(FERRYWING_EXE,
                  {"/FS:S", "/file:" + file, QStringLiteral("/FTP:%1:@127.0.0.1:%2").arg(server.user).arg(port),
                   "/dir:" + dir, "/fs:S", "/log:" + local.file("run.log"), "/run", "/hide"});
    // An EXPECT is used because ASSERT returns without a value, which a lambda that gives back a
    // pair cannot do. The -1 waits without a limit.
    EXPECT_TRUE(process.waitForFinished(-1));
    return std::make_pair(process.exitCode(), ProgramError(process));
  };
  const auto sent = runProgram(server.port);
  EXPECT_EQ(sent.first, 0) << sent.second.toStdString();
  EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/sent.txt")), "from the program");

  QTcpServer closed;
  closed.listen(QHostAddress::LocalHost, 0);
  const int port = closed.serverPort();
  closed.close();
  const auto refused = runProgram(port);
  EXPECT_NE(refused.first, 0);
  // Even with "/hide" the reason has to reach the error output, since no dialog is there to show
  // it.
  EXPECT_TRUE(refused.second.contains("Connect.Connect: Connection refused")) << refused.second.toStdString();
}

// The same clash of names as in the removal test above, now through the program and its "/remove"
// switch: d1 and d2 each hold a report.txt for one remote folder.
TEST(TransferRun, TheProgramKeepsTwoFilesThatWouldShareARemoteName) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  testing_support::TempFolder local;
  QDir().mkpath(local.file("d1"));
  QDir().mkpath(local.file("d2"));
  const QString first = local.Write("d1/report.txt", "from d1");
  const QString second = local.Write("d2/report.txt", "from d2");
  const QString dir = server.MakeFolder("dup");
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("FERRYWING_PASSWORD", server.password);
  process.setProcessEnvironment(env);
  process.start(FERRYWING_EXE, {"/FS:R", "/file:" + first, "/file:" + second,
                                QStringLiteral("/FTP:%1:@%2:%3").arg(server.user, server.host).arg(server.port),
                                "/dir:" + dir, "/fs:R", "/log:" + local.file("run.log"), "/remove", "/run", "/hide"});
  ASSERT_TRUE(process.waitForFinished(-1));
  // One file did arrive, but a single file that was not sent is enough for a failing exit code.
  EXPECT_NE(process.exitCode(), 0);
  EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/report.txt")), "from d1");
  // The first file stays as well, although it was sent: two files were meant for that remote name,
  // so neither is removed.
  EXPECT_EQ(testing_support::ReadAll(first), "from d1");
  EXPECT_EQ(testing_support::ReadAll(second), "from d2");
  const QString log = QString::fromUtf8(testing_support::ReadAll(local.file("run.log")));
  EXPECT_TRUE(log.contains("    Transfer of " + first + " succeeded.\r\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("    Transfer of " + second + " failed.\r\n")) << log.toStdString();
  EXPECT_FALSE(log.contains("-Deleted")) << log.toStdString();
}

TEST(TransferRun, TheProgramSendsByWebDavOverTls) {
  TestApache server;
  REQUIRE_APACHE(server);
  testing_support::TempFolder local;
  const QString file = local.Write("sent by program.txt", "from the program");
  const QString dir = server.MakeFolder(QStringLiteral("ntlm"));
  // The test CA is trusted through the per-user settings.
  QDir().mkpath(local.file("config/Ferrywing"));
  QFile ini(local.file("config/Ferrywing/Ferrywing.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[TLS]\nCAFile=" + server.ca.toUtf8() + "\n");
  // Closed before the program starts, so the settings are on the disk when it reads them.
  ini.close();
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("FERRYWING_PASSWORD", server.password);
  // Qt looks for per-user settings under this folder on Linux, so the program finds the file
  // written above and not the real user's.
  env.insert("XDG_CONFIG_HOME", local.file("config"));
  process.setProcessEnvironment(env);
  process.start(FERRYWING_EXE, {"/FS:S", "/file:" + file,
                                QStringLiteral("/WEBDAV:%1:@localhost:%2").arg(server.user).arg(server.tlsPort), "/ssl",
                                "/dir:" + dir, "/fs:S", "/log:" + local.file("run.log"), "/run", "/hide"});
  ASSERT_TRUE(process.waitForFinished(-1));
  EXPECT_EQ(process.exitCode(), 0) << ProgramError(process).toStdString();
  // The blanks of the local name have become underscores on the server, while the log below keeps
  // the local path as it was.
  EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "sent_by_program.txt")), "from the program");
  EXPECT_EQ(QString::fromUtf8(testing_support::ReadAll(local.file("run.log"))),
            QStringLiteral("WebDAVTransfer1:localhost:%1\r\n").arg(server.tlsPort) + dir + "  \r\n    Transfer of " +
                file + " succeeded.\r\n");
}

// Servers that send one byte a second, each byte of which would restart a
// plain silence timer: with a 2-second time-out (and the floor of 1 KiB a
// second) each run ends within seconds, failed with its step and reason.
// Each server gives up after 20 bytes, so even a client without a floor
// would end.
constexpr int kSlowBytes = 20;

// Answers each request with `head` and `body`, the part `slowHead` says
// sent one byte a second.
struct TricklingHttpServer {
  // Requests are counted by the blank line that ends each header block, and `answered` keeps one
  // from being answered twice. An answer is split into `slow`, sent by the timer, and `rest`, held
  // back until the slow part is through. When the body is the slow part, the head goes out at once
  // and `rest` stays empty.
  TricklingHttpServer(const QByteArray& head, const QByteArray& body, bool slowHead) {
    server.onData = [this, head, body, slowHead](ScriptedHttpServer::Connection& c) {
      while (c.received.count("\r\n\r\n") > answered) {
        ++answered;
        connection = &c;
        slow += slowHead ? head : body;
        rest += slowHead ? body : QByteArray();
        if (!slowHead) ScriptedHttpServer::Send(c, head);
      }
    };
    tick.setInterval(1000);
    QObject::connect(&tick, &QTimer::timeout, [this] {
      // Nothing is sent before the first request or after the client has hung up. A client that
      // gave up in time therefore leaves the remaining bytes unsent.
      if (!connection || connection->socket->state() != QAbstractSocket::ConnectedState) return;
      // The count runs over the life of the server and not per answer. Of a 40-byte body, 20 bytes
      // go one a second, and the next tick sends the other 20 in one piece.
      if (!slow.isEmpty() && sent < kSlowBytes) {
        ScriptedHttpServer::Send(*connection, slow.left(1));
        slow.remove(0, 1);
        ++sent;
        return;
      }
      ScriptedHttpServer::Send(*connection, slow + rest);
      slow.clear();
      rest.clear();
    });
    tick.start();
  }
  // Declared before the timer, so it is destroyed after it, and no tick can reach a server that is
  // gone.
  ScriptedHttpServer server;
  QTimer tick;
  ScriptedHttpServer::Connection* connection = nullptr;
  QByteArray slow;
  QByteArray rest;
  int answered = 0;
  int sent = 0;
};

// The rows stall at three points: in an FTP listing, in the header block of an HTTP answer, and in
// its body. All three come before the file is sent, so the log has a "Failed:" line and no line
// for the file.
TEST(TransferRun, ASlowServerEndsTheRunWithItsReason) {
  const QByteArray okHead = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n";
  const QByteArray body(40, 'b');
  struct Case {
    const char* name;
    // Starting the server is left to the row because the switches need its port, which is known
    // once it is up.
    std::function<QStringList(const QString& file)> start;  // starts the server; the switches
    QString message;
  };
  // The servers live outside the rows, as the lambdas fill these pointers and the server has to
  // stay up after they return, while the run talks to it.
  std::unique_ptr<HostileFtpServer> ftp;
  std::unique_ptr<TricklingHttpServer> http;
  const std::vector<Case> cases = {
      {"an FTP listing",
       [&](const QString& file) {
         ftp = std::make_unique<HostileFtpServer>([](HostileFtpServer& s) {
           if (!s.LogInUntilList()) return;
           const int data = s.OpenData();
           for (int k = 0; k < kSlowBytes; ++k) {
             // Sending fails once the client has closed the data connection, and the script then
             // stops its slow listing early.
             if (!s.Send("d", data)) break;
             std::this_thread::sleep_for(std::chrono::seconds(1));
           }
           ::close(data);
           // After the listing each further command gets a 500, until the client is gone and an
           // empty command comes back; the script ends there.
           s.Send("226 done\r\n");
           while (!s.ReadCommand().isEmpty()) s.Send("500 no\r\n");
         });
         return QStringList{"/FS:S", "/file:" + file, QStringLiteral("/FTP:ann:pw@127.0.0.1:%1").arg(ftp->port()),
                            "/dir:/x", "/fs:S"};
       },
       "Connect.LIST: Timed out"},
      {"a WebDAV header block",
       [&](const QString& file) {
         http = std::make_unique<TricklingHttpServer>(okHead, body, true);
         return QStringList{"/FS:S", "/file:" + file, "/WEBDAV:u:p@" + http->server.HostName(), "/dir:/in/", "/fs:S"};
       },
       "AuthDir.Unknown: Timed out"},
      {"a WebDAV body",
       [&](const QString& file) {
         http = std::make_unique<TricklingHttpServer>(okHead, body, false);
         return QStringList{"/FS:S", "/file:" + file, "/WEBDAV:u:p@" + http->server.HostName(), "/dir:/in/", "/fs:S"};
       },
       "AuthDir.Unknown: Timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    // Set before Run, and short, so that the slow bytes of about 20 seconds outlast it by far.
    f.clientTimeOut = 2;
    // With the removal on, the file still being there afterwards shows that a run ended by a
    // time-out deletes nothing.
    f.app.bRemoveMode = true;
    const QString file = f.MakeFile("a.txt", "alpha");
    f.Run(c.start(file));
    EXPECT_EQ(f.Messages(), QStringList{c.message});
    EXPECT_TRUE(f.run->anyFailed());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(f.Log().contains("    Failed: " + c.message)) << f.Log().toStdString();
    // Each row starts its own server, so the old one is taken down before the next row begins.
    ftp.reset();
    http.reset();
  }
}

// A server that takes the file but will not say the size it holds: the
// line that says it was sent stands, and the doubt follows it, with and
// without the removal. Without it the run succeeded; with it the file stays
// and the run says so. The source stays either way.
TEST(TransferRun, ASizeTheServerWouldNotConfirmIsLoggedUnderTheSuccess) {
  const struct {
    const char* name;
    bool remove;
  } cases[] = {{"without /remove", false}, {"with /remove", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server stores the file and then refuses both ways of asking for its size, SIZE and MLST,
    // so the run cannot compare what arrived with what it sent.
    HostileFtpServer server([](HostileFtpServer& s) {
      s.StoreThenAnswerSizes("502 SIZE not implemented\r\n", "500 MLST not understood\r\n");
    });
    RunFixture f;
    const QString file = f.MakeFile("a.txt", "alpha");
    f.app.bRemoveMode = c.remove;
    f.Run(
        {"/FS:S", "/file:" + file, QStringLiteral("/FTP:ann:pw@127.0.0.1:%1").arg(server.port()), "/dir:/in", "/fs:S"});
    // The server's words appear without their reply codes: "502 SIZE not implemented" becomes
    // "SIZE: SIZE not implemented".
    const QString doubt =
        "it may not have arrived whole: the server gave no size for it (SIZE: SIZE not implemented; MLST: MLST not "
        "understood)";
    // The same sentence serves twice. Under the success line it starts with a capital, so its
    // first letter is swapped for "I"; in the "-Kept" line it follows a colon and stays as it is.
    QString expected = "FTPTransfer1:127.0.0.1\r\n/in/  \r\n    Transfer of " + file + " succeeded.\r\n      I" +
                       doubt.mid(1) + "\r\n";
    if (c.remove) expected += "---Removing S\r\n  -Kept " + file + ": " + doubt + "\r\n";
    EXPECT_EQ(f.Log(), expected);
    EXPECT_EQ(f.Messages(), QStringList());
    // The doubt alone does not fail a run. It does so when the file was to be removed and had to
    // be kept because of it.
    EXPECT_EQ(f.app.transferFailed, c.remove);
    EXPECT_EQ(testing_support::ReadAll(file), "alpha");
  }
}

// The log of a run to the test FTP server that left one entry out and sent
// one file into `dir`.
QString NotSentThenSent(const QString& left, const QString& reason, const QString& dir, const QString& sent) {
  // The line of the entry left out stands above the transfer's header, because entries are sorted
  // out while the files are gathered, before the server is contacted.
  return "    Transfer of " + left + " failed.\r\n      Not sent: " + reason + "\r\nFTPTransfer1:127.0.0.1\r\n" + dir +
         "/  \r\n    Transfer of " + sent + " succeeded.\r\n";
}

// A link another account planted in a source folder would send the
// operator's private file: it is not sent, its line says why, and the run
// ends as for a file not sent while the rest still goes.
TEST(TransferRun, ALinkAnotherAccountMadeInASourceFolderIsNotSent) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  RunFixture f;
  const QString secret = f.MakeFile("private/secret.txt", "the operator's own");
  const QString plain = f.MakeFile("in/plain.txt", "plain");
  const QString planted = f.folder.file("in/planted.txt");
  ASSERT_TRUE(QFile::link(secret, planted));
  // lchown changes the owner of the link itself, where chown would follow it and give away the
  // target. Giving a file to another user needs root, so without it the test is skipped and does
  // not fail.
  if (::lchown(QFile::encodeName(planted).constData(), 65534, 65534) != 0) {
    GTEST_SKIP() << "a link cannot be given to user 65534 here (the tests need to run as root)";
  }
  const QString dir = server.MakeFolder("links");
  f.Run(
      {"/FS:S", "/dir:" + f.folder.file("in") + "/*.txt", FtpSwitch(server, server.password), "/dir:" + dir, "/fs:S"});
  EXPECT_EQ(f.Messages(), QStringList());
  // The reason names the owner of the link, "nobody" for user 65534, so the operator can see whose
  // link it was.
  EXPECT_EQ(f.Log(), NotSentThenSent(planted, "it is a symbolic link that another account (nobody) made", dir, plain));
  EXPECT_TRUE(f.app.transferFailed);
  EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/plain.txt")), "plain");
  // The log alone would not show a file that was sent in spite of its line, so the server's folder
  // is checked as well.
  EXPECT_FALSE(QFile::exists(server.Local(dir + "/planted.txt")));
}

// A folder reached through a link is not entered with /R: its files are
// not sent, and the log names the link, so nobody takes them for sent.
TEST(TransferRun, AFolderLinkInASourceFolderIsNamedInTheLog) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  RunFixture f;
  f.MakeFile("elsewhere/far.txt", "far");
  const QString deep = f.MakeFile("in/sub/deep.txt", "deep");
  const QString link = f.folder.file("in/sub/linked");
  // The link lies inside a real subfolder, so the search has to go down one level to meet it:
  // deep.txt beside it is found, and the folder behind the link is not entered.
  ASSERT_TRUE(QFile::link(f.folder.file("elsewhere"), link));
  const QString dir = server.MakeFolder("folder-link");
  f.Run({"/FS:S", "/dir:" + f.folder.file("in") + "/*.txt", "/R", FtpSwitch(server, server.password), "/dir:" + dir,
         "/fs:S"});
  EXPECT_EQ(f.Messages(), QStringList());
  EXPECT_EQ(f.Log(), NotSentThenSent(link, "it is a link to a folder, which is not entered", dir, deep));
  // The files behind the link were covered by the pattern but stayed behind, so the run counts as
  // failed although each file it found was sent.
  EXPECT_TRUE(f.app.transferFailed);
  EXPECT_EQ(testing_support::ReadAll(server.Local(dir + "/deep.txt")), "deep");
  EXPECT_FALSE(QFile::exists(server.Local(dir + "/far.txt")));
}

}  // namespace
