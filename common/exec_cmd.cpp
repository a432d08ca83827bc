/*
 * Starts a child process on the caller's own input and output streams and blocks until it ends,
 * reporting a failed start or abnormal end as -1; the command-line form only splits its text
 * first.
 */
#include "common/exec_cmd.h"

#include <QProcess>
#include <QProcessEnvironment>

#include "common/command_line.h"

namespace common {

int RunProcess(const QStringList& args, const QMap<QString, QString>& extraEnvironment) {
  if (args.isEmpty() || args.first().isEmpty()) return -1;
  QProcess process;
  process.setProgram(args.first());
  process.setArguments(args.mid(1));
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  // Setting an environment replaces the inherited one, so the system's is copied first; an extra
  // entry overrides one of the same name.
  if (!extraEnvironment.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it) env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
  }
  process.start();
  if (!process.waitForStarted(-1)) return -1;
  process.waitForFinished(-1);
  if (process.exitStatus() != QProcess::NormalExit) return -1;
  return process.exitCode();
}

int RunAndWait(const QString& commandLine) { return RunProcess(SplitCommandLine(commandLine)); }

}  // namespace common
