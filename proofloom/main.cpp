#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "common/display_platform.h"
#include "common/widgets/qt_file_dialogs.h"
#include "common/widgets/qt_prompter.h"
#include "platform/scan/widgets/scanner_dialogs.h"
#include "platform/system/shell_open.h"
#include "proofloom/windows/main_window.h"
#include "proofloom/windows/proofloom_state.h"
#include "proofloom/windows/start_up.h"

namespace {

int NeedsADisplay() {
  std::fputs("Proofloom: it shows images in a window and needs a display; none could be opened.\n", stderr);
  return 1;
}

}  // namespace

// The viewer is nothing but its window: without a display it says so and
// ends. A platform that draws nowhere runs only when asked for by name
// (tests and benchmarks).
int main(int argc, char* argv[]) {
  const QByteArray askedPlatform = qgetenv("QT_QPA_PLATFORM");
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      askedPlatform.isEmpty()) {
    return NeedsADisplay();
  }
  qputenv("QT_QPA_PLATFORM", common::WithOffscreenFallback(askedPlatform));
  QApplication app(argc, argv);
  // The programs the window opens choose their own platform.
  if (askedPlatform.isEmpty())
    qunsetenv("QT_QPA_PLATFORM");
  else
    qputenv("QT_QPA_PLATFORM", askedPlatform);
  if (common::DrawsNowhere(QGuiApplication::platformName()) &&
      !askedPlatform.split(';').contains(QGuiApplication::platformName().toLatin1())) {
    return NeedsADisplay();
  }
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
