#include <QCoreApplication>

#include "common/command_line.h"
#include "ferrywing/engine/startup.h"

// Runs from a terminal: messages go to standard error and the exit status
// tells whether one was an error.
int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Ferrywing"));

  ferrywing::FerrywingState state;
  state.ProgramFolder = QCoreApplication::applicationDirPath();
  ferrywing::HeadlessMainWindow window(state);
  return ferrywing::RunFerrywing(state, window, common::GetCommandLineArgs(argc, argv, 30));
}
