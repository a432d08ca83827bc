#pragma once

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The piece of a recognised text that fits one of the "|"-joined templates:
// the whole text when it is no longer than an alternative (and fits it),
// else the first window of the alternative's width that fits, trying the
// alternatives in order; empty when none fits. When stripSwitch reads as
// set, the literals of the alternative are trimmed off the piece in front
// (job setting StripCharsBefore) and at the end (StripCharsAfter), and a
// trailing "?" that caught no letter or digit is cut off.
// Yields to the event pump after every window that does not fit. Never
// throws.
QString ExtractByTemplate(QuillmarkState& qm, const QString& text, const QString& templates,
                          const QString& stripSwitch);

}  // namespace quillmark
