#pragma once
// The toolbar's dispatch by button description, and the Help menu's manual.
// The window's side (the option entries, the folder openers, the about box
// and the companion starts) is in toolbar_commands.cpp as frmQuillmark's own.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// A button's description and the menu entry whose command it runs, in the
// order a click compares them.
struct ToolbarDispatch {
  const char* description;
  const char* command;
};
inline constexpr ToolbarDispatch kToolbarDispatch[] = {
    {"Open Job", "mOpen"},   {"Save Job", "mSave"},       {"Run Job", "mGo"},
    {"Options", "mOptions"}, {"Rescan", "mRescan"},       {"Duplicate", "mIndexDuplicate"},
    {"Deskew", "mDeskew"},   {"Despeckle", "mDespeckle"}, {"Delete", "mIndexDelete"},
    {"Undo", "mUndo"},       {"Print", "mPrint"},         {"E-Mail", "mEMail"},
    {"Help", "mDirections"},
};

// The menu entry a button of this description runs: the first whose
// description equals it whole and in case; empty when none does.
QString ToolbarCommand(const QString& description);

// The product's web page, opened by the Help menu's web-site entry.
inline constexpr char kWebSite[] = "https://quillmark.example.org/";

// Opens "manual.pdf" of the program folder with the desktop's viewer and
// says why when it cannot: the file is missing, or no viewer is set up,
// whenever the opener gives up; the window `context` shows the message.
void OpenManual(QuillmarkState& qm, QObject* context);

}  // namespace quillmark
