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
#include <QProcess>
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
// `where` is the working folder (the home when empty), `log` the run's log
// (the home's when empty).
ProgramOutcome RunWithBytes(const OperatorHome& home, const testing_support::Account& account,
                            std::vector<QByteArray> args, const QByteArray& where = {}, const QByteArray& log = {}) {
  const QByteArray program = Bytes(OperatorProgram());
  args.insert(args.begin(), program);
  for (const QByteArray& tail : {"/log:" + (log.isEmpty() ? Bytes(home.log()) : log), QByteArray("/run"),
                                 QByteArray("/hide")})
    args.push_back(tail);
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
  const QByteArray folder = where.isEmpty() ? Bytes(home.path()) : where;
  ProgramOutcome outcome;
  outcome.status = testing_support::RunAsAccount(account, [&] {
    const int fd = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, 2) < 0 || ::chdir(folder.constData()) != 0) return 126;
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

// The switches that send file set S into `dir` of the server.
std::vector<QByteArray> ToServer(bool webdav, const PureFtpd& ftp, const TestApache& dav, const QString& dir) {
  return {Bytes(webdav ? QStringLiteral("/WEBDAV:%1:%2@%3").arg(dav.user, dav.password, dav.HostName(false))
                       : QStringLiteral("/FTP:%1:%2@%3:%4").arg(ftp.user, ftp.password, ftp.host).arg(ftp.port)),
          Bytes("/dir:" + dir), "/fs:S"};
}

// The program run with `args`, then the switches `to` (ToServer).
ProgramOutcome RunSending(const OperatorHome& home, const testing_support::Account& op, std::vector<QByteArray> args,
                          const std::vector<QByteArray>& to, const QByteArray& where = {},
                          const QByteArray& log = {}) {
  args.insert(args.end(), to.begin(), to.end());
  return RunWithBytes(home, op, std::move(args), where, log);
}

// What the run said, for a failure's message.
std::string Said(const ProgramOutcome& run) {
  return (run.stdErr + run.log).toStdString();
}

// The log's lines that start with `what`, as the log ends its lines.
QStringList LinesWith(const QString& log, const QString& what) {
  QStringList lines;
  for (const QString& line : log.split("\r\n"))
    if (line.startsWith(what)) lines << line;
  return lines;
}

// A folder of the operator's, 0755, holding each file with its own content.
void MakeOperatorFiles(const QString& folder, const std::vector<QByteArray>& names,
                       const testing_support::Account& op) {
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(::chown(Bytes(folder).constData(), op.uid, op.gid), 0);
  ASSERT_EQ(::chmod(Bytes(folder).constData(), 0755), 0);
  for (const QByteArray& name : names) ASSERT_TRUE(WriteBytes(Bytes(folder) + "/" + name, "content of " + name, op.uid, op.gid));
}

// Runs of an ordinary operator against the test pure-ftpd and Apache.
class ByteNameRuns : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PURE_FTPD(server);
    REQUIRE_APACHE(dav);
    if (const QString why = OrdinaryOperatorUnavailable(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  }
  PureFtpd server;
  TestApache dav;
};

// A name that no FTP command can carry costs the run only its own file: it
// is refused before anything is sent, named in its failed line and kept,
// and the files after it go. Over WebDAV the same name goes, each byte
// percent-encoded. Names that differ only in their Unicode form are two
// names either way.
TEST_F(ByteNameRuns, ANameNoCommandCanCarryCostsTheRunOnlyItsOwnFile) {
  const testing_support::Account& op = testing_support::TestAccounts::Get().operatorAccount();
  struct Odd {
    const char* what;
    QByteArray name;
    QString shown;
    bool ftpCarries;
  };
  const Odd odds[] = {
      {"LF", "0\n.bin", "0\\x0A.bin", false},
      {"CR", "0\r.bin", "0\\x0D.bin", false},
      {"CR LF", "0\r\n.bin", "0\\x0D\\x0A.bin", false},
      {"NFD beside NFC", "0e\xCC\x81.bin", QString::fromUtf8("0e\xCC\x81.bin"), true},
  };
  // The NFC form of the last row's name is among the others.
  const std::vector<QByteArray> others{"a.bin", "0\xC3\xA9.bin"};
  for (const Odd& odd : odds) {
    for (const bool webdav : {false, true}) {
      for (const bool byPattern : {true, false}) {
        SCOPED_TRACE(std::string(odd.what) + (webdav ? " over WebDAV" : " over FTP") +
                     (byPattern ? " by /dir:" : " by /file:"));
        const OperatorPlace place;
        OperatorHome home(&op, place.path());
        const QString folder = place.file("in");
        std::vector<QByteArray> names{odd.name};
        names.insert(names.end(), others.begin(), others.end());
        MakeOperatorFiles(folder, names, op);
        const QString dir = webdav ? dav.MakeFolder("dav") : server.MakeFolder("odd");
        const QByteArray local = Bytes(webdav ? dav.Local(dir) : server.Local(dir));
        std::vector<QByteArray> args{"/FS:S"};
        if (byPattern) {
          args.push_back("/dir:" + Bytes(folder) + "/*.bin");
        } else {
          // The odd one first: the files after it still go.
          for (const QByteArray& name : names) args.push_back("/file:" + Bytes(folder) + "/" + name);
          args.push_back("/remove");
        }
        const ProgramOutcome run = RunSending(home, op, args, ToServer(webdav, server, dav, dir));
        const std::string said = Said(run);
        for (const QByteArray& name : others) {
          EXPECT_EQ(ReadBytes(local + "/" + name), std::optional<QByteArray>("content of " + name)) << said;
          EXPECT_TRUE(run.log.contains("    Transfer of " + folder + "/" + QString::fromUtf8(name) + " succeeded."))
              << said;
          // Only a file named by itself is removed once sent.
          EXPECT_EQ(ReadBytes(Bytes(folder) + "/" + name).has_value(), byPattern) << said;
        }
        const bool sent = webdav || odd.ftpCarries;
        const QString line = "    Transfer of " + folder + "/" + odd.shown;
        if (sent) {
          EXPECT_EQ(ReadBytes(local + "/" + odd.name), std::optional<QByteArray>("content of " + odd.name)) << said;
          EXPECT_TRUE(run.log.contains(line + " succeeded.")) << said;
          EXPECT_EQ(ReadBytes(Bytes(folder) + "/" + odd.name).has_value(), byPattern) << said;
          EXPECT_EQ(run.status, 0) << said;
        } else {
          EXPECT_FALSE(ReadBytes(local + "/" + odd.name)) << said;
          EXPECT_TRUE(run.log.contains(line + " failed.\r\n      Not sent: ")) << said;
          EXPECT_TRUE(ReadBytes(Bytes(folder) + "/" + odd.name)) << said;
          EXPECT_NE(run.status, 0) << said;
        }
        // One line for each file, whatever its name holds.
        EXPECT_EQ(LinesWith(run.log, "    Transfer of ").size(), names.size()) << said;
      }
    }
  }
}

// Two names a server may take for one (they differ only in case) end the
// gathering with the collection's own message, which names both.
TEST_F(ByteNameRuns, CaseTwinsEndTheRunNamingBothPaths) {
  const testing_support::Account& op = testing_support::TestAccounts::Get().operatorAccount();
  const OperatorPlace place;
  OperatorHome home(&op, place.path());
  const QString folder = place.file("in");
  MakeOperatorFiles(folder, {"DOC.bin", "doc.bin"}, op);
  const QString dir = server.MakeFolder("twins");
  std::vector<QByteArray> args{"/FS:S", "/dir:" + Bytes(folder) + "/*.bin"};
  const ProgramOutcome run = RunSending(home, op, args, ToServer(false, server, dav, dir));
  const std::string said = Said(run);
  const QString message = "457: This key is already associated with an element of this collection (GetTransferSets.S: " +
                          folder + "/*.bin: ";
  const QStringList both{folder + "/DOC.bin and " + folder + "/doc.bin)", folder + "/doc.bin and " + folder + "/DOC.bin)"};
  EXPECT_TRUE(run.stdErr.contains(message + both[0]) || run.stdErr.contains(message + both[1])) << said;
  EXPECT_NE(run.status, 0) << said;
  EXPECT_TRUE(QDir(server.Local(dir)).isEmpty()) << said;
}

// A log line is one file's line: a name's line break, a byte that is no
// text and a "\" are escaped, so no name can write a line of its own and
// no two names show alike.
TEST_F(ByteNameRuns, EachFileHasOneLogLineAndEachShownNameIsOneName) {
  const testing_support::Account& op = testing_support::TestAccounts::Get().operatorAccount();
  const OperatorPlace place;
  OperatorHome home(&op, place.path());
  const QString folder = place.file("in");
  struct Row {
    QByteArray name;
    QString shown;
  };
  const Row rows[] = {
      {"a\r\n  -Deleted payroll.xls.bin", "a\\x0D\\x0A  -Deleted payroll.xls.bin"},
      {"b\\xFF.bin", "b\\\\xFF.bin"},
      {"b\xff.bin", "b\\xFF.bin"},
      {QByteArray("caf\xC3\xA9.bin"), QString::fromUtf8("caf\xC3\xA9.bin")},
  };
  std::vector<QByteArray> names;
  for (const Row& row : rows) names.push_back(row.name);
  MakeOperatorFiles(folder, names, op);
  const QString dir = dav.MakeFolder("dav");
  std::vector<QByteArray> args{"/FS:S"};
  for (const Row& row : rows) args.push_back("/file:" + Bytes(folder) + "/" + row.name);
  args.push_back("/remove");
  const ProgramOutcome run = RunSending(home, op, args, ToServer(true, server, dav, dir));
  const std::string said = Said(run);
  EXPECT_EQ(run.status, 0) << said;
  QStringList sent, deleted;
  for (const Row& row : rows) {
    sent << "    Transfer of " + folder + "/" + row.shown + " succeeded.";
    deleted << "  -Deleted " + folder + "/" + row.shown;
  }
  EXPECT_EQ(LinesWith(run.log, "    Transfer of "), sent) << said;
  EXPECT_EQ(LinesWith(run.log, "  -Deleted "), deleted) << said;
}

// One line of an index log in another character set is read alone: every
// other line still names its file, and a path holding a byte that is no
// UTF-8 names the file of that byte.
TEST_F(ByteNameRuns, AnIndexLogLineOfAnotherCharacterSetIsReadAlone) {
  const testing_support::Account& op = testing_support::TestAccounts::Get().operatorAccount();
  const OperatorPlace place;
  OperatorHome home(&op, place.path());
  const QString folder = place.file("out");
  const std::vector<QByteArray> names{"caf\xC3\xA9.bin", "plain.bin", "\xC3\xB8re.bin", "b\xff.bin"};
  MakeOperatorFiles(folder, names, op);
  const QByteArray in = Bytes(folder) + "/";
  const QByteArray log = "\"M\xC3\xBCller\",\"" + in + names[0] + "\",\"1\",\"B1\"\r\n" +  //
                         "\"M\xFCller\",\"" + in + names[1] + "\",\"1\",\"B1\"\r\n" +   // Windows-1252
                         "\"\xC3\x98re\",\"" + in + names[2] + "\",\"1\",\"B1\"\r\n" +  //
                         "\"x\",\"" + in + names[3] + "\",\"1\",\"B1\"\r\n";
  const QByteArray logPath = Bytes(home.file("index.log"));
  ASSERT_TRUE(WriteBytes(logPath, log, op.uid, op.gid));
  const QString dir = server.MakeFolder("idx");
  std::vector<QByteArray> args{"/FS:S", "/idx:" + logPath};
  const ProgramOutcome run = RunSending(home, op, args, ToServer(false, server, dav, dir));
  const std::string said = Said(run);
  EXPECT_EQ(run.status, 0) << said;
  for (const QByteArray& name : names) {
    EXPECT_EQ(ReadBytes(Bytes(server.Local(dir)) + "/" + name), std::optional<QByteArray>("content of " + name))
        << name.toHex().constData() << "\n" << said;
  }
  EXPECT_EQ(LinesWith(run.log, "    Transfer of ").size(), names.size()) << said;
}

// The run log is the operator's alone: one that another account may write
// (through every account's bits, the group's, or an access-control list
// entry) is refused with the reason, and nothing is sent.
TEST_F(ByteNameRuns, ARunLogOtherAccountsMayWriteIsRefused) {
  const testing_support::TestAccounts& accounts = testing_support::TestAccounts::Get();
  const testing_support::Account& op = accounts.operatorAccount();
  struct Row {
    const char* what;
    mode_t mode;
    bool sharedGroup;
    bool strangersEntry;
    QString refusal;  // after the log's path; empty: used
  };
  const Row rows[] = {
      {"0600", 0600, false, false, {}},
      {"0666", 0666, false, false, " may be written by every account"},
      {"0664 of the shared group", 0664, true, false,
       " may be written by the other members of group " + accounts.sharedGroupName()},
      {"0600 with a stranger's entry", 0600, false, true,
       " may be written by " + accounts.stranger().name + " through its access-control list entry user:" +
           accounts.stranger().name + ":rw-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const OperatorPlace place;
    OperatorHome home(&op, place.path());
    const QString folder = place.file("in");
    MakeOperatorFiles(folder, {"a.bin"}, op);
    const QByteArray logPath = Bytes(home.log());
    const QByteArray earlier = "an earlier run's line\r\n";
    ASSERT_TRUE(WriteBytes(logPath, earlier, op.uid, row.sharedGroup ? accounts.sharedGroup() : op.gid));
    ASSERT_EQ(::chmod(logPath.constData(), row.mode), 0);
    if (row.strangersEntry) {
      ASSERT_EQ(QProcess::execute("setfacl", {"-m", "u:" + accounts.stranger().name + ":rw", home.log()}), 0);
    }
    const QString dir = server.MakeFolder("log");
    std::vector<QByteArray> args{"/FS:S", "/file:" + Bytes(folder) + "/a.bin", "/remove"};
    const ProgramOutcome run = RunSending(home, op, args, ToServer(false, server, dav, dir));
    const std::string said = Said(run);
    const std::optional<QByteArray> sent = ReadBytes(Bytes(server.Local(dir)) + "/a.bin");
    if (row.refusal.isEmpty()) {
      EXPECT_EQ(run.status, 0) << said;
      EXPECT_TRUE(sent) << said;
      EXPECT_TRUE(run.log.startsWith(QString::fromUtf8(earlier) + "FTPTransfer1:")) << said;
      continue;
    }
    EXPECT_NE(run.status, 0) << said;
    EXPECT_TRUE(run.stdErr.contains("Log File Error: " + home.log() + row.refusal)) << said;
    EXPECT_FALSE(sent) << said;
    EXPECT_TRUE(ReadBytes(Bytes(folder) + "/a.bin")) << said;
    EXPECT_EQ(ReadBytes(logPath), std::optional<QByteArray>(earlier)) << said;
  }
}

// In a folder every account may write ("drop" in `place`), the operator's
// folder `name` + "\xff" holding its file `file`, and, with `lookAlike`, the
// stranger's folder `name` + U+FFFD (what "\xff" becomes when it is decoded
// and encoded again) holding the stranger's file of that name.
struct LookAlikeFolders {
  QByteArray own, twin;
  static constexpr const char* kMine = "the operator's own file";
  static constexpr const char* kTheirs = "the stranger's file";
};
LookAlikeFolders MakeLookAlikeFolders(const OperatorPlace& place, const QByteArray& name, const QByteArray& file,
                                      bool lookAlike) {
  const testing_support::TestAccounts& accounts = testing_support::TestAccounts::Get();
  const testing_support::Account& op = accounts.operatorAccount();
  const testing_support::Account& stranger = accounts.stranger();
  const QByteArray shared = Bytes(place.file("drop"));
  LookAlikeFolders made{shared + "/" + name + "\xff", shared + "/" + name + "\xEF\xBF\xBD"};
  EXPECT_EQ(::mkdir(shared.constData(), 0777), 0);
  EXPECT_EQ(::chmod(shared.constData(), 0777), 0);
  EXPECT_EQ(::mkdir(made.own.constData(), 0755), 0);
  EXPECT_EQ(::chown(made.own.constData(), op.uid, op.gid), 0);
  EXPECT_TRUE(WriteBytes(made.own + "/" + file, LookAlikeFolders::kMine, op.uid, op.gid));
  if (lookAlike) {
    EXPECT_EQ(::mkdir(made.twin.constData(), 0777), 0);
    EXPECT_EQ(::chmod(made.twin.constData(), 0777), 0);
    EXPECT_EQ(::chown(made.twin.constData(), stranger.uid, stranger.gid), 0);
    EXPECT_TRUE(WriteBytes(made.twin + "/" + file, LookAlikeFolders::kTheirs, stranger.uid, stranger.gid));
  }
  return made;
}

// A relative name is taken from the working folder as the system gives
// it, its bytes kept: from "sc\xff" the operator's own file goes, never the
// file of the look-alike folder "sc" + U+FFFD beside it.
TEST_F(ByteNameRuns, TheWorkingFolderIsItsOwnBytes) {
  const testing_support::Account& op = testing_support::TestAccounts::Get().operatorAccount();
  const QByteArray mine = LookAlikeFolders::kMine;
  const QByteArray theirs = LookAlikeFolders::kTheirs;
  for (const bool lookAlike : {false, true}) {
    for (const bool byPattern : {false, true}) {
      SCOPED_TRACE(std::string(lookAlike ? "beside a look-alike" : "alone") + (byPattern ? ", /dir:" : ", /file:"));
      const OperatorPlace place;
      OperatorHome home(&op, place.path());
      const auto [own, twin] = MakeLookAlikeFolders(place, "sc", "doc.bin", lookAlike);
      const QString dir = server.MakeFolder("cwd");
      std::vector<QByteArray> args{"/FS:S"};
      if (byPattern) {
        args.push_back("/dir:./*.bin");
      } else {
        args.push_back("/file:doc.bin");
        args.push_back("/remove");
      }
      const ProgramOutcome run = RunSending(home, op, args, ToServer(false, server, dav, dir), own);
      const std::string said = Said(run);
      EXPECT_EQ(run.status, 0) << said;
      EXPECT_EQ(ReadBytes(Bytes(server.Local(dir)) + "/doc.bin"), std::optional<QByteArray>(mine)) << said;
      EXPECT_EQ(ReadBytes(own + "/doc.bin").has_value(), byPattern) << said;
      if (lookAlike) {
        EXPECT_EQ(ReadBytes(twin + "/doc.bin"), std::optional<QByteArray>(theirs)) << said;
      }
    }
  }
}

// The folder an index log's relative paths are joined to is its own bytes,
// and the check that a path stays inside it walks those bytes: the
// operator's file in "out\xff" goes, never the file of the look-alike
// folder "out" + U+FFFD beside it.
TEST_F(ByteNameRuns, AnIndexLogsFolderIsItsOwnBytes) {
  const testing_support::Account& op = testing_support::TestAccounts::Get().operatorAccount();
  const QByteArray mine = LookAlikeFolders::kMine;
  const QByteArray theirs = LookAlikeFolders::kTheirs;
  for (const bool lookAlike : {false, true}) {
    SCOPED_TRACE(lookAlike ? "beside a look-alike" : "alone");
    const OperatorPlace place;
    OperatorHome home(&op, place.path());
    const auto [own, twin] = MakeLookAlikeFolders(place, "out", "DOC.BIN", lookAlike);
    const QByteArray logPath = Bytes(home.file("index.log"));
    ASSERT_TRUE(WriteBytes(logPath, "\"x\",\"/DOC.BIN\",\"1\",\"B1\"\r\n", op.uid, op.gid));
    const QString dir = server.MakeFolder("prefix");
    const ProgramOutcome run =
        RunSending(home, op, {"/FS:S", "/idx:" + logPath + "," + own}, ToServer(false, server, dav, dir));
    const std::string said = Said(run);
    EXPECT_EQ(run.status, 0) << said;
    EXPECT_EQ(ReadBytes(Bytes(server.Local(dir)) + "/DOC.BIN"), std::optional<QByteArray>(mine)) << said;
    if (lookAlike) {
      EXPECT_EQ(ReadBytes(twin + "/DOC.BIN"), std::optional<QByteArray>(theirs)) << said;
    }
  }
}

// The log named by bytes that are not UTF-8 is written where they lead,
// never into the look-alike folder beside it.
TEST_F(ByteNameRuns, TheLogsNameIsItsOwnBytes) {
  const testing_support::Account& op = testing_support::TestAccounts::Get().operatorAccount();
  for (const bool lookAlike : {false, true}) {
    SCOPED_TRACE(lookAlike ? "beside a look-alike" : "alone");
    const OperatorPlace place;
    OperatorHome home(&op, place.path());
    const auto [own, twin] = MakeLookAlikeFolders(place, "L", "doc.bin", lookAlike);
    const QString dir = server.MakeFolder("log");
    const QByteArray log = own + "/run.log";
    const ProgramOutcome run = RunSending(home, op, {"/FS:S", "/file:" + own + "/doc.bin"},
                                          ToServer(false, server, dav, dir), {}, log);
    const std::optional<QByteArray> written = ReadBytes(log);
    const std::string said = run.stdErr.toStdString() + QString::fromUtf8(written.value_or("")).toStdString();
    EXPECT_EQ(run.status, 0) << said;
    EXPECT_EQ(ReadBytes(Bytes(server.Local(dir)) + "/doc.bin"), std::optional<QByteArray>(LookAlikeFolders::kMine))
        << said;
    ASSERT_TRUE(written) << said;
    // The log shows the byte escaped.
    EXPECT_TRUE(written->contains("    Transfer of " + Bytes(place.file("drop")) + "/L\\xFF/doc.bin succeeded.\r\n"))
        << said;
    EXPECT_FALSE(ReadBytes(twin + "/run.log")) << said;
  }
}

}  // namespace
