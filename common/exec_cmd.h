#pragma once
// Running a program and waiting for its exit code. Programs are started
// directly from an argument list, never through a shell, so nothing in an
// argument is interpreted; a password travels in the environment only.

#include <QMap>
#include <QString>
#include <QStringList>

namespace common {

// Starts args[0] (looked up on PATH) with the remaining arguments, the
// caller's environment plus `extraEnvironment`, the caller's folder and its
// standard output and error; waits without a time limit. Returns the exit
// code; -1 when the program could not be started or did not exit normally.
int RunProcess(const QStringList& args, const QMap<QString, QString>& extraEnvironment = {});

// A command line from the settings: split (double quotes group words), then run.
int RunAndWait(const QString& commandLine);

}  // namespace common
