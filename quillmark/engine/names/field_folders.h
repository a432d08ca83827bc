#pragma once

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Creates the output sub-folders named by the folder fields' values on the
// current file, one level per field, and returns them relative to the output
// folder ("/ACME/2005"; empty without folder fields). Throws QmError when a
// value cannot be made into a folder name inside the output folder.
QString CreateFieldFolders(QuillmarkState& qm);

}  // namespace quillmark
