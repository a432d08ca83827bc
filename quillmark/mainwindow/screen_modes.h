#pragma once
// The three screens of the main window (idle, preparation, indexing) as
// lists of control changes by object name, and the field boxes' states in
// the index panel's model. The window applies the lists; the functions read
// only the job, so each table is checked without a screen.

#include <QString>
#include <optional>
#include <vector>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// One change of a control, a menu entry or a toolbar button (toolbar buttons
// are named ToolbarButtonName(key)); unset members stay as they are.
struct ControlChange {
  QString name;
  std::optional<bool> enabled;
  std::optional<bool> visible;
  std::optional<QString> caption;
};
using ControlChanges = std::vector<ControlChange>;

QString ToolbarButtonName(const QString& key);

// DisableJobMenus (locked) and EnableJobMenus (unlocked, which also hides
// the batch Cancel button and the progress display).
ControlChanges JobMenuChanges(bool locked);

// EnableSendOptions: the print and e-mail commands follow EnableFileSending.
ControlChanges SendOptionChanges(const QuillmarkState& qm);

// The idle screen after EnableJobMenus: index buttons, hidden toolbar
// buttons, disabled page commands, the hidden viewer.
ControlChanges IdleScreenChanges(const QuillmarkState& qm);

// The indexing screen after EnableJobMenus, before EnableSendOptions.
ControlChanges IndexingScreenChanges(const QuillmarkState& qm);

// The field boxes of fields 0 to MaxFieldIndex in qm.panel for each screen.
void SetIdleFieldBoxes(QuillmarkState& qm);
void SetIndexingFieldBoxes(QuillmarkState& qm);

// The unsaved-settings question; True means the caller's action is cancelled.
bool CheckSettingsCancel(QuillmarkState& qm);

}  // namespace quillmark
