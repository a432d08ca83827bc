#pragma once
// The viewer's command line and its fixed unit of window sizes.

#include <QString>
#include <QStringList>

namespace proofloom {

// Splits a command line that arrives as one string: a blank followed by
// "/", "-" or "\", and a TAB followed by "/", end an argument; nothing else
// does, and no quotes are read. Element 0 is "", elements 1..n the first
// maxArgs arguments.
QStringList GetCommandLineArgs(const QString& text, int maxArgs = 10);

// The folder the viewer starts in: the first argument as the system passed
// it, whole, when a folder of that exact path exists; otherwise "" (the
// program's own folder is shown). Arguments arrive split already, so a
// folder named "Files -old" opens.
QString StartFolder(const QStringList& arguments);

// Pixel sizes become window units at a fixed 15 twips a pixel, whatever the
// screen.
constexpr int PixelsToTwips(int pixels) {
  return pixels * 15;
}

}  // namespace proofloom
