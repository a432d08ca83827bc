#pragma once
// The Media Wizard (the Job menu's mBurnCD): a folder to burn onto a disc,
// holding the job's database as "Quillmark.mdb", the output folder's files,
// the start-up files of CDFiles and the job set up to search the disc in
// Retrieve mode from the drives D to J.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

void MediaWizard(QuillmarkState& qm);

// The size shown before copying: the bytes of `folder` and its sub-folders
// in megabytes plus 25, thousands grouped with "," in every locale.
QString MediaSizeEstimate(const QString& folder);

}  // namespace quillmark
