#pragma once

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

enum class ClearOutcome {
  Cleared,     // every file is gone (or there was none)
  Incomplete,  // some files stayed; the error box was shown once
  Refused,     // the folder may not be cleared; "Cannot Run Batch" was shown
};

// Empties the files of a folder (sub-folders are left alone): deletes them
// when forceDelete is on or AbortedBatchFolder is "DELETE", else moves them
// into the aborted-batch folder's sub-folder for this batch, a name that is
// taken there getting a " (2)", " (3)"... suffix. A file that cannot be
// deleted or moved (read-only files are not forced) stays, the others are
// still cleared, and the first failure is shown once ("Clear Temp Folder").
// Refuses a folder whose clearing would destroy what is not the batch's:
// none set, "/", the home folder, or the input, output, log or
// configuration folder or a folder holding one of them.
ClearOutcome ClearTempFolder(QuillmarkState& qm, const QString& folder, bool forceDelete);

// The sub-folder of AbortedBatchFolder for the running batch: its batch ID
// made safe as a folder name, or, without one, BatchStartTime as
// 2005-03-07@140509.
QString AbortedBatchSubfolder(QuillmarkState& qm);

}  // namespace quillmark
