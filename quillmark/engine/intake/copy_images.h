#pragma once

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Brings the files of the input folder into the (emptied) temporary folder:
// at most MaxFilesPerJob in name order, each with a text side file written
// beside the input document where its type calls for one, copied with
// KeepOriginals or else moved, and split into page files of the output type
// where its type or page count asks for it. An input file leaves the input
// folder only once everything made from it is written.
// Returns the index of the last input file taken (-1 when there was none;
// 0 when cancelled or when the input folder cannot be made); -1 after a
// temporary folder that may not be cleared; kIntakeStopped after an error
// that ended intake, which was shown ("Error copying images to temp
// folder"): what was taken is still in the temporary folder, for the
// caller to put back (PutBackStoppedIntake).
constexpr qint16 kIntakeStopped = -2;
qint16 CopyImages(QuillmarkState& qm, const QString& sourceFolder, const QString& destFolder);

}  // namespace quillmark
