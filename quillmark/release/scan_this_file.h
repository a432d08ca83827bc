#pragma once

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Scan This File: scans one page as the output file of the current batch
// file (GetOutputPath), as Rescan Page does.
void ScanThisFile(QuillmarkState& qm);

}  // namespace quillmark
