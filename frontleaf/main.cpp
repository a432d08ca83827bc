#include <QApplication>
#include <QDir>
#include <QSettings>

#include "common/command_line.h"
#include "common/widgets/qt_file_dialogs.h"
#include "common/widgets/qt_prompter.h"
#include "frontleaf/windows/main_window.h"
#include "frontleaf/windows/start_up.h"

// Without a display the designer still prints: it runs on the offscreen
// platform and every message box goes to standard error.
int main(int argc, char* argv[]) {
  const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                         qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  if (noDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Frontleaf"));

  frontleaf::FrontleafState state;
  state.ProgramFolder = QCoreApplication::applicationDirPath();
  state.SettingsFile =
      QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Frontleaf"), QStringLiteral("Frontleaf"))
          .fileName();

  common::QtPrompter qtPrompter;
  common::UnattendedPrompter unattended;
  common::Prompter& prompter = noDisplay ? static_cast<common::Prompter&>(unattended) : qtPrompter;
  common::QtFileDialogs qtDialogs;
  common::CancellingFileDialogs cancelling;
  common::FileDialogs& dialogs = noDisplay ? static_cast<common::FileDialogs&>(cancelling) : qtDialogs;
  frontleaf::QtPagePrinter printer(qEnvironmentVariable("FRONTLEAF_PRINT_TO"));

  frontleaf::flfMain window(state, prompter, dialogs, printer);
  if (const auto status = frontleaf::RunFrontleaf(state, window, common::GetCommandLineArgs(argc, argv, 30))) {
    return *status;
  }
  return app.exec();
}
