#pragma once
// Starting a program and waiting for it: the one way the programs and their
// platform layers run another program. Programs are started directly from an
// argument list, never through a shell, so nothing in an argument is
// interpreted; a password travels in the environment only.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace platform::system {

struct RunOptions {
  // Added to (or replacing entries of) the caller's environment.
  QMap<QString, QString> extraEnvironment;
  // No limit: wait for the program's end.
  std::optional<std::chrono::milliseconds> timeLimit;
  // At the time limit the program is killed, or left to run on its own (a
  // desktop opener that keeps its viewer in the foreground).
  bool killAtTimeLimit = true;
  // Standard output collected into RunResult::output, with standard input
  // and error on the null device; otherwise all three are the caller's own.
  bool captureOutput = false;
  // With captureOutput: written to the program's standard input, which is
  // then closed, in place of the null device.
  std::optional<QByteArray> input;
  // With captureOutput: standard error collected into RunResult::errors.
  bool captureErrors = false;
  // Taken out of the environment the program gets (a secret a program would
  // otherwise copy somewhere).
  QStringList removedEnvironment;
  // The folder the program starts in; empty: the caller's.
  QString workingFolder;
};

struct RunResult {
  bool started = false;
  // The exit code when the program ended within the limit; empty when it was
  // stopped at the time limit or left running.
  std::optional<int> exitCode;
  // Ended by a signal rather than by exiting.
  bool crashed = false;
  QByteArray output;
  QByteArray errors;
};

// Starts args[0] (looked up on PATH) with the remaining arguments in the
// caller's folder, or in options.workingFolder.
RunResult RunProgram(const QStringList& args, const RunOptions& options = {});

// The exit code of a program run to its end with the caller's standard
// channels; -1 when it could not be started or did not exit normally, the
// answer callers test for.
int RunProcess(const QStringList& args, const QMap<QString, QString>& extraEnvironment = {});

// A command line from the settings: split (double quotes group words), then run.
int RunAndWait(const QString& commandLine);

// Starts a program that goes on by itself: nobody waits for it or reads its
// output. False when it could not be started (missing, not executable).
bool StartDetached(const QString& program, const QStringList& arguments = {});

}  // namespace platform::system
