#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "common/argument_secrets.h"
#include "common/command_line.h"
#include "common/display_platform.h"
#include "common/file_removal.h"
#include "common/widgets/qt_file_dialogs.h"
#include "common/widgets/qt_prompter.h"
#include "ferrywing/engine/command_line_secrets.h"
#include "ferrywing/engine/run_log_prompter.h"
#include "ferrywing/engine/scheduled_run.h"
#include "ferrywing/engine/startup.h"
#include "ferrywing/windows/main_window.h"

namespace {

// Qt's own platforms that draw nowhere count as no display.
bool HasDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform == "offscreen" || platform == "minimal") return false;
  return !platform.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Without a display the program's own messages are what standard error is
// for; Qt's notes about the platform drawing nowhere would only bury them.
void QuietPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
  Q_UNUSED(context);
  std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

}  // namespace

// With a display the window is shown and stays until the user ends the
// program ("/hide" with "/run" runs hidden and ends after the run). Without
// one, only a run makes sense: it runs offscreen, every message goes to
// standard error, and the exit status tells whether one was an error.
//
// A display that cannot be opened counts as none, and so does any display
// in a run the scheduler started: nobody sits at it, yet at copies the
// scheduling session's display variables into its job. Such a run also
// writes every message into the project's transfer log.
int main(int argc, char* argv[]) {
  // Every argument: the program refuses a line longer than it reads rather
  // than drop its end.
  const QStringList commandLine = common::GetCommandLineArgs(argc, argv, argc);
  // Read: from now on the process list shows the password as stars.
  common::HideArgumentSecrets(argc, argv, ferrywing::PasswordInArgument);
  const ferrywing::StartupArguments arguments = ferrywing::ReadStartupArguments(commandLine);
  const bool scheduled = ferrywing::IsScheduledRun();
  const auto refuseWithoutDisplay = [&arguments, scheduled] {
    if (arguments.transferNow || arguments.hide) return false;
    std::fputs(scheduled ? "Ferrywing: a run from the scheduler (FERRYWING_SCHEDULED) shows no window; it only runs "
                           "a project (\"/run\").\n"
                         : "Ferrywing: no display to show its window on; without one it only runs a project "
                           "(\"/run\").\n",
               stderr);
    return true;
  };
  // Nor does anything the run starts (a draft's mail program) reach one.
  if (scheduled) {
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
  }
  bool display = !scheduled && HasDisplay();
  if (!display && refuseWithoutDisplay()) return 2;
  const QByteArray askedPlatform = qgetenv("QT_QPA_PLATFORM");
  if (display) {
    qputenv("QT_QPA_PLATFORM", common::WithOffscreenFallback(askedPlatform));
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietPlatformNotes);
  }
  QApplication app(argc, argv);
  if (display) {
    // The programs the window starts choose their own platform.
    if (askedPlatform.isEmpty()) {
      qunsetenv("QT_QPA_PLATFORM");
    } else {
      qputenv("QT_QPA_PLATFORM", askedPlatform);
    }
    if (common::DrawsNowhere(QGuiApplication::platformName())) {
      display = false;
      if (refuseWithoutDisplay()) return 2;
      qInstallMessageHandler(QuietPlatformNotes);
    }
  }
  QCoreApplication::setApplicationName(QStringLiteral("Ferrywing"));

  ferrywing::FerrywingState state;
  state.ProgramFolder = QCoreApplication::applicationDirPath();
  common::QtPrompter qtPrompter;
  common::UnattendedPrompter unattended;
  ferrywing::RunLogPrompter scheduledPrompter(state);
  common::QtFileDialogs qtDialogs;
  common::CancellingFileDialogs cancelling;
  common::Prompter& withoutDisplay = scheduled ? static_cast<common::Prompter&>(scheduledPrompter) : unattended;
  state.services.Use(display ? static_cast<common::Prompter&>(qtPrompter) : withoutDisplay);
  state.services.Use(display ? static_cast<common::FileDialogs&>(qtDialogs) : cancelling);
  // What a removal stopped in its middle left under a private name, in any
  // folder, is put back before anything else.
  for (const QString& text : common::PutBackStoppedRemovals())
    state.services.prompter().Message(text, ferrywing::kProgramTitle, common::MsgButtons::OK,
                                      common::MsgIcon::Exclamation);

  const QString settingsFile =
      QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ferrywing"), QStringLiteral("Ferrywing"))
          .fileName();
  ferrywing::windows::frmMDI window(state, settingsFile);
  ferrywing::windows::InstallDialogs(window, state);
  // Nobody could close a modal dialog here; the transfer log is in its file.
  if (!display) window.services.showModal = [](QDialog&) {};

  // A run from the command line that failed tells its caller so, also when
  // the window stays open after it.
  const int status = ferrywing::RunFerrywing(state, window, commandLine);
  if (state.programEnded || !display) return status;
  const int windowStatus = app.exec();
  return status != 0 ? status : windowStatus;
}
