#pragma once

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The output path of batch file i, from its index values: the output
// folder, one sub-folder per folder field, the file-name fields' values
// joined by FilenameSeparator (or the batch file's base name when no field
// names the file), and the output type for image files or the file's own
// extension otherwise. An empty value stands as BlankValueText. Each value
// is made a single safe name (no separators, no ".."), and the separator and
// the output type are cleaned as page names clean them, so the path never
// leaves the output folder; one that would is refused all the same. Touches
// no file. Throws common::QmError when a value or setting cannot be made a
// name.
QString GetOutputPath(QuillmarkState& qm, qint32 i);

}  // namespace quillmark
