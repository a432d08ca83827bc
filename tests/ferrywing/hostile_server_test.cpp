// The program itself against FTP servers that do not play fair: its memory
// stays bounded and the run fails with a message; and what every user of the
// machine can read of its command line while it runs.

#include <gtest/gtest.h>

#include <QFile>

#include "ferrywing/engine/command_line_secrets.h"
#include "tests/ferrywing/hostile_ftp_server.h"
#include "tests/support/hidden_argument.h"
#include "tests/support/test_support.h"

namespace {

using ferrywing_test::HostileFtpServer;
using ferrywing_test::ProgramRun;
using ferrywing_test::RunProgramMeasured;

constexpr qint64 kMiB = 1024 * 1024;

ProgramRun SendTo(const HostileFtpServer& server, const testing_support::TempFolder& local,
                  const QString& password = QStringLiteral("pw"), const std::function<void(pid_t)>& started = {}) {
  const QString file = local.Write("a.txt", "a file");
  return RunProgramMeasured(
      FERRYWING_EXE,
      {"/FS:S", "/file:" + file, QStringLiteral("/FTP:ann:%1@127.0.0.1:%2").arg(password).arg(server.port()), "/dir:/x",
       "/fs:S", "/log:" + local.file("run.log"), "/run", "/hide"},
      local.file("errors.txt"), started);
}

// Each server sends far more than the program may keep (it stops when the
// program closes the connection): the program's resident size stays near
// what an ordinary run takes, and the run fails naming what was refused.
TEST(HostileFtpServer, TheProgramsMemoryStaysBoundedAndTheRunFailsWithAMessage) {
  const QByteArray distinctNames = [] {
    QByteArray lines;
    for (int k = 0; k < 20000; ++k)
      lines += "drwxr-xr-x 2 0 0 4096 Dec 14 10:00 folder " + QByteArray::number(k) + "\r\n";
    return lines;
  }();
  struct Case {
    const char* name;
    HostileFtpServer::Script script;
    QString message;
  };
  const std::vector<Case> cases = {
      {"endless greeting",
       [](HostileFtpServer& s) { s.SendUntilClosed("220-" + QByteArray(70, 'x') + "\r\n", 256 * kMiB); },
       "Connect.Connect: The server's reply is over 64 KiB."},
      {"bytes without a line end",
       [](HostileFtpServer& s) {
         if (s.Send("220 ")) s.SendUntilClosed(QByteArray(64 * 1024, 'x'), 256 * kMiB);
       },
       "Connect.Connect: A line of the server's reply is over 8 KiB."},
      {"endless listing of distinct folders",
       [&distinctNames](HostileFtpServer& s) {
         if (!s.LogInUntilList()) return;
         const int data = s.OpenData();
         if (data < 0) return;
         s.SendUntilClosed(distinctNames, 256 * kMiB, data);
         ::close(data);
       },
       "Connect.LIST: The directory listing is over 16 MiB."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder local;
    HostileFtpServer server(c.script);
    const ProgramRun run = SendTo(server, local);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(QString::fromUtf8(run.errors).contains(c.message)) << run.errors.toStdString();
    // An ordinary run stays below 100 MiB; keeping what these servers sent
    // would take more than 256 MiB.
    RecordProperty(std::string(c.name) + " max resident KiB", int(run.maxResidentKiB));
    EXPECT_LT(run.maxResidentKiB, 160 * 1024);
    EXPECT_LT(server.sentBytes, 128 * kMiB);
  }
}

// The password given on the command line is overwritten in the program's own
// argument memory once read: /proc/PID/cmdline, which any user may read,
// shows stars while the transfer runs. The run still logs in with it.
TEST(HostileFtpServer, TheProcessListShowsNoPasswordDuringARun) {
  testing_support::TempFolder local;
  std::atomic<pid_t> child{0};
  QByteArray seen;
  QString pass;
  HostileFtpServer server([&](HostileFtpServer& s) {
    while (child == 0) std::this_thread::yield();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(child.load()));
    if (cmdline.open(QIODevice::ReadOnly)) seen = cmdline.readAll();
    s.Send("220 ready\r\n");
    s.ReadCommand();
    s.Send("331 password please\r\n");
    pass = s.ReadCommand();
    s.Send("530 not today\r\n");
  });
  const ProgramRun run = SendTo(server, local, QStringLiteral("S3cr3t-pw"), [&child](pid_t pid) { child = pid; });
  seen.replace('\0', ' ');
  EXPECT_TRUE(seen.contains("/FTP:ann:*********@127.0.0.1:")) << seen.toStdString();
  EXPECT_FALSE(seen.contains("S3cr3t")) << seen.toStdString();
  EXPECT_EQ(pass, "PASS S3cr3t-pw");
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(run.errors.contains("Connect.PASS: not today")) << run.errors.toStdString();
}

// The password of a component switch as the login reader takes it: after
// the user name's colon, up to the next "@".
TEST(HostileFtpServer, PasswordSpansOnlyTheLoginsPassword) {
  struct Case {
    const char* argument;
    QByteArray hidden;
  };
  const Case cases[] = {
      {"/FTP:ann:S3cret@host:21", "/FTP:ann:******@host:21"},
      {"/WEBDAV:ann:pa:ss@host", "/WEBDAV:ann:*****@host"},
      {"/FTP:ann:@host:21", "/FTP:ann:@host:21"},
      {"/FTP:ann:no-at-sign", "/FTP:ann:**********"},
      {"/ftp:ann:S3cret@host:21", "/ftp:ann:S3cret@host:21"},
      {"/FS:ann:S3cret@host", "/FS:ann:S3cret@host"},
      {"/file:/a:b@c", "/file:/a:b@c"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(testing_support::HiddenArgument(c.argument, ferrywing::PasswordInArgument), c.hidden) << c.argument;
}

}  // namespace
