#pragma once
// The tokens of field templates ("%USERID%", "%TODAY%", "%FIELDn%", ...).
// A failure shows the module error box and gives an empty text.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The text with "%USERID%", "%BATCHID%", "%WINUSER%", "%COMPUTER%" and the
// date and time tokens replaced; dates come from the batch start.
QString GetFixedFieldString(QuillmarkState& qm, const QString& text);

// The field's template with its tokens replaced and, with `expandFields`,
// every "%FIELDn%" replaced by field n's value on the current file
// (BlankValueText when empty). Inserted values are never expanded again.
QString GetFixedFieldValue(QuillmarkState& qm, qint16 field, bool expandFields);

}  // namespace quillmark
