#pragma once

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Reads Quillmark.ini from the program folder into the program settings
// (each first set to its default). Lines are "KEY: value"; keys are
// case-sensitive; the one character after the colon is always dropped; a
// value that does not convert leaves its setting; nothing is ever reported.
void LoadProgramIni(QuillmarkState& qm);

// Where a new job's folders and the Configs folder go by default: a build's
// own program folder when the user may write it, else the user's own data
// folder ($XDG_DATA_HOME/Quillmark, else ~/.local/share/Quillmark), however
// the suite was installed.
QString UserJobBase(const QuillmarkState& qm);

// The folder the job file dialogs (Open, Save, the scheduler's) start in:
// the Configs folder when it exists, else the folder new jobs go in. The
// user's own Configs folder is made when missing; one the program folder or
// Quillmark.ini names is left as it is.
QString JobDialogFolder(const QuillmarkState& qm);

}  // namespace quillmark
