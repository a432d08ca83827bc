#pragma once

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Puts every job setting, the field table (keeping its size) and the job's
// menu checks back to the New Job defaults, and marks the program idle.
// Leaves alone the number of fields, the job file path, the batch state, the
// program settings, "Show Print Settings", "Show E-Mail Settings" and the
// AND/OR choice.
void ResetJobConfig(QuillmarkState& qm);

// HasAutonumberField: some field's type is exactly "Autonumber".
void UpdateAutonumberFlag(QuillmarkState& qm);

// The start-up sequence of the job model: five fields, Quillmark.ini, then
// the job defaults. A job file is loaded after it.
void StartJobModel(QuillmarkState& qm);

}  // namespace quillmark
