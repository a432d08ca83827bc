// Our WebDAV client against curl over TLS on the same files and the same
// server: by default 200 files of 1 MB and one of 1 GB, PUT into /dav/ of the
// test Apache that scripts/servers/apache starts (its QM_WEBDAV_* variables
// and QM_TEST_CA must be set). Prints name=value lines; ratio_curl is our
// time over curl's, peak_mb our peak resident memory, which must stay flat
// for the big file.
//
//   webdav_put [--small N] [--small-mb M] [--big-mb B]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/upload_bench.h"
#include "common/event_pump.h"
#include "ferrywing/protocols/webdav_client.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const int tlsPort = qEnvironmentVariableIntValue("QM_WEBDAV_TLS_PORT");
  const QString root = qEnvironmentVariable("QM_WEBDAV_ROOT");
  const QString ca = qEnvironmentVariable("QM_TEST_CA");
  if (tlsPort == 0 || root.isEmpty() || ca.isEmpty()) {
    std::fprintf(stderr,
                 "webdav_put: start the test Apache (scripts/servers/apache) and set its QM_WEBDAV_* variables and "
                 "QM_TEST_CA\n");
    return 2;
  }
  const QString host = QStringLiteral("localhost:%1").arg(tlsPort);

  QTemporaryDir work;
  const QStringList files = bench::MakeFiles(app.arguments(), work.path());

  common::EventPump pump;
  ferrywing::RecordingLog log;
  ferrywing::fwWebDAVClient client(pump);
  client.InitSockets(log);
  client.HostName = host;
  client.bUseSSL = true;
  client.caFile = ca;
  const QString ours = QStringLiteral("/dav") + bench::MakeRemoteFolder(root + QStringLiteral("/dav"), "ours") + "/";
  QElapsedTimer timer;
  timer.start();
  bool ok = client.Connect() == 1 && client.AuthDir(ours) == 1;
  for (const QString& file : files) {
    if (!ok) break;
    ok = client.PutFile(file, ours + QFileInfo(file).fileName()) == 1;
  }
  client.CloseConnection();
  const double oursSeconds = timer.nsecsElapsed() / 1e9;
  const long peakKb = bench::PeakResidentKb();
  if (!ok) {
    std::fprintf(stderr, "webdav_put: %s\n", qPrintable(client.strSocketError));
    return 1;
  }

  // curl sends every file over one connection.
  const QString theirs = QStringLiteral("/dav") + bench::MakeRemoteFolder(root + QStringLiteral("/dav"), "curl") + "/";
  QStringList curlArgs{"-s", "-S", "-o", "/dev/null", "--cacert", ca};
  for (const QString& file : files) {
    curlArgs << "-T" << file << QStringLiteral("https://%1%2%3").arg(host, theirs, QFileInfo(file).fileName());
  }
  const double curlSeconds = bench::TimeCurl(curlArgs, "webdav_put");
  if (curlSeconds < 0) return 1;

  bench::Report(files.size(), oursSeconds, curlSeconds, peakKb);
  QDir(root + ours).removeRecursively();
  QDir(root + theirs).removeRecursively();
  return 0;
}
