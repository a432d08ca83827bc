#include <QApplication>
#include <QDir>
#include <QSettings>
#include <cstdio>

#include "common/command_line.h"
#include "common/display_platform.h"
#include "common/file_removal.h"
#include "common/widgets/qt_file_dialogs.h"
#include "common/widgets/qt_prompter.h"
#include "frontleaf/windows/main_window.h"
#include "frontleaf/windows/start_up.h"

namespace {

QtMessageHandler passOn = nullptr;

// Qt's platforms that draw nowhere cannot size a window to its hints and say
// so each time a page window is laid out: a note about Qt, not about the
// sheet, that would only bury the run's own messages. Every other message
// goes on as it would.
void DropSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.contains(QLatin1String("propagateSizeHints"))) return;
  if (passOn) {
    passOn(type, context, text);
    return;
  }
  std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
}

}  // namespace

// Without a screen (no display, or a platform that draws nowhere) the
// designer still prints: every message box goes to standard error, none
// waits for an answer, and an error met ends the run with a failure status.
// Anything but printing needs a screen: such a run ends at once with 2.
int main(int argc, char* argv[]) {
  const QByteArray askedPlatform = qgetenv("QT_QPA_PLATFORM");
  const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                         askedPlatform.isEmpty();
  qputenv("QT_QPA_PLATFORM", noDisplay ? QByteArray("offscreen") : common::WithOffscreenFallback(askedPlatform));
  QApplication app(argc, argv);
  // The programs the window starts choose their own platform.
  if (askedPlatform.isEmpty())
    qunsetenv("QT_QPA_PLATFORM");
  else
    qputenv("QT_QPA_PLATFORM", askedPlatform);
  const bool drawsNowhere = common::DrawsNowhere(QGuiApplication::platformName());
  if (drawsNowhere) passOn = qInstallMessageHandler(DropSizeHintNotes);
  QCoreApplication::setApplicationName(QStringLiteral("Frontleaf"));

  frontleaf::FrontleafState state;
  state.ProgramFolder = QCoreApplication::applicationDirPath();
  state.SettingsFile =
      QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Frontleaf"), QStringLiteral("Frontleaf"))
          .fileName();

  common::QtPrompter qtPrompter;
  common::UnattendedPrompter unattended;
  common::Prompter& prompter = drawsNowhere ? static_cast<common::Prompter&>(unattended) : qtPrompter;
  common::QtFileDialogs qtDialogs;
  common::CancellingFileDialogs cancelling;
  common::FileDialogs& dialogs = drawsNowhere ? static_cast<common::FileDialogs&>(cancelling) : qtDialogs;
  frontleaf::QtPagePrinter printer(qEnvironmentVariable("FRONTLEAF_PRINT_TO"));

  // What a removal stopped in its middle left under a private name, in any
  // folder, is put back before anything else.
  for (const QString& text : common::PutBackStoppedRemovals())
    prompter.Message(text, QStringLiteral("Frontleaf"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
  const QStringList arguments = common::GetCommandLineArgs(argc, argv, 30);
  // A window nobody can see or close would wait for ever.
  if (drawsNowhere && !frontleaf::ReadCommandLine(arguments).print) {
    std::fputs(
        "Frontleaf: nothing to do: there is no display to show its window on, and without one it only prints a "
        "sheet (\"/print\").\n",
        stderr);
    return 2;
  }
  frontleaf::flfMain window(state, prompter, dialogs, printer);
  if (const auto status = frontleaf::RunFrontleaf(state, window, arguments)) {
    return *status;
  }
  return app.exec();
}
