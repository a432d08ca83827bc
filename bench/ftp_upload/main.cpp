// Two measures of sending by FTP, against the test pure-ftpd that
// scripts/servers/ftp starts: this program starts one of its own (and stops
// it) unless the QM_FTP_* variables name a running one. Its own keeps what
// it receives in memory (/dev/shm where there is one): the server writing
// 1.2 GB to a disk that other work also writes to made the same sender's
// rounds differ by five times, and it is the senders that are compared.
//
// 1. Our FTP client against curl in active mode on the same files: by
//    default 200 files of 1 MB and one of 1 GB, in --rounds rounds (3), the
//    order of the two senders swapped each round, each sender's best round
//    counted. Every timed part starts with the files and the server's copies
//    of earlier parts on disk (sync), so neither sender pays for writing
//    back what came before it. ratio_curl is our time over curl's, peak_mb
//    our peak resident memory, which must stay flat for the big file.
// 2. The program itself in a hidden run ("/run /hide") of a file set of many
//    small files, once with 2,000 and once with 20,000. files_per_s is the
//    rate of the large run; ratio_2k_20k the time per file of the large run
//    over that of the small one, which stays near 1 when a run's cost grows
//    with its file count and no faster (the goal is at most 1.2).
// 3. The large run again from a project file that names each file (a file
//    found through a "/dir:" pattern is never removed), once without and
//    once with "/remove": removal_s is the difference, removal_share its
//    part of the run with "/remove".
//
// load_1m is the machine's load when the benchmark started: with other work
// running, both senders slow down and the ratio says more than the seconds.
// Prints name=value lines.
//
//   ftp_upload [--small N] [--small-mb M] [--big-mb B] [--rounds R] [--run-small N] [--run-large N]
//              [--no-curl] [--no-remove]

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "bench/upload_bench.h"
#include "common/event_pump.h"
#include "ferrywing/protocols/ftp_client.h"

namespace {

struct FtpServer {
  QString host;
  int port = 0;
  QString user;
  QString password;
  QString home;
};

std::optional<FtpServer> ServerFromEnvironment() {
  FtpServer server{qEnvironmentVariable("QM_FTP_HOST"), qEnvironmentVariableIntValue("QM_FTP_PORT"),
                   qEnvironmentVariable("QM_FTP_USER"), qEnvironmentVariable("QM_FTP_PASSWORD"),
                   qEnvironmentVariable("QM_FTP_HOME")};
  if (server.host.isEmpty() || server.port == 0 || server.home.isEmpty()) return std::nullopt;
  return server;
}

// The test server's script, started in `folder`; it writes the variables
// into folder/env.
class OwnServer {
 public:
  explicit OwnServer(const QString& folder) : folder_(folder) {}
  ~OwnServer() {
    if (started_) Script(QStringLiteral("stop"));
  }

  std::optional<FtpServer> Start() {
    started_ = Script(QStringLiteral("start"));
    if (!started_) return std::nullopt;
    QFile env(folder_ + QStringLiteral("/env"));
    if (!env.open(QIODevice::ReadOnly)) return std::nullopt;
    FtpServer server;
    for (const QByteArray& line : env.readAll().split('\n')) {
      const QString text = QString::fromUtf8(line);
      const QString name = text.section(QLatin1Char('='), 0, 0);
      const QString value = text.section(QLatin1Char('='), 1);
      if (name == QLatin1String("QM_FTP_HOST")) server.host = value;
      if (name == QLatin1String("QM_FTP_PORT")) server.port = value.toInt();
      if (name == QLatin1String("QM_FTP_USER")) server.user = value;
      if (name == QLatin1String("QM_FTP_PASSWORD")) server.password = value;
      if (name == QLatin1String("QM_FTP_HOME")) server.home = value;
    }
    return server;
  }

 private:
  bool Script(const QString& action) {
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("bash"), {QStringLiteral(QM_SOURCE_DIR "/scripts/servers/ftp"), action, folder_});
    return script.waitForFinished(-1) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
  }

  QString folder_;
  bool started_ = false;
};

QString Option(const QStringList& args, const QString& name, const QString& fallback) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// Seconds our client takes to send the files into a fresh folder; -1 on a
// failure.
double TimeOurs(const FtpServer& server, const QStringList& files) {
  common::EventPump pump;
  ferrywing::RecordingLog log;
  ferrywing::fwFTPClient client(pump);
  client.InitSockets(log);
  client.HostName = server.host;
  client.portNumber = server.port;
  client.userName = server.user;
  client.password = server.password;
  const QString ours = bench::MakeRemoteFolder(server.home, QStringLiteral("ours"));
  ::sync();
  QElapsedTimer timer;
  timer.start();
  bool ok = client.Connect() == 1 && client.ChangeDirectory(ours) == 1;
  for (const QString& file : files) {
    if (!ok) break;
    ok = client.UploadFile(file, QFileInfo(file).fileName()) == 1;
  }
  client.QuitSession();
  client.CloseConnection();
  const double seconds = timer.nsecsElapsed() / 1e9;
  QDir(server.home + ours).removeRecursively();
  if (!ok) {
    std::fprintf(stderr, "ftp_upload: %s\n", qPrintable(client.strSocketError));
    return -1;
  }
  return seconds;
}

