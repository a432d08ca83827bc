// File names are bytes: a name that is no UTF-8 is listed, opened, sent and
// removed under its own bytes, never decoded to text and encoded again, so
// it is never taken for another name (a stranger's file under the bytes of
// U+FFFD). The command line is taken as the raw arguments. A name that
// cannot be sent is named, escaped, in a failed line, and the run ends 1.
// Runs an ordinary operator against the test pure-ftpd and Apache.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <functional>
#include <vector>

#include "tests/ferrywing/ftp_servers.h"
#include "tests/ferrywing/operator_runs.h"
#include "tests/ferrywing/webdav_servers.h"

namespace {

using namespace ferrywing_test;

QByteArray Bytes(const QString& path) {
  return QFile::encodeName(path);
}

bool WriteBytes(const QByteArray& path, const QByteArray& content, uid_t uid, gid_t gid) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
  ::close(fd);
  return written && ::chown(path.constData(), uid, gid) == 0;
}

// The file's content; nothing when there is none.
std::optional<QByteArray> ReadBytes(const QByteArray& path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QByteArray content;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, qsizetype(got));
  ::close(fd);
  return content;
}

// The program run by the operator with these very bytes as its arguments
// (a QProcess would encode them from text), as OperatorHome::Run runs it.
ProgramOutcome RunWithBytes(const OperatorHome& home, const testing_support::Account& account,
                            std::vector<QByteArray> args) {
  const QByteArray program = Bytes(OperatorProgram());
  args.insert(args.begin(), program);
  for (const QString& tail : {"/log:" + home.log(), QStringLiteral("/run"), QStringLiteral("/hide")})
    args.push_back(Bytes(tail));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "FERRYWING_PASSWORD"}) env.remove(name);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_CONFIG_HOME", home.file("config"));
  env.insert("XDG_STATE_HOME", home.file("state"));
  env.insert("XDG_DATA_HOME", home.file("data"));
  env.insert("XDG_CACHE_HOME", home.file("cache"));
  env.insert("XDG_RUNTIME_DIR", home.file("run"));
  std::vector<QByteArray> environment;
  for (const QString& entry : env.toStringList()) environment.push_back(entry.toUtf8());
  std::vector<char*> argv, envp;
  for (QByteArray& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (QByteArray& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const QByteArray errors = Bytes(home.file("stderr.txt"));
  const QByteArray where = Bytes(home.path());
  ProgramOutcome outcome;
  outcome.status = testing_support::RunAsAccount(account, [&] {
    const int fd = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(where.constData()) != 0) return 126;
    ::execve(program.constData(), argv.data(), envp.data());
    return 127;
  });
  outcome.stdErr = QString::fromUtf8(ReadBytes(errors).value_or(QByteArray()));
  outcome.log = QString::fromUtf8(ReadBytes(Bytes(home.log())).value_or(QByteArray()));
  return outcome;
}

