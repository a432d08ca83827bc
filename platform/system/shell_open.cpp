#include "platform/system/shell_open.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>

#include "platform/system/process.h"

namespace platform::system {
namespace {

bool IsAddress(const QString& text) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  return scheme.match(text).hasMatch();
}

int ResultOfExit(int exitCode) {
  switch (exitCode) {
    case 0: return kShellOpenDone;
    case 2: return kShellFileNotFound;
    default: return kShellNoAssociation;  // 3: no tool, 4: the action failed
  }
}

int pendingOpens = 0;

}  // namespace

int ShellOpen(const QString& file) {
  if (file.isEmpty()) return kShellFileNotFound;
  if (!IsAddress(file) && !QFileInfo::exists(file)) return kShellFileNotFound;
  // xdg-open may run the chosen program in the foreground; after a few
  // seconds it has found a handler and is left to run.
  RunOptions options;
  options.timeLimit = std::chrono::seconds(5);
  options.killAtTimeLimit = false;
  const RunResult run = RunProgram({QStringLiteral("xdg-open"), file}, options);
  if (!run.started) return kShellNoAssociation;
  if (!run.exitCode) return kShellOpenDone;
  if (run.crashed) return kShellNoAssociation;
  return ResultOfExit(*run.exitCode);
}

void ShellOpenThen(const QString& file, QObject* context, std::function<void(int)> done) {
  if (file.isEmpty() || (!IsAddress(file) && !QFileInfo::exists(file))) {
    done(kShellFileNotFound);
    return;
  }
  // Not a child of `context`: closing the window must not kill the opener,
  // nor the viewer it may be running in the foreground.
  auto* process = new QProcess;
  process->setProgram(QStringLiteral("xdg-open"));
  process->setArguments({file});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  ++pendingOpens;
  QPointer<QObject> watched(context);
  auto finish = [process, watched, done](int result) {
    --pendingOpens;
    process->deleteLater();
    if (watched) done(result);
  };
  QObject::connect(process, &QProcess::finished, process, [process, finish](int exitCode, QProcess::ExitStatus status) {
    process->disconnect();
    finish(status == QProcess::CrashExit ? kShellNoAssociation : ResultOfExit(exitCode));
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->disconnect();
    finish(kShellNoAssociation);
  });
  process->start();
}

int PendingShellOpens() {
  return pendingOpens;
}

QString NotOpenedText(int result, const QString& file) {
  const QString reason = result == kShellFileNotFound
                             ? QStringLiteral("The file was not found.")
                             : QStringLiteral("No default PDF viewer is configured on this machine.");
  return reason + QLatin1Char('\n') + file;
}

}  // namespace platform::system
