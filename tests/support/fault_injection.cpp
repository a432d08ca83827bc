#include "tests/support/fault_injection.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace testing_support {
namespace {

FaultRun Run(const QString& program, const QStringList& args, const QMap<QString, QString>& settings) {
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
  child.waitForFinished(-1);
  run.killed = child.exitStatus() == QProcess::CrashExit;
  run.exitCode = run.killed ? -1 : child.exitCode();
  run.err = QString::fromLocal8Bit(child.readAllStandardError());
  return run;
}

}  // namespace

QStringList FaultPoints(const QString& program, const QStringList& args) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("calls.log"));
  const FaultRun run = Run(program, args, {{QStringLiteral("QM_FAULT_LOG"), log}});
  if (run.killed || run.exitCode != 0) return {};
  QFile file(log);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList points;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    points << QString::fromLocal8Bit(line.mid(line.indexOf(' ') + 1));
  }
  return points;
}

FaultRun RunWithFault(const QString& program, const QStringList& args, int at, Fault fault, int err) {
  return Run(
      program, args,
      {{QStringLiteral("QM_FAULT_AT"), QString::number(at)},
       {QStringLiteral("QM_FAULT_ACTION"), fault == Fault::Kill ? QStringLiteral("kill") : QStringLiteral("fail")},
       {QStringLiteral("QM_FAULT_ERRNO"), QString::number(err)}});
}

std::string FaultPlace(Fault fault, int at, const QStringList& points) {
  return QStringLiteral("%1 at call %2, %3")
      .arg(fault == Fault::Kill ? QStringLiteral("kill") : QStringLiteral("failure"))
      .arg(at)
      .arg(points.value(at - 1))
      .toStdString();
}

}  // namespace testing_support
