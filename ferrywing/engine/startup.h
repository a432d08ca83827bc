#pragma once
// Ferrywing's start-up: the command line, and opening or building the
// project it names.

#include <QString>
#include <QStringList>

#include "ferrywing/engine/ferrywing_state.h"
#include "ferrywing/engine/main_window_port.h"

namespace ferrywing {

// The most arguments the program reads.
inline constexpr int kMaxArguments = 30;

// The splitter for a command line that arrives as one string (see
// common::SplitQuotedArguments); at most 30 arguments.
QStringList SplitCommandLine(const QString& commandLine, int maxCount = kMaxArguments);

// An argument is switch-like when it is one of the program's switches:
// "/run", "/hide", "/remove", "/log", "/R", "/ssl", "/nosend" whole, or one
// that starts "/log:", "/FS:", "/dir:", "/file:", "/idx:", "/FTP:",
// "/WEBDAV:", "/EMAIL:" or "/fs:". Anything else ("/nonexist.fwf",
// "/runx") names a project file.
bool IsSwitchLike(const QString& arg);

// What the program-wide switches and the project path say. Only the exact
// forms count: "/hide", "/run", "/remove" whole, "/log:" with a path (or a
// bare "/log"); any argument that is not switch-like is the project path,
// the last one winning.
struct StartupArguments {
  QString projFileName;
  bool transferNow = false;
  QString logFile;
  bool hide = false;
  bool remove = false;
};
StartupArguments ReadStartupArguments(const QStringList& commandLine);

// Loads the project file (a relative name is taken in the program folder)
// and, when asked, runs it. After a load that showed an error the project
// keeps no file name and is not run.
void OpenProject(FerrywingState& app, MainWindowPort& window, const QString& projFileName, bool transferNow,
                 const QString& logFile);

// Builds the project from the component switches and, when asked, runs it.
// An error while building is shown as "Error Reading Command Line:" and the
// project is not run.
void ProjectFromCommandLine(FerrywingState& app, MainWindowPort& window, const QStringList& commandLine,
                            bool transferNow, const QString& logFile);

// The program: `commandLine` as GetCommandLineArgs gives it (element 0
// empty), every argument; more than kMaxArguments are refused with a
// message naming the first one past the limit. Returns the exit status: 0
// unless an error was shown, a transfer failed or the removal kept a file.
int RunFerrywing(FerrywingState& app, MainWindowPort& window, const QStringList& commandLine);

}  // namespace ferrywing
