/*
 * Takes the program from its arguments to an exit status. RunFerrywing reads the program-wide
 * switches into the shared state, makes a new project, then fills it from a project file
 * (OpenProject) or from the component switches (ProjectFromCommandLine). Both reach the transfer
 * through the window port and set programEnded when the program is not to stay open, which
 * RunFerrywing checks before it enables the menus. HeadlessMainWindow is a port that records its
 * tabs and runs the transfer directly.
 */
#include "ferrywing/engine/startup.h"

#include "common/command_line.h"
#include "common/file_tools.h"
#include "ferrywing/engine/file_tools.h"
#include "ferrywing/engine/project.h"
#include "ferrywing/engine/transfer_run.h"

namespace ferrywing {
namespace {

const QString kCaptionPrefix = QStringLiteral("Ferrywing - ");

// The label brings its own colon, so "Error Opening:" with number 5 gives "Error Opening:5:" and
// the description.
QString ErrorText(const QString& label, const common::QmError& e) {
  return label + QString::number(e.number()) + ':' + e.description();
}

QString LastComponentName(const fwProject& project) {
  const QStringList names = project.comList.Keys();
  return names.isEmpty() ? QString() : names.last();
}

void ShowUntitled(FerrywingState& app, MainWindowPort& window) {
  app.projectSaved = false;
  app.curFileName.clear();
  app.curFilePath.clear();
  window.SetCaption(kCaptionPrefix + QStringLiteral("Untitled"));
}

// Runs the project; true when the program ends with the run.
bool RunAndMaybeEnd(FerrywingState& app, MainWindowPort& window) {
  window.RunProject();
  // A hidden run has no window to go back to, so it ends the program; a visible one leaves the
  // window open.
  if (!app.bHideMode) return false;
  app.programEnded = true;
  return true;
}

}  // namespace

QStringList SplitCommandLine(const QString& commandLine, int maxCount) {
  return common::SplitQuotedArguments(commandLine, maxCount);
}

// Comparison is by exact case, which is why "/FS:" and "/fs:" are both listed; "/Run" matches
// nothing here and is taken as a project path.
bool IsSwitchLike(const QString& arg) {
  static const QLatin1String whole[] = {QLatin1String("/run"),   QLatin1String("/hide"), QLatin1String("/remove"),
                                        QLatin1String("/log"),   QLatin1String("/R"),    QLatin1String("/ssl"),
                                        QLatin1String("/nosend")};
  static const QLatin1String prefixes[] = {QLatin1String("/log:"),    QLatin1String("/FS:"),    QLatin1String("/dir:"),
                                           QLatin1String("/file:"),   QLatin1String("/idx:"),   QLatin1String("/FTP:"),
                                           QLatin1String("/WEBDAV:"), QLatin1String("/EMAIL:"), QLatin1String("/fs:")};
  for (const QLatin1String& word : whole) {
    if (arg == word) return true;
  }
  for (const QLatin1String& prefix : prefixes) {
    if (arg.startsWith(prefix)) return true;
  }
  return false;
}

StartupArguments ReadStartupArguments(const QStringList& commandLine) {
  StartupArguments args;
  for (qsizetype k = 1; k < commandLine.size(); ++k) {
    const QString& arg = commandLine[k];
    if (arg.isEmpty()) continue;
    // Component switches such as "/FTP:" are switch-like but match no branch below, so they pass
    // through here and are left to CreateProject.
    if (!IsSwitchLike(arg)) {
      args.projFileName = arg;
    } else if (arg == QLatin1String("/hide")) {
      args.hide = true;
    } else if (arg == QLatin1String("/run")) {
      args.transferNow = true;
    } else if (arg == QLatin1String("/remove")) {
      args.remove = true;
    } else if (arg == QLatin1String("/log")) {
      // A bare "/log" undoes an earlier "/log:" path; an empty logFile leaves the project's own
      // log name in force.
      args.logFile.clear();
    } else if (arg.startsWith(QLatin1String("/log:"))) {
      args.logFile = arg.mid(5);
    }
  }
  return args;
}

void OpenProject(FerrywingState& app, MainWindowPort& window, const QString& projFileName, bool transferNow,
                 const QString& logFile) {
  try {
    const QString path =
        common::IsFullPath(projFileName) ? projFileName : common::JoinPath(app.ProgramFolder, projFileName);
    window.ReleaseEditors();
    const LoadOutcome outcome = app.theProject->LoadFile(path);
    if (outcome == LoadOutcome::Complete) {
      app.projectSaved = true;
      app.curFileName = path;
      app.curFilePath = common::GetFolderPart(path);
      window.SetCaption(kCaptionPrefix + StripExtension(FileNameFromPath(path)));
    } else {
      // Saving what was read over the file would lose the rest of it.
      ShowUntitled(app, window);
    }
    // Set after the load, which replaces the options, and before the run, which opens its log by
    // this name.
    if (!logFile.isEmpty()) app.theProject->Options.logFileName = logFile;
    // A project that did not load whole is not run: it would send (and with
    // "/remove" delete) only part of what the file names.
    if (transferNow && outcome == LoadOutcome::Complete && RunAndMaybeEnd(app, window)) return;
    if (transferNow && outcome != LoadOutcome::Complete && app.bHideMode) {
      app.programEnded = true;
      return;
    }
    // Each tab is selected as it is added, so the last one stays selected.
    window.ShowComponents(LastComponentName(*app.theProject));
  } catch (const common::QmError& e) {
    ReportError(app, ErrorText(QStringLiteral("Error Opening:"), e));
  }
}

void ProjectFromCommandLine(FerrywingState& app, MainWindowPort& window, const QStringList& commandLine,
                            bool transferNow, const QString& logFile) {
  try {
    window.ReleaseEditors();
    app.theProject->CreateProject(commandLine);
  } catch (const common::QmError& e) {
    ReportError(app, ErrorText(QStringLiteral("Error Reading Command Line:"), e));
    // The return below skips the run, so components built before the error are not sent; a hidden
    // program has nothing left to do and ends.
    if (app.bHideMode) app.programEnded = true;
    return;
  }
  window.ClearTabs();
  if (!logFile.isEmpty()) app.theProject->Options.logFileName = logFile;
  if (transferNow && RunAndMaybeEnd(app, window)) return;
  window.ShowComponents(LastComponentName(*app.theProject));
  // The project exists only in the arguments, so it counts as unsaved and has no file name.
  ShowUntitled(app, window);
}

int RunFerrywing(FerrywingState& app, MainWindowPort& window, const QStringList& commandLine) {
  // What lies past the limit would be lost without a word: a transfer, its
  // folder or its file set, and with "/remove" files that were never sent
  // would go. So nothing runs.
  if (commandLine.size() - 1 > kMaxArguments) {
    // With 31 arguments the list holds 32 elements, and element 31, the first one past the limit
    // of 30, is named.
    ReportError(app, QStringLiteral("Too many arguments: Ferrywing reads at most %1, and \"%2\" and those after it "
                                    "would not be read. Nothing was sent or removed.")
                         .arg(kMaxArguments)
                         .arg(commandLine[kMaxArguments + 1]));
    app.programEnded = true;
    return 1;
  }
  const StartupArguments args = ReadStartupArguments(commandLine);
  // Both modes must be set before a project is opened, since the run and the handling of a failed
  // load depend on them.
  app.bHideMode = args.hide;
  app.bRemoveMode = args.remove;
  app.childFormMargin = 990;
  window.ReleaseEditors();
  app.NewProject();
  app.projectSaved = true;
  window.ClearTabs();
  window.SwitchMenus(false);
  window.SwitchToolBar(false);

  // Such a start would have neither a window nor a run, so it ends before any project is read.
  if (args.hide && !args.transferNow) {
    ReportError(app, QStringLiteral("/hide cannot be specified without also running the project"));
    app.programEnded = true;
    return 1;
  }
  if (!args.hide) window.Show();

  // A project path wins over component switches: with both given, CreateProject is not called.
  if (!args.projFileName.isEmpty()) {
    OpenProject(app, window, args.projFileName, args.transferNow, args.logFile);
  } else if (commandLine.size() > 1) {
    ProjectFromCommandLine(app, window, commandLine, args.transferNow, args.logFile);
  } else {
    return 0;
  }
  // Reached after a failed load too, so a visible program stays usable once the error was shown.
  if (!app.programEnded) {
    window.SwitchMenus(true);
    window.SwitchToolBar(true);
  }
  // Either flag alone gives 1, as "||" binds tighter than "?:".
  return app.errorReported || app.transferFailed ? 1 : 0;
}

void HeadlessMainWindow::ShowComponents(const QString& selected) {
  tabs = app_.theProject->comList.Keys();
  selectedTab = selected;
}

void HeadlessMainWindow::RunProject() {
  // Counted before the transfer starts, so a run that fails is counted too.
  ++runs;
  RunTransfer(app_);
}

}  // namespace ferrywing
