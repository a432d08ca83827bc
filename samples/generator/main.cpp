// quillmark_sample [--by-operator] BLANK_DATABASE RUN_FOLDER: makes a run
// folder for the sample job and prints the job file's path. The job is
// pre-indexed unless "--by-operator" asks for one that stops at the indexing
// screen.
#include <QGuiApplication>
#include <cstdio>

#include "common/qm_error.h"
#include "samples/generator/sample_run.h"

int main(int argc, char* argv[]) {
  // Pages are painted into images only; no display is needed.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments();
  const bool byOperator = args.size() > 1 && args[1] == QStringLiteral("--by-operator");
  if (byOperator) args.removeAt(1);
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: quillmark_sample [--by-operator] BLANK_DATABASE RUN_FOLDER\n");
    return 2;
  }
  try {
    const samples::SampleRun run = samples::MakeSampleRun(
        args[2], args[1], byOperator ? samples::Indexing::ByOperator : samples::Indexing::PreIndexed);
    std::printf("%s\n", qPrintable(run.jobFile));
    return 0;
  } catch (const common::QmError& e) {
    std::fprintf(stderr, "quillmark_sample: %s %s%s%s\n", qPrintable(e.description()), qPrintable(e.path()),
                 e.detail().isEmpty() ? "" : ": ", qPrintable(e.detail()));
    return 1;
  }
}
