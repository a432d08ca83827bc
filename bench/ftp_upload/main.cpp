// Our FTP client against curl in active mode on the same files and the same
// server: by default 200 files of 1 MB and one of 1 GB, sent to the test
// pure-ftpd that scripts/servers/ftp starts (its QM_FTP_* variables must be
// set). Prints name=value lines; ratio_curl is our time over curl's, peak_mb
// our peak resident memory, which must stay flat for the big file.
//
//   ftp_upload [--small N] [--small-mb M] [--big-mb B]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>

#include "common/event_pump.h"
#include "ferrywing/protocols/ftp_client.h"

namespace {

// Writes `megabytes` of random bytes a megabyte at a time.
void WriteFile(const QString& path, int megabytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  QByteArray block(1024 * 1024, Qt::Uninitialized);
  for (int i = 0; i < megabytes; ++i) {
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    file.write(block);
  }
}

// The server folder for one sender, made through the server's home so both
// start from the same empty folder.
QString MakeRemoteFolder(const QString& home, const QString& who) {
  const QString name = QStringLiteral("/bench-%1-%2").arg(who, QUuid::createUuid().toString(QUuid::WithoutBraces));
  QDir().mkpath(home + name);
  QFile::setPermissions(home + name, QFileDevice::Permissions(0x7777));
  return name;
}

long PeakResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  int small = 200, smallMb = 1, bigMb = 1024;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--small") small = args[i + 1].toInt();
    if (args[i] == "--small-mb") smallMb = args[i + 1].toInt();
    if (args[i] == "--big-mb") bigMb = args[i + 1].toInt();
  }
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
  QStringList files;
  for (int i = 0; i < small; ++i) {
    files.append(work.filePath(QStringLiteral("small-%1.bin").arg(i)));
    WriteFile(files.last(), smallMb);
  }
  if (bigMb > 0) {
    files.append(work.filePath(QStringLiteral("big.bin")));
    WriteFile(files.last(), bigMb);
  }

  common::EventPump pump;
  ferrywing::RecordingLog log;
  ferrywing::fwFTPClient client(pump);
  client.InitSockets(log);
  client.HostName = host;
  client.portNumber = port;
  client.userName = user;
  client.password = password;
  const QString ours = MakeRemoteFolder(home, QStringLiteral("ours"));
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
  const long peakKb = PeakResidentKb();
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
  const QString theirs = MakeRemoteFolder(home, QStringLiteral("curl"));
  QStringList curlArgs{"-s", "-S", "--netrc-file", netrc, "-P", host};
  for (const QString& file : files) {
    curlArgs << "-T" << file
             << QStringLiteral("ftp://%1:%2%3/%4").arg(host).arg(port).arg(theirs, QFileInfo(file).fileName());
  }
  timer.restart();
  QProcess curl;
  curl.start(QStringLiteral("curl"), curlArgs);
  curl.waitForFinished(-1);
  const double curlSeconds = timer.nsecsElapsed() / 1e9;
  if (curl.exitCode() != 0) {
    std::fprintf(stderr, "ftp_upload: curl failed: %s\n", curl.readAllStandardError().constData());
    return 1;
  }

  std::printf("files=%lld\n", static_cast<long long>(files.size()));
  std::printf("ours_s=%.3f\n", oursSeconds);
  std::printf("curl_s=%.3f\n", curlSeconds);
  std::printf("ratio_curl=%.3f\n", oursSeconds / curlSeconds);
  std::printf("peak_mb=%.1f\n", peakKb / 1024.0);
  QDir(home + ours).removeRecursively();
  QDir(home + theirs).removeRecursively();
  return 0;
}
