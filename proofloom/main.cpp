#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "common/display_platform.h"
#include "common/file_removal.h"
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

// Asked to run where nothing is drawn: its window could never be seen or
// closed, and it does nothing but show it.
int NothingToDo() {
  std::fputs("Proofloom: nothing to do: it only shows images in a window, and the platform asked for draws none.\n",
             stderr);
  return 2;
}

}  // namespace

// The viewer is nothing but its window: without a display it says so and
// ends (1), and asked for a platform that draws nowhere it refuses (2), as
// the other programs with windows do.
int main(int argc, char* argv[]) {
  const QByteArray askedPlatform = qgetenv("QT_QPA_PLATFORM");
  if (common::AsksOnlyToDrawNowhere(askedPlatform)) return NothingToDo();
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
  if (common::DrawsNowhere(QGuiApplication::platformName())) {
    // Taken as the one asked for after those before it failed, or as the
    // last resort when the display named could not be opened.
    return askedPlatform.split(';').contains(QGuiApplication::platformName().toLatin1()) ? NothingToDo()
                                                                                          : NeedsADisplay();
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
  // What a removal stopped in its middle left under a private name, in any
  // folder, is put back before anything else.
  for (const QString& text : common::PutBackStoppedRemovals())
    prompter.Message(text, QStringLiteral("Proofloom"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
  common::QtFileDialogs dialogs;
  proofloom::frmThumbnail window(state, prompter, dialogs);
  state.chooseScanner = [&window](const QString& current) { return platform::scan::ChooseScanner(current, &window); };
  proofloom::RunProofloom(state, window, QCoreApplication::arguments());
  return app.exec();
}
