#include <QApplication>

#include "common/command_line.h"
#include "common/widgets/qt_file_dialogs.h"
#include "common/widgets/qt_prompter.h"
#include "quillmark/engine/autofill/run_autofill.h"
#include "quillmark/engine/startup/run_program.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/release/finalize.h"

namespace {

// Without a display (a terminal, at, cron) the program runs on the offscreen
// platform and no box waits for a person.
bool HasDisplay() {
  return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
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
  }

  quillmark::InstallRelease(qm);
  qm.seams.RunAutoFill = quillmark::RunAutoFill;
  const int status = quillmark::RunProgram(qm, common::GetCommandLineArgs(argc, argv));
  return status == 0 && unattended.errorShown() ? 1 : status;
}
