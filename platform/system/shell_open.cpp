#include "platform/system/shell_open.h"

#include <QFileInfo>
#include <QRegularExpression>

#include "platform/system/process.h"

namespace platform::system {
namespace {

bool IsAddress(const QString& text) {
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  return scheme.match(text).hasMatch();
}

}  // namespace

int ShellOpen(const QString& file) {
  if (file.isEmpty()) return kShellFileNotFound;
  if (!IsAddress(file) && !QFileInfo::exists(file)) return kShellFileNotFound;
  // xdg-open may run the chosen program in the foreground; after a few
  // seconds it has found a handler and is left to run.
  RunOptions options;
  options.timeLimit = std::chrono::seconds(5);
  options.killAtTimeLimit = false;
  const RunResult run = RunProgram({QStringLiteral("xdg-open"), file}, options);
  if (!run.started) return kShellNoAssociation;
  if (!run.exitCode) return kShellOpenDone;
  if (run.crashed) return kShellNoAssociation;
  switch (*run.exitCode) {
    case 0: return kShellOpenDone;
    case 2: return kShellFileNotFound;
    default: return kShellNoAssociation;  // 3: no tool, 4: the action failed
  }
}

}  // namespace platform::system
