#pragma once

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Lists the batch folder into BatchFiles and gives every file its first row
// of IndexValues: the field boxes' texts, Fixed fields' values and
// Autonumber values by AutonumberIncrement. The first file becomes current.
// An empty folder leaves IndexValues alone; a missing one leaves the list
// alone too. Failing steps are skipped.
void LoadFolder(QuillmarkState& qm, const QString& folder);

}  // namespace quillmark
