#pragma once
// The two steps of Save Index that other parts of the program own: the field
// box check run before every save, and the save of the page shown.

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Checks and colours one field box, as when the focus leaves it.
void ValidateFieldBox(QuillmarkState& qm, int field);

// When the viewer shows a page with changes not yet saved: drops the
// deletion mark, burns the other marks into the page and saves the file.
// Errors reach the caller.
void SaveShownPage(QuillmarkState& qm);

}  // namespace quillmark
