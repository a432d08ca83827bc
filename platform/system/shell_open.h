#pragma once

#include <QString>
#include <functional>

class QObject;

namespace platform::system {

// Result codes of ShellOpen: above 32 means the file was handed to a program.
inline constexpr int kShellOpenDone = 42;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellNoAssociation = 31;

// Opens a file, folder or web address with the program the desktop associates
// with it (through xdg-open, found on PATH).
int ShellOpen(const QString& file);

// The same without waiting: the desktop's opener is started and left to run
// (it may keep its viewer in the foreground for as long as the document is
// open), and `done` is called once with the ShellOpen result code whenever
// it ends, however long that takes; at once for a missing file or an opener
// that cannot start. Nothing is called once `context` is gone.
void ShellOpenThen(const QString& file, QObject* context, std::function<void(int)> done);

// Openers started by ShellOpenThen that have not ended yet.
int PendingShellOpens();

// What a window says when a document it offers (a manual) could not be
// opened: the reason, then the path on a line of its own, so the file can be
// opened by hand.
QString NotOpenedText(int result, const QString& file);

}  // namespace platform::system
