#pragma once

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The cancel poll of every long batch loop: one yield, so a press of the
// batch Cancel button is handled (it may end the batch right there), then
// whether the batch was cancelled. A loop that sees True returns at once,
// touching no file and no batch list again.
bool CheckCancel(QuillmarkState& qm);

}  // namespace quillmark
