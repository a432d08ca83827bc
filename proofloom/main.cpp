#include <QApplication>
#include <QSettings>

#include "common/widgets/qt_file_dialogs.h"
#include "common/widgets/qt_prompter.h"
#include "platform/scan/widgets/scanner_dialogs.h"
#include "platform/system/shell_open.h"
#include "proofloom/windows/main_window.h"
#include "proofloom/windows/proofloom_state.h"
#include "proofloom/windows/start_up.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Proofloom"));

  proofloom::ProofloomState state;
  state.ProgramFolder = QCoreApplication::applicationDirPath();
  state.SettingsFile =
      QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Proofloom"), QStringLiteral("Proofloom"))
          .fileName();
  state.shellOpen = [&app](const QString& target, std::function<void(int)> done) {
    platform::system::ShellOpenThen(target, &app, [done](int result) {
      if (done) done(result);
    });
  };

  common::QtPrompter prompter;
  common::QtFileDialogs dialogs;
  proofloom::frmThumbnail window(state, prompter, dialogs);
  state.chooseScanner = [&window](const QString& current) { return platform::scan::ChooseScanner(current, &window); };
  proofloom::RunProofloom(state, window, QCoreApplication::arguments());
  return app.exec();
}
