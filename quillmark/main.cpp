#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QSettings>
#include <cstdio>

#include "common/argument_secrets.h"
#include "common/command_line.h"
#include "common/file_removal.h"
#include "common/widgets/qt_file_dialogs.h"
#include "common/widgets/qt_prompter.h"
#include "platform/scan/scanner.h"
#include "platform/scan/widgets/scanner_dialogs.h"
#include "quillmark/engine/autofill/run_autofill.h"
#include "quillmark/engine/database/refresh_db.h"
#include "quillmark/engine/database/update_save.h"
#include "quillmark/engine/indexing/index_commands.h"
#include "quillmark/engine/panel/field_entry.h"
#include "quillmark/engine/ports/headless_main_window.h"
#include "quillmark/engine/startup/command_line_request.h"
#include "quillmark/engine/startup/run_program.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/mainwindow/login_dialog.h"
#include "quillmark/mainwindow/main_window.h"
#include "quillmark/options/options_dialog.h"
#include "quillmark/release/finalize.h"
#include "quillmark/release/widgets/audit_dialog.h"

namespace {

// Without a display (a terminal, at, cron) the program runs on the offscreen
// platform and no box waits for a person.
bool HasDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return false;
  return !platform.isEmpty() || qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// An unattended run on a terminal shows what the status bar would as one
// line that updates in place (a batch of many pages runs for minutes); it is
// cut to the terminal's width so it never wraps, and a message written
// after it starts at the line's beginning. False when standard error is no
// terminal.
bool ShowProgressOnTerminal(quillmark::QuillmarkState& qm) {
  if (!isatty(STDERR_FILENO)) return false;
  auto* window = dynamic_cast<quillmark::HeadlessMainWindow*>(&qm.services.window());
  if (!window) return false;
  window->progressLine = [](const QString& text) {
    winsize size{};
    const int columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
    const QByteArray line = "\x1b[K" + text.left(columns).toLocal8Bit() + "\r";
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
  };
  return true;
}

// The window's run: start-up inside the window, the deferred run at its
// first show, and the program's end when it closes.
int RunWindow(QApplication& app, quillmark::QuillmarkState& qm, const QStringList& arguments) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmark"),
                     QStringLiteral("Quillmark"));
  quillmark::frmQuillmark window(qm, settings);
  // Only a window can ask for a login; headless, the seam stays empty and a
  // required login ends the run instead of waiting for nobody.
  quillmark::InstallLoginDialog(qm, &window);
  window.ShowOptionsDialog = [&window](quillmark::QuillmarkState& state) {
    quillmark::RunOptionsDialog(state, &window);
  };
  // Likewise the audit: headless, InstallRelease's stand-in holds the batch.
  quillmark::InstallAuditDialog(qm, &window);
  // "Display TWAIN Settings": the device's own settings before each scan,
  // over the window; gone before the window is.
  const platform::scan::ScopedSettingsDialog scanSettings(qm.services.scanner(), [&window](platform::scan::Scanner& s) {
    return platform::scan::ShowScannerSettings(s, &window);
  });
  QObject::connect(&window, &quillmark::frmQuillmark::programEnded, &app, &QApplication::quit, Qt::QueuedConnection);
  window.Form_Load(arguments);
  if (!window.Closed()) {
    window.show();
    app.exec();
  }
  return quillmark::EndStatus(qm, window.Run());
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool display = HasDisplay();
  if (!display) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillmark"));

  quillmark::QuillmarkState qm;
  qm.ProgramFolder = QCoreApplication::applicationDirPath();
  common::QtPrompter windowPrompter;
  common::UnattendedPrompter unattended;
  common::QtFileDialogs dialogs;
  if (display) {
    qm.services.Use(windowPrompter);
    qm.services.Use(dialogs);
  } else {
    qm.services.Use(unattended);  // the file dialogs stay the headless ones, which cancel
    qm.seams.ShowLogin = [](quillmark::QuillmarkState&) { return false; };  // nobody to ask
  }

  // What a removal stopped in its middle left under a private name, in any
  // folder, is put back before anything else.
  for (const QString& text : common::PutBackStoppedRemovals())
    qm.services.prompter().Message(text, QStringLiteral("Quillmark"), common::MsgButtons::OK,
                                   common::MsgIcon::Exclamation);

  quillmark::InstallRelease(qm);
  quillmark::InstallIndexCommands(qm);
  quillmark::InstallDatabaseModes(qm);
  quillmark::InstallUpdateModeRecords(qm);
  qm.seams.RunAutoFill = quillmark::RunAutoFill;
  quillmark::InstallFieldEntryChecks(qm);
  const QStringList arguments = common::GetCommandLineArgs(argc, argv);
  // Read: from now on the process list shows "/p:" and stars.
  common::HideArgumentSecrets(argc, argv, quillmark::PasswordInArgument);
  const bool progressShown = !display && ShowProgressOnTerminal(qm);
  const int status = display ? RunWindow(app, qm, arguments) : quillmark::RunProgram(qm, arguments);
  if (progressShown) std::fputs("\x1b[K", stderr);
  return status == 0 && unattended.errorShown() ? 1 : status;
}
