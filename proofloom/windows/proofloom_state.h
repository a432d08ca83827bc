#pragma once
// Everything the viewer keeps while it runs: the start folder, the window's
// switches, the grid state the grid, its keys and the page strip share, the
// page clipboard and the scanner. One object, made by main() (or a test) and
// handed to the window by reference.

#include <QString>
#include <functional>
#include <optional>

#include "platform/scan/scanner.h"
#include "proofloom/engine/page_clipboard.h"

namespace proofloom {

constexpr int kMajorVersion = 1;
constexpr int kMinorVersion = 0;
constexpr int kRevisionVersion = 0;

// Hands a file or address to the desktop; `done` (may be empty) hears the
// opener's result whenever it ends. Tests put a recorder here.
using ShellOpener = std::function<void(const QString& pathOrAddress, std::function<void(int)> done)>;
// The scanner chooser: the device picked, nothing when cancelled.
using ScannerChooser = std::function<std::optional<QString>(const QString& current)>;

struct ProofloomState {
  // The folder named on the command line when it exists, else "".
  QString StartFolder;
  // Folder of the running executable: shown without a start folder, and
  // where the manual lies.
  QString ProgramFolder;
  // INI file of the per-user settings (window placement only).
  QString SettingsFile;
  ShellOpener shellOpen;
  ScannerChooser chooseScanner;

  // Window switches.
  bool ChooserShown = false;
  bool SplitterDragging = false;
  bool PagesShown = false;

  // Grid state; page numbers count from 1, slots within a set from 0.
  int MaxFiles = 16;
  int CurrentSet = 0;
  int LastSet = 0;
  int ImagesInSet = 0;
  int LastThumb = -1;
  int CurrentImage = 0;
  int GridColumns = 1;
  int GridRows = 0;
  int ScaleChoice = 0;  // 0 Speed, 4 Quality
  bool GridLoading = true;
  bool CtrlClick = false;
  bool ShiftClick = false;

  PageClipboard clipboard;
  platform::scan::Scanner scanner;
};

}  // namespace proofloom
