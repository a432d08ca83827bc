// quillmark_sample BLANK_DATABASE RUN_FOLDER: makes a run folder for the
// sample job and prints the job file's path.
#include <QGuiApplication>
#include <cstdio>

#include "common/qm_error.h"
#include "samples/generator/sample_run.h"

int main(int argc, char* argv[]) {
  // Pages are painted into images only; no display is needed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: quillmark_sample BLANK_DATABASE RUN_FOLDER\n");
    return 2;
  }
  try {
    const samples::SampleRun run = samples::MakeSampleRun(args[2], args[1]);
    std::printf("%s\n", qPrintable(run.jobFile));
    return 0;
  } catch (const common::QmError& e) {
    std::fprintf(stderr, "quillmark_sample: %s %s%s%s\n", qPrintable(e.description()), qPrintable(e.path()),
                 e.detail().isEmpty() ? "" : ": ", qPrintable(e.detail()));
    return 1;
  }
}
