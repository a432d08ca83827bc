// Our FTP client against curl in active mode on the same files and the same
// server: by default 200 files of 1 MB and one of 1 GB, sent to the test
// pure-ftpd that scripts/servers/ftp starts (its QM_FTP_* variables must be
// set). Prints name=value lines; ratio_curl is our time over curl's, peak_mb
// our peak resident memory, which must stay flat for the big file.
//
//   ftp_upload [--small N] [--small-mb M] [--big-mb B]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/upload_bench.h"
#include "common/event_pump.h"
#include "ferrywing/protocols/ftp_client.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QString host = qEnvironmentVariable("QM_FTP_HOST");
  const int port = qEnvironmentVariableIntValue("QM_FTP_PORT");
  const QString user = qEnvironmentVariable("QM_FTP_USER");
  const QString password = qEnvironmentVariable("QM_FTP_PASSWORD");
  const QString home = qEnvironmentVariable("QM_FTP_HOME");
  if (host.isEmpty() || port == 0 || home.isEmpty()) {
    std::fprintf(stderr,
                 "ftp_upload: start the test FTP server (scripts/servers/ftp) and set its QM_FTP_* variables\n");
    return 2;
  }

  QTemporaryDir work;
  const QStringList files = bench::MakeFiles(app.arguments(), work.path());

  common::EventPump pump;
  ferrywing::RecordingLog log;
  ferrywing::fwFTPClient client(pump);
  client.InitSockets(log);
  client.HostName = host;
  client.portNumber = port;
  client.userName = user;
  client.password = password;
  const QString ours = bench::MakeRemoteFolder(home, QStringLiteral("ours"));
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
    return 1;
  }

  // curl sends every file over one connection; the log-in goes through a
  // netrc file so the password stays out of its arguments.
  const QString netrc = work.filePath(QStringLiteral("netrc"));
  QFile netrcFile(netrc);
  netrcFile.open(QIODevice::WriteOnly);
  netrcFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  netrcFile.write(QStringLiteral("machine %1 login %2 password %3\n").arg(host, user, password).toUtf8());
  netrcFile.close();
  const QString theirs = bench::MakeRemoteFolder(home, QStringLiteral("curl"));
  QStringList curlArgs{"-s", "-S", "--netrc-file", netrc, "-P", host};
  for (const QString& file : files) {
    curlArgs << "-T" << file
             << QStringLiteral("ftp://%1:%2%3/%4").arg(host).arg(port).arg(theirs, QFileInfo(file).fileName());
  }
  const double curlSeconds = bench::TimeCurl(curlArgs, "ftp_upload");
  if (curlSeconds < 0) return 1;

  bench::Report(files.size(), oursSeconds, curlSeconds, peakKb);
  QDir(home + ours).removeRecursively();
  QDir(home + theirs).removeRecursively();
  return 0;
}
