/*
 * Hands argument splitting to the common code and tests the first argument for a start folder.
 */
#include "proofloom/engine/command_line.h"

#include <QFileInfo>

#include "common/command_line.h"

namespace proofloom {

QStringList GetCommandLineArgs(const QString& text, int maxArgs) {
  return common::SplitArgumentTextAtHyphens(text, maxArgs);
}

QString StartFolder(const QStringList& arguments) {
  if (arguments.isEmpty() || arguments.first().isEmpty()) return {};
  // isDir follows links, so a link to a folder counts.
  return QFileInfo(arguments.first()).isDir() ? arguments.first() : QString();
}

}  // namespace proofloom
