#pragma once

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Reads Quillmark.ini from the program folder into the program settings
// (each first set to its default). Lines are "KEY: value"; keys are
// case-sensitive; the one character after the colon is always dropped; a
// value that does not convert leaves its setting; nothing is ever reported.
void LoadProgramIni(QuillmarkState& qm);

}  // namespace quillmark
