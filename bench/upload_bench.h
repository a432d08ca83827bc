#pragma once
// What the upload benchmarks share: the files they send, a fresh server
// folder for each sender, the peak memory and the lines they print.

#include "bench/bench_tools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>
#include <cstdio>

namespace bench {

// Writes `megabytes` of random bytes a megabyte at a time.
inline void WriteFile(const QString& path, int megabytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  QByteArray block(1024 * 1024, Qt::Uninitialized);
  for (int i = 0; i < megabytes; ++i) {
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
    file.write(block);
  }
}

// The server folder for one sender, made through the server's folder so both
// start from the same empty folder.
inline QString MakeRemoteFolder(const QString& home, const QString& who) {
  const QString name = QStringLiteral("/bench-%1-%2").arg(who, QUuid::createUuid().toString(QUuid::WithoutBraces));
  QDir().mkpath(home + name);
  QFile::setPermissions(home + name, QFileDevice::Permissions(0x7777));
  return name;
}

// "--small N --small-mb M --big-mb B": the files to send, written into `work`.
inline QStringList MakeFiles(const QStringList& args, const QString& work) {
  int small = 200, smallMb = 1, bigMb = 1024;
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--small") small = args[i + 1].toInt();
    if (args[i] == "--small-mb") smallMb = args[i + 1].toInt();
    if (args[i] == "--big-mb") bigMb = args[i + 1].toInt();
  }
  QStringList files;
  for (int i = 0; i < small; ++i) {
    files.append(work + QStringLiteral("/small-%1.bin").arg(i));
    WriteFile(files.last(), smallMb);
  }
  if (bigMb > 0) {
    files.append(work + QStringLiteral("/big.bin"));
    WriteFile(files.last(), bigMb);
  }
  return files;
}

// `count` files of 512 bytes in `folder` (made), named in order, for a
// hidden run of the program; their paths, or nothing when one could not be
// written.
inline QStringList MakeRunFiles(const QString& folder, int count) {
  QDir().mkpath(folder);
  const QByteArray content(512, 'r');
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    paths << folder + QStringLiteral("/doc-%1.txt").arg(i, 5, 10, QLatin1Char('0'));
    QFile file(paths.last());
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return {};
  }
  return paths;
}

// Runs curl with `args`: its seconds, or -1 (with curl's message on standard
// error) when it failed.
inline double TimeCurl(const QStringList& args, const char* bench) {
  QElapsedTimer timer;
  timer.start();
  QProcess curl;
  curl.start(QStringLiteral("curl"), args);
  curl.waitForFinished(-1);
  const double seconds = timer.nsecsElapsed() / 1e9;
  if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
    std::fprintf(stderr, "%s: curl failed: %s\n", bench, curl.readAllStandardError().constData());
    return -1;
  }
  return seconds;
}

inline void Report(qsizetype files, double oursSeconds, double curlSeconds, long peakKb) {
  std::printf("files=%lld\n", static_cast<long long>(files));
  std::printf("ours_s=%.3f\n", oursSeconds);
  std::printf("curl_s=%.3f\n", curlSeconds);
  std::printf("ratio_curl=%.3f\n", oursSeconds / curlSeconds);
  std::printf("peak_mb=%.1f\n", peakKb / 1024.0);
}

}  // namespace bench
