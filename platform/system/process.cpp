/*
 * Runs other programs through QProcess. RunProgram sets channels, environment and folder before
 * the start, since they take effect only then, and fills its RunResult step by step, so an early
 * return leaves the later fields at their defaults. RunProcess reduces that result to one int, and
 * RunAndWait splits a command line for it. StartDetached goes its own way and keeps no hold on the
 * program.
 */
#include "platform/system/process.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <memory>

#include "common/command_line.h"

namespace platform::system {
namespace {

void PrepareChannels(QProcess& process, const RunOptions& options) {
  if (options.captureOutput) {
    // When input is given the channel stays a pipe, which RunProgram writes to after the start.
    if (!options.input) process.setStandardInputFile(QProcess::nullDevice());
    if (!options.captureErrors) process.setStandardErrorFile(QProcess::nullDevice());
  } else {
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
  }
}

void AddEnvironment(QProcess& process, const QMap<QString, QString>& extra, const QStringList& removed) {
  if (extra.isEmpty() && removed.isEmpty()) return;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Removals come first, so a name in both lists ends up with its extra value.
  for (const QString& name : removed) env.remove(name);
  for (auto it = extra.begin(); it != extra.end(); ++it) env.insert(it.key(), it.value());
  process.setProcessEnvironment(env);
}

// Leaves a running program to itself; the object goes when the program ends
// (Qt reaps the child), so nothing lingers as a zombie while events run.
void LeaveRunning(QProcess* process) {
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
}

}  // namespace

RunResult RunProgram(const QStringList& args, const RunOptions& options) {
  RunResult result;
  if (args.isEmpty() || args.first().isEmpty()) return result;
  auto process = std::make_unique<QProcess>();
  process->setProgram(args.first());
  process->setArguments(args.mid(1));
  PrepareChannels(*process, options);
  AddEnvironment(*process, options.extraEnvironment, options.removedEnvironment);
  if (!options.workingFolder.isEmpty()) process->setWorkingDirectory(options.workingFolder);
  process->start();
  if (!process->waitForStarted(-1)) return result;
  result.started = true;
  if (options.captureOutput && options.input) {
    process->write(*options.input);
    // Gives the program its end of input; one that reads to the end would otherwise wait forever.
    process->closeWriteChannel();
  }
  const int limit = options.timeLimit ? static_cast<int>(options.timeLimit->count()) : -1;
  // waitForFinished also returns false for a program that has already ended, so the state tells a
  // real timeout from that.
  if (!process->waitForFinished(limit) && process->state() != QProcess::NotRunning) {
    if (!options.killAtTimeLimit) {
      // The destructor of QProcess kills a program that still runs, so ownership is given up here.
      LeaveRunning(process.release());
      return result;
    }
    process->kill();
    // Collects the killed program; exitCode stays empty, which marks the stop.
    process->waitForFinished(-1);
    return result;
  }
  result.crashed = process->exitStatus() != QProcess::NormalExit;
  result.exitCode = process->exitCode();
  if (options.captureOutput) result.output = process->readAllStandardOutput();
  if (options.captureOutput && options.captureErrors) result.errors = process->readAllStandardError();
  return result;
}

int RunProcess(const QStringList& args, const QMap<QString, QString>& extraEnvironment) {
  RunOptions options;
  options.extraEnvironment = extraEnvironment;
  const RunResult run = RunProgram(args, options);
  // A crashed run has an exitCode too, so crashed is tested as well.
  if (!run.started || !run.exitCode || run.crashed) return -1;
  return *run.exitCode;
}

int RunAndWait(const QString& commandLine) {
  return RunProcess(common::SplitCommandLine(commandLine));
}

bool StartDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

}  // namespace platform::system
