/*
 * Starts a child program with the fault shim preloaded and reports how it ended. The public
 * functions differ mainly in the QM_FAULT_ variables they set; Run lays these over the inherited
 * environment, waits for the child and turns its end into a FaultRun. FaultPoints lists the calls
 * in order, so a call's index there plus one is the `at` the other functions take.
 */
#include "tests/support/fault_injection.h"

#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>

namespace testing_support {
namespace {

// The words must match those the shim compares at its start: one it does not know makes it fail
// the single call, just as "fail" does. "stop" has no Fault value because it needs a callback;
// RunStoppedAt sets it.
QString ActionOf(Fault fault) {
  switch (fault) {
    case Fault::Kill: return QStringLiteral("kill");
    case Fault::Fail: return QStringLiteral("fail");
    case Fault::FailFromThereOn: return QStringLiteral("failfrom");
    case Fault::Interrupt: return QStringLiteral("interrupt");
  }
  return {};
}

// The state letter of a running process ('T' stopped), 0 once it is gone.
char ProcessState(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  // The program name stands in parentheses and may hold spaces or ')' itself, so the last ')' is
  // the anchor. In "42 (a) b) T 1" it is at index 8 and the state at 10.
  const qsizetype close = line.lastIndexOf(')');
  return close < 0 || close + 2 >= line.size() ? 0 : line[close + 2];
}

FaultRun Run(const QString& program, const QStringList& args, const QMap<QString, QString>& settings,
             const std::function<void()>& whileStopped = {}, int boundMs = -1) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QM_FAULT_SHIM));
  for (auto it = settings.cbegin(); it != settings.cend(); ++it) environment.insert(it.key(), it.value());
  QProcess child;
  child.setProcessEnvironment(environment);
  child.start(program, args);
  FaultRun run;
  if (!child.waitForStarted(-1)) {
    run.err = child.errorString();
    return run;
  }
  QElapsedTimer waited;
  waited.start();
  // Clamped at 0 because waitForFinished takes a negative time as no limit: with a bound of 500
  // and 620 ms gone this gives 0, not -120.
  const auto left = [&] { return boundMs < 0 ? -1 : int(std::max<qint64>(boundMs - waited.elapsed(), 0)); };
  if (whileStopped) {
    // Until the child stops itself at its call (or ends without reaching it).
    const qint64 pid = child.processId();
    // 'Z' is a child that has ended but is not yet reaped. The 10 ms wait both paces the polling
    // and lets QProcess reap it.
    for (char state = ProcessState(pid); state != 'T' && state != 'Z' && state != 0 && left() != 0;
         state = ProcessState(pid))
      child.waitForFinished(10);
    // Read again because the loop also ends when the child exits or the time runs out.
    // whileStopped is then not called, so a test that depends on it has to note that it ran.
    if (ProcessState(pid) == 'T') {
      whileStopped();
      ::kill(pid_t(pid), SIGCONT);
    }
  }
  // waitForFinished also returns false for a child already reaped in the loop above; the state
  // check keeps that from counting as a timeout.
  if (!child.waitForFinished(left()) && child.state() != QProcess::NotRunning) {
    run.timedOut = true;
    child.kill();
    child.waitForFinished(-1);
  }
  // Qt reports an end by any signal as CrashExit, so killed is also true after a timeout; timedOut
  // tells the two apart.
  run.killed = child.exitStatus() == QProcess::CrashExit;
  run.exitCode = run.killed ? -1 : child.exitCode();
  run.err = QString::fromLocal8Bit(child.readAllStandardError());
  return run;
}

}  // namespace

QStringList FaultPoints(const QString& program, const QStringList& args) {
  return FaultPoints(program, args, {}, {});
}

QStringList FaultPoints(const QString& program, const QStringList& args, const QString& match,
                        const QMap<QString, QString>& environment) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("calls.log"));
  QMap<QString, QString> settings = environment;
  settings.insert(QStringLiteral("QM_FAULT_LOG"), log);
  if (!match.isEmpty()) settings.insert(QStringLiteral("QM_FAULT_MATCH"), match);
  const FaultRun run = Run(program, args, settings);
  // An empty list can mean a failed child as well as no calls, so a test looping over the points
  // should first assert that there are some, or it passes without injecting anything.
  if (run.killed || run.exitCode != 0) return {};
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList points;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    // Cuts at the first space, so "7 write my page.tif" becomes "write my page.tif" and spaces in
    // the file name survive.
    points << QString::fromLocal8Bit(line.mid(line.indexOf(' ') + 1));
  }
  return points;
}

FaultRun RunWithFault(const QString& program, const QStringList& args, int at, Fault fault, int err) {
  return Run(program, args,
             {{QStringLiteral("QM_FAULT_AT"), QString::number(at)},
              {QStringLiteral("QM_FAULT_ACTION"), ActionOf(fault)},
              {QStringLiteral("QM_FAULT_ERRNO"), QString::number(err)}});
}

QMap<QString, QString> FaultEnvironment(const QString& match, int at, Fault fault, int err) {
  // Names the shim itself, since a child started elsewhere does not get LD_PRELOAD from Run.
  return {{QStringLiteral("LD_PRELOAD"), QStringLiteral(QM_FAULT_SHIM)},
          {QStringLiteral("QM_FAULT_MATCH"), match},
          {QStringLiteral("QM_FAULT_AT"), QString::number(at)},
          {QStringLiteral("QM_FAULT_ACTION"), ActionOf(fault)},
          {QStringLiteral("QM_FAULT_ERRNO"), QString::number(err)}};
}

FaultRun RunWithFault(const QString& program, const QStringList& args, const QString& match, int at, Fault fault,
                      const QMap<QString, QString>& environment, int err) {
  // The caller's variables are copied first, so the fault settings win over the same names among
  // them.
  QMap<QString, QString> settings = environment;
  settings.insert(QStringLiteral("QM_FAULT_MATCH"), match);
  settings.insert(QStringLiteral("QM_FAULT_AT"), QString::number(at));
  settings.insert(QStringLiteral("QM_FAULT_ACTION"), ActionOf(fault));
  settings.insert(QStringLiteral("QM_FAULT_ERRNO"), QString::number(err));
  return Run(program, args, settings);
}

FaultRun RunStoppedAt(const QString& program, const QStringList& args, int at,
                      const std::function<void()>& whileStopped) {
  return Run(program, args,
             {{QStringLiteral("QM_FAULT_AT"), QString::number(at)}, {QStringLiteral("QM_FAULT_ACTION"), "stop"}},
             whileStopped);
}

FaultRun RunStoppedAt(const QString& program, const QStringList& args, const QString& match, int at,
                      const std::function<void()>& whileStopped, const QMap<QString, QString>& environment,
                      int boundMs) {
  QMap<QString, QString> settings = environment;
  settings.insert(QStringLiteral("QM_FAULT_MATCH"), match);
  settings.insert(QStringLiteral("QM_FAULT_AT"), QString::number(at));
  settings.insert(QStringLiteral("QM_FAULT_ACTION"), QStringLiteral("stop"));
  return Run(program, args, settings, whileStopped, boundMs);
}

std::string FaultPlace(Fault fault, int at, const QStringList& points) {
  // The call's text goes in last, so a "%1" in a file name is not taken for a marker. An `at`
  // outside the list gives an empty text.
  return QStringLiteral("%1 at call %2, %3")
      .arg(fault == Fault::Kill ? QStringLiteral("kill") : QStringLiteral("failure"))
      .arg(at)
      .arg(points.value(at - 1))
      .toStdString();
}

}  // namespace testing_support