TEST(ByteNames, ANameThatIsNoTextIsSentUnderItsOwnBytesOrNamed) {
  PureFtpd server;
  REQUIRE_PURE_FTPD(server);
  TestApache dav;
  REQUIRE_APACHE(dav);
  if (const QString why = OrdinaryOperatorUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const testing_support::TestAccounts& accounts = testing_support::TestAccounts::Get();
  const testing_support::Account& op = accounts.operatorAccount();
  const testing_support::Account& stranger = accounts.stranger();
  const QByteArray mine = "the operator's own file";
  const QByteArray theirs = "the stranger's twin";
  // U+FFFD's UTF-8: what "\xff" became when it was decoded and encoded again.
  const QByteArray twinName = "b\xEF\xBF\xBD.bin";
  struct Row {
    const char* name;
    // In the row's folder: the operator's file (relative name) and the
    // folder it lies in, made by the row.
    QByteArray file;
    bool shared;       // in a folder every account may write (0777), beside a stranger's twin
    bool byPattern;    // "/dir:FOLDER/*.bin" (with "/R" when the file lies in a sub-folder), else "/file:"
    QByteArray shown;  // the name as the log shows it
    bool sendable;     // the name can go over FTP
    bool webdav = false;  // sent over WebDAV (each byte percent-encoded), else over FTP
  };
  const Row rows[] = {
      {"/file: of b\\xff.bin", "b\xff.bin", false, false, "b\\xFF.bin", true},
      {"/dir: of \\xe9.bin", "\xe9.bin", false, true, "\\xE9.bin", true},
      {"/R into sub\\xe9/", "sub\xe9/c.bin", false, true, "sub\\xE9/c.bin", true},
      {"/file: beside a stranger's U+FFFD twin", "b\xff.bin", true, false, "b\\xFF.bin", true},
      {"/dir: beside a stranger's U+FFFD twin", "b\xff.bin", true, true, "b\\xFF.bin", true},
      {"/file: of a name with a line break", "c\nd.bin", false, false, "c\\x0Ad.bin", false},
      {"/file: of b\\xff.bin over WebDAV", "b\xff.bin", false, false, "b\\xFF.bin", true, true},
      {"/dir: beside a stranger's twin over WebDAV", "b\xff.bin", true, true, "b\\xFF.bin", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const OperatorPlace place;
    OperatorHome home(&op, place.path());
    const QString folder = place.file(row.shared ? "drop" : "in");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chown(Bytes(folder).constData(), row.shared ? 0 : op.uid, row.shared ? 0 : op.gid), 0);
    ASSERT_EQ(::chmod(Bytes(folder).constData(), row.shared ? 0777 : 0755), 0);
    const QByteArray path = Bytes(folder) + "/" + row.file;
    if (row.file.contains('/')) {
      const QByteArray sub = path.left(path.lastIndexOf('/'));
      ASSERT_EQ(::mkdir(sub.constData(), 0755), 0);
      ASSERT_EQ(::chown(sub.constData(), op.uid, op.gid), 0);
    }
    ASSERT_TRUE(WriteBytes(path, mine, op.uid, op.gid));
    const QByteArray twin = Bytes(folder) + "/" + twinName;
    if (row.shared) {
      ASSERT_TRUE(WriteBytes(twin, theirs, stranger.uid, stranger.gid));
    }
    const QString dir = row.webdav ? dav.MakeFolder("dav") : server.MakeFolder("names");
    const QString local = row.webdav ? dav.Local(dir) : server.Local(dir);
    std::vector<QByteArray> args{"/FS:S"};
    if (row.byPattern) {
      args.push_back("/dir:" + Bytes(folder) + "/*.bin");
      if (row.file.contains('/')) args.push_back("/R");
    } else {
      args.push_back("/file:" + path);
    }
    // Only a file named by itself is removed once sent.
    const bool remove = !row.byPattern;
    if (remove) args.push_back("/remove");
    args.push_back(Bytes(row.webdav ? QStringLiteral("/WEBDAV:%1:%2@%3").arg(dav.user, dav.password, dav.HostName(false))
                                    : QStringLiteral("/FTP:%1:%2@%3:%4")
                                          .arg(server.user, server.password, server.host)
                                          .arg(server.port)));
    args.push_back(Bytes("/dir:" + dir));
    args.push_back("/fs:S");
    const ProgramOutcome run = RunWithBytes(home, op, args);
    const QString said = run.stdErr + run.log;
    const QString shown = folder + "/" + QString::fromUtf8(row.shown);
    const QByteArray remote = Bytes(local) + "/" + row.file.mid(row.file.lastIndexOf('/') + 1);
    const std::optional<QByteArray> sent = ReadBytes(remote);
    if (row.sendable) {
      EXPECT_EQ(run.status, 0) << said.toStdString();
      EXPECT_EQ(sent, std::optional<QByteArray>(mine)) << said.toStdString();
      EXPECT_TRUE(run.log.contains("    Transfer of " + shown + " succeeded.")) << said.toStdString();
      // Sent, it goes.
      if (remove) {
        EXPECT_FALSE(ReadBytes(path)) << said.toStdString();
      }
    } else {
      EXPECT_EQ(run.status, 1) << said.toStdString();
      EXPECT_FALSE(sent) << said.toStdString();
      EXPECT_TRUE(run.log.contains("    Transfer of " + shown + " failed.")) << said.toStdString();
      EXPECT_EQ(ReadBytes(path), std::optional<QByteArray>(mine)) << said.toStdString();
    }
    if (row.shared) {
      // The twin is the stranger's: never taken for the operator's file,
      // and never removed for it.
      EXPECT_EQ(ReadBytes(twin), std::optional<QByteArray>(theirs)) << said.toStdString();
      const std::optional<QByteArray> twinSent = ReadBytes(Bytes(local) + "/" + twinName);
      if (row.byPattern) {
        EXPECT_EQ(twinSent.value_or(theirs), theirs) << said.toStdString();
      } else {
        EXPECT_FALSE(twinSent) << said.toStdString();
      }
    }
  }
  // A folder pattern whose folder is not there names it with its byte
  // shown, on standard error as in the log.
  const OperatorPlace place;
  OperatorHome home(&op, place.path());
  const QString dir = server.MakeFolder("names");
  const ProgramOutcome run = RunWithBytes(
      home, op,
      {"/FS:S", "/dir:" + Bytes(place.path()) + "/n\xff/*.bin",
       Bytes(QStringLiteral("/FTP:%1:%2@%3:%4").arg(server.user, server.password, server.host).arg(server.port)),
       Bytes("/dir:" + dir), "/fs:S"});
  const QString shown = place.path() + "/n\\xFF";
  const QString expected =
      "76: Path not found (GetTransferSets.S: " + shown + "/*.bin: " + shown + ": No such file or directory)";
  EXPECT_TRUE(run.stdErr.contains(expected)) << (run.stdErr + run.log).toStdString();
  EXPECT_TRUE(run.log.contains("    Failed: " + expected)) << (run.stdErr + run.log).toStdString();
  EXPECT_NE(run.status, 0);
}

}  // namespace
