#pragma once

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Scan This File: scans one page as the output file of the current batch
// file (GetOutputPath), as Rescan Page does. In the database modes, which
// have no batch list, the page is named from the record's values.
void ScanThisFile(QuillmarkState& qm);

}  // namespace quillmark