// Seconds curl takes for the same; -1 on a failure.
double TimeCurl(const FtpServer& server, const QStringList& files, const QString& work) {
  // curl sends every file over one connection; the log-in goes through a
  // netrc file so the password stays out of its arguments.
  const QString netrc = work + QStringLiteral("/netrc");
  QFile netrcFile(netrc);
  netrcFile.open(QIODevice::WriteOnly);
  netrcFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  netrcFile.write(
      QStringLiteral("machine %1 login %2 password %3\n").arg(server.host, server.user, server.password).toUtf8());
  netrcFile.close();
  const QString theirs = bench::MakeRemoteFolder(server.home, QStringLiteral("curl"));
  QStringList curlArgs{"-s", "-S", "--netrc-file", netrc, "-P", server.host};
  for (const QString& file : files) {
    curlArgs
        << "-T" << file
        << QStringLiteral("ftp://%1:%2%3/%4").arg(server.host).arg(server.port).arg(theirs, QFileInfo(file).fileName());
  }
  ::sync();
  const double seconds = bench::TimeCurl(curlArgs, "ftp_upload");
  QDir(server.home + theirs).removeRecursively();
  return seconds;
}

// Our client and curl on the same files, round by round.
bool CompareWithCurl(const FtpServer& server, const QStringList& args, const QString& work) {
  const QStringList files = bench::MakeFiles(args, work);
  const int rounds = std::max(1, Option(args, QStringLiteral("--rounds"), QStringLiteral("3")).toInt());
  double ours = -1;
  double curl = -1;
  const auto best = [](double& kept, double seconds) {
    if (seconds < 0) return false;
    kept = kept < 0 ? seconds : std::min(kept, seconds);
    return true;
  };
  bool ok = true;
  for (int round = 0; round < rounds && ok; ++round) {
    double oursNow = -1;
    double curlNow = -1;
    if (round % 2 == 0) {
      ok = best(ours, oursNow = TimeOurs(server, files)) && best(curl, curlNow = TimeCurl(server, files, work));
    } else {
      ok = best(curl, curlNow = TimeCurl(server, files, work)) && best(ours, oursNow = TimeOurs(server, files));
    }
    std::printf("round_%d=ours %.3f curl %.3f\n", round + 1, oursNow, curlNow);
  }
  const long peakKb = bench::PeakResidentKb();
  for (const QString& file : files) QFile::remove(file);
  if (!ok) return false;
  std::printf("rounds=%d\n", rounds);
  bench::Report(files.size(), ours, curl, peakKb);
  return true;
}

// How a hidden run names its files.
enum class RunKind {
  Pattern,         // one "/dir:" pattern on the command line
  ProjectFile,     // a project file with one entry a file
  ProjectRemoval,  // the same with "/remove"
};

// A project file of one file set naming each file and one FTP transfer that
// sends it into `remote`; like every project file it holds the password, so
// only its owner may read it.
QString WriteProject(const FtpServer& server, const QStringList& paths, const QString& remote, const QString& log,
                     const QString& path) {
  QStringList lines{log,
                    QStringLiteral("True"),
                    QStringLiteral("False"),
                    QStringLiteral("<1:S>"),
                    QStringLiteral("False"),
                    QStringLiteral("False"),
                    QString(),
                    QStringLiteral("False"),
                    QString()};
  for (const QString& file : paths) lines << QStringLiteral("<file>") + file + QStringLiteral("</file>");
  lines << QStringLiteral("</1:S>") << QStringLiteral("<2:FTPTransfer1>") << server.host << server.user
        << server.password << QString::number(server.port) << QStringLiteral("<dir>") << remote
        << QStringLiteral("<fs>") << QStringLiteral("S") << QStringLiteral("</fs>") << QStringLiteral("</dir>")
        << QStringLiteral("</2:FTPTransfer1>");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return QString();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
  return path;
}

