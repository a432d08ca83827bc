#include <QApplication>

#include "common/command_line.h"
#include "common/widgets/qt_file_dialogs.h"
#include "common/widgets/qt_prompter.h"
#include "quillmark/engine/autofill/run_autofill.h"
#include "quillmark/engine/state/job_defaults.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/release/finalize.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillmark"));

  quillmark::QuillmarkState qm;
  qm.ProgramFolder = QCoreApplication::applicationDirPath();
  common::QtPrompter prompter;
  common::QtFileDialogs dialogs;
  qm.services.Use(prompter);
  qm.services.Use(dialogs);

  quillmark::InstallRelease(qm);
  qm.seams.RunAutoFill = quillmark::RunAutoFill;
  quillmark::StartJobModel(qm);
  const QStringList args = common::GetCommandLineArgs(argc, argv);
  Q_UNUSED(args);
  return 0;
}
