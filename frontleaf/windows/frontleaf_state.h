#pragma once
// Everything the designer keeps for the life of the process: whether it runs
// without a window, and the open sheet with the main window's members. One
// object, made by main() (or a test) and handed to the window by reference.

#include <QString>
#include <array>
#include <memory>

#include "frontleaf/engine/print_page.h"

namespace frontleaf {

constexpr int kMajorVersion = 1;
constexpr int kMinorVersion = 0;
constexpr int kRevisionVersion = 0;
// User-panel caption and combo pairs.
constexpr int kFieldControls = 20;

struct FrontleafState {
  // Set by "/hide"; never cleared.
  bool bHidden = false;
  // Folder of the running executable: the manual is looked for there.
  QString ProgramFolder;
  // INI file of the per-user settings (window placement).
  QString SettingsFile;

  // The page of the open sheet; its coverSheetData is the sheet. A blank
  // page without a sheet stands in while none is open.
  std::unique_ptr<printFrm> frmCoverSheet;
  QString openFileName;
  QString fileTitle;
  int mode = 0;  // 0 design, 1 user
  QString dbStr;
  QString saveTable;
  int beginPage = -1;
  int endPage = -1;

  bool sheetOpen = false;
  int fromDatabase = 0;
  bool morePages = true;
  int comboCount = -1;
  int lastLabelCombo = -1;
  std::array<int, kFieldControls + 1> comboNodeIndex{};
};

}  // namespace frontleaf
