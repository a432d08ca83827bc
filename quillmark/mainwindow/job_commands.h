#pragma once
// The Job menu's commands over the job model, reaching the window through
// its port, so their guards are checked without a screen. The window adds
// only what it owns: the options dialog and its own closing.

#include <functional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

using OptionsDialog = std::function<void(QuillmarkState&)>;

// The administrator lock in front of the job options. Passed when the
// program has no administrator password or the current login's password
// matches it (plain or crypt(3) hash); otherwise the login dialog asks, and
// anything but a match (a wrong password, a failing or unavailable dialog)
// refuses with "Administrator password is required to access Job Options.".
// The login that was current before is restored either way, so the
// administrator's password never becomes the job's login.
bool PassAdministratorLock(QuillmarkState& qm);

// Job Configuration Options: End Job, the lock, the dialog (when one is
// installed), a forced login, the index panel, the idle screen and the
// Autonumber flag.
void JobOptionsCommand(QuillmarkState& qm, const OptionsDialog& dialog);

// New Job Configuration: the unsaved-settings question, End Job, the lock;
// only then the job defaults, and the options command's remaining steps.
void NewJobCommand(QuillmarkState& qm, const OptionsDialog& dialog);

// Open Job Configuration: the questions, then the Open dialog and the job.
void OpenJobCommand(QuillmarkState& qm);

// Save Job Configuration: the Save dialog, then the caption names the file.
void SaveJobCommand(QuillmarkState& qm);

// End Job: unlocks the menus, then ends the batch (asking).
void EndJobCommand(QuillmarkState& qm);

}  // namespace quillmark