// Seconds the program takes for a hidden run of `count` small files; -1
// when the run failed, the server did not get them all or (with "/remove")
// a file stayed.
double TimeHiddenRun(const FtpServer& server, int count, const QString& work, RunKind kind = RunKind::Pattern) {
  const QString folder = work + QStringLiteral("/run-%1").arg(count);
  const QStringList paths = bench::MakeRunFiles(folder, count);
  if (paths.size() != count) return -1;
  // Files that waited for the run, as a scan's output does, are on disk:
  // deleting them costs what it costs in use.
  ::sync();
  const QString remote = bench::MakeRemoteFolder(server.home, QStringLiteral("run%1").arg(count));
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The password goes by the environment, out of the process list.
  env.insert(QStringLiteral("FERRYWING_PASSWORD"), server.password);
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString log = work + QStringLiteral("/run-%1.log").arg(count);
  QStringList args{QStringLiteral("/FS:S"),
                   QStringLiteral("/dir:") + folder + QStringLiteral("/*"),
                   QStringLiteral("/FTP:%1:@%2:%3").arg(server.user, server.host).arg(server.port),
                   QStringLiteral("/dir:") + remote,
                   QStringLiteral("/fs:S"),
                   QStringLiteral("/log:") + log,
                   QStringLiteral("/run"),
                   QStringLiteral("/hide")};
  if (kind != RunKind::Pattern) {
    const QString project = WriteProject(server, paths, remote, log, work + QStringLiteral("/run.fwf"));
    if (project.isEmpty()) return -1;
    args = QStringList{project, QStringLiteral("/run"), QStringLiteral("/hide")};
    if (kind == RunKind::ProjectRemoval) args << QStringLiteral("/remove");
  }
  QElapsedTimer timer;
  timer.start();
  program.start(QStringLiteral(FERRYWING_EXE), args);
  const bool finished = program.waitForFinished(-1);
  const double seconds = timer.nsecsElapsed() / 1e9;
  const qsizetype arrived = QDir(server.home + remote).entryList(QDir::Files).size();
  const qsizetype left = QDir(folder).entryList(QDir::Files).size();
  QDir(folder).removeRecursively();
  QDir(server.home + remote).removeRecursively();
  QFile::remove(log);
  const qsizetype leftWanted = kind == RunKind::ProjectRemoval ? 0 : count;
  if (!finished || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0 || arrived != count ||
      left != leftWanted) {
    std::fprintf(stderr, "ftp_upload: the hidden run of %d files failed (exit %d, %lld arrived, %lld left)\n", count,
                 program.exitCode(), static_cast<long long>(arrived), static_cast<long long>(left));
    return -1;
  }
  return seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QFile loadavg(QStringLiteral("/proc/loadavg"));
  if (loadavg.open(QIODevice::ReadOnly)) std::printf("load_1m=%s\n", loadavg.readAll().split(' ').value(0).constData());
  QTemporaryDir work;
  QTemporaryDir serverFolder(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/ftp_upload-server-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/ftp_upload-server-XXXXXX"));
  OwnServer own(serverFolder.path());
  std::optional<FtpServer> server = ServerFromEnvironment();
  if (!server) server = own.Start();
  if (!server) {
    std::fprintf(stderr, "ftp_upload: the test FTP server (scripts/servers/ftp) did not start\n");
    return 2;
  }

  if (!args.contains(QStringLiteral("--no-curl")) && !CompareWithCurl(*server, args, work.path())) return 1;

  const int small = Option(args, QStringLiteral("--run-small"), QStringLiteral("2000")).toInt();
  const int large = Option(args, QStringLiteral("--run-large"), QStringLiteral("20000")).toInt();
  const double smallSeconds = TimeHiddenRun(*server, small, work.path());
  if (smallSeconds < 0) return 1;
  const double largeSeconds = TimeHiddenRun(*server, large, work.path());
  if (largeSeconds < 0) return 1;
  std::printf("run_small_files=%d\n", small);
  std::printf("run_small_s=%.3f\n", smallSeconds);
  std::printf("run_large_files=%d\n", large);
  std::printf("run_large_s=%.3f\n", largeSeconds);
  std::printf("files_per_s=%.1f\n", large / largeSeconds);
  std::printf("ratio_2k_20k=%.3f\n", (largeSeconds / large) / (smallSeconds / small));
  if (args.contains(QStringLiteral("--no-remove"))) return 0;
  const double keptSeconds = TimeHiddenRun(*server, large, work.path(), RunKind::ProjectFile);
  if (keptSeconds < 0) return 1;
  const double removedSeconds = TimeHiddenRun(*server, large, work.path(), RunKind::ProjectRemoval);
  if (removedSeconds < 0) return 1;
  std::printf("run_project_s=%.3f\n", keptSeconds);
  std::printf("run_project_remove_s=%.3f\n", removedSeconds);
  std::printf("removal_s=%.3f\n", removedSeconds - keptSeconds);
  std::printf("removal_share=%.3f\n", (removedSeconds - keptSeconds) / removedSeconds);
  return 0;
}
