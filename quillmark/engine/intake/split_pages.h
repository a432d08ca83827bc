#pragma once

#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Splits the image file `work` (in destFolder) into page files of the
// batch's output type named after inputName (page 1 plain unless
// NumberFirstFile is on; a name that is taken counts on from the next
// number), each with the page text of `text` cut at PageBreakText. Then
// work and its side file are deleted. Returns the paths written. On a
// failure every page written so far is removed again, work stays, and the
// failure is thrown (common::QmError).
QStringList SplitImageFile(QuillmarkState& qm, const QString& work, const QString& inputName, const QString& destFolder,
                           const QString& text);

}  // namespace quillmark
