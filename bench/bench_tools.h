#pragma once
// Small helpers the benchmark programs share: timing an outside tool,
// processor time, and reading this process's peak memory.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <sys/resource.h>

#include <cstdio>

namespace bench {

// Milliseconds an outside program took, or -1 (with its error output on
// stderr) when it failed.
inline double TimedRunMs(const QString& program, const QStringList& args) {
  QElapsedTimer timer;
  timer.start();
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(-1) || process.exitCode() != 0) {
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    return -1;
  }
  return double(timer.nsecsElapsed()) / 1e6;
}

// The peak resident set of this process in kB (VmHWM), -1 when unknown.
inline long PeakResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
  }
  return -1;
}

// Processor time (user and system, ms) of this process, or of the children
// it has waited for, so far. On a busy machine the wall clock says little;
// the processor time a piece of work took says how much there was of it.
inline double CpuMs(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

}  // namespace bench
