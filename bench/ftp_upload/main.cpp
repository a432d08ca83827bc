// Two measures of sending by FTP, against the test pure-ftpd that
// scripts/servers/ftp starts: this program starts one of its own (and stops
// it) unless the QM_FTP_* variables name a running one.
//
// 1. Our FTP client against curl in active mode on the same files: by
//    default 200 files of 1 MB and one of 1 GB. ratio_curl is our time over
//    curl's, peak_mb our peak resident memory, which must stay flat for the
//    big file.
// 2. The program itself in a hidden run ("/run /hide") of a file set of many
//    small files, once with 2,000 and once with 20,000. files_per_s is the
//    rate of the large run; ratio_2k_20k the time per file of the large run
//    over that of the small one, which stays near 1 when a run's cost grows
//    with its file count and no faster (the goal is at most 1.2).
//
// Prints name=value lines.
//
//   ftp_upload [--small N] [--small-mb M] [--big-mb B] [--run-small N] [--run-large N] [--no-curl]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

// Our client, then curl, on the same files.
bool CompareWithCurl(const FtpServer& server, const QStringList& args, const QString& work) {
  const QStringList files = bench::MakeFiles(args, work);
  common::EventPump pump;
  ferrywing::RecordingLog log;
  ferrywing::fwFTPClient client(pump);
  client.InitSockets(log);
  client.HostName = server.host;
  client.portNumber = server.port;
  client.userName = server.user;
  client.password = server.password;
  const QString ours = bench::MakeRemoteFolder(server.home, QStringLiteral("ours"));
  QElapsedTimer timer;
  timer.start();
  bool ok = client.Connect() == 1 && client.ChangeDirectory(ours) == 1;
  for (const QString& file : files) {
    if (!ok) break;
    ok = client.UploadFile(file, QFileInfo(file).fileName()) == 1;
  }
  client.QuitSession();
  client.CloseConnection();
  const double oursSeconds = timer.nsecsElapsed() / 1e9;
  const long peakKb = bench::PeakResidentKb();
  if (!ok) {
    std::fprintf(stderr, "ftp_upload: %s\n", qPrintable(client.strSocketError));
    return false;
  }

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
  const double curlSeconds = bench::TimeCurl(curlArgs, "ftp_upload");
  for (const QString& file : files) QFile::remove(file);
  QDir(server.home + ours).removeRecursively();
  QDir(server.home + theirs).removeRecursively();
  if (curlSeconds < 0) return false;
  bench::Report(files.size(), oursSeconds, curlSeconds, peakKb);
  return true;
}

// Seconds the program takes for a hidden run of `count` small files; -1
// when the run failed or the server did not get them all.
double TimeHiddenRun(const FtpServer& server, int count, const QString& work) {
  const QString folder = work + QStringLiteral("/run-%1").arg(count);
  QDir().mkpath(folder);
  const QByteArray content(512, 'r');
  for (int i = 0; i < count; ++i) {
    QFile file(folder + QStringLiteral("/doc-%1.txt").arg(i, 5, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return -1;
  }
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
  const QStringList args{QStringLiteral("/FS:S"),
                         QStringLiteral("/dir:") + folder + QStringLiteral("/*"),
                         QStringLiteral("/FTP:%1:@%2:%3").arg(server.user, server.host).arg(server.port),
                         QStringLiteral("/dir:") + remote,
                         QStringLiteral("/fs:S"),
                         QStringLiteral("/log:") + work + QStringLiteral("/run-%1.log").arg(count),
                         QStringLiteral("/run"),
                         QStringLiteral("/hide")};
  QElapsedTimer timer;
  timer.start();
  program.start(QStringLiteral(FERRYWING_EXE), args);
  const bool finished = program.waitForFinished(-1);
  const double seconds = timer.nsecsElapsed() / 1e9;
  const qsizetype arrived = QDir(server.home + remote).entryList(QDir::Files).size();
  QDir(folder).removeRecursively();
  QDir(server.home + remote).removeRecursively();
  if (!finished || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0 || arrived != count) {
    std::fprintf(stderr, "ftp_upload: the hidden run of %d files failed (exit %d, %lld arrived)\n", count,
                 program.exitCode(), static_cast<long long>(arrived));
    return -1;
  }
  return seconds;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QTemporaryDir work;
  QTemporaryDir serverFolder;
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
  return 0;
}
