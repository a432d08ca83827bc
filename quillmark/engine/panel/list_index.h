#pragma once
// Finding the list entry a field box's text leads to (GetListIndex).

#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The position of the first entry of `items` whose first text.size()
// characters equal `text`, as they stand or cleaned for file names as the
// field cleans them (no warning), letter case aside; -1 when none does.
int GetListIndex(QuillmarkState& qm, int field, const QString& text, const QStringList& items);

// The same for the box of `field` in qm.panel.
int GetListIndex(QuillmarkState& qm, int field);

}  // namespace quillmark
