#pragma once
// Removing what a file or folder name cannot hold from field values and
// from the templates typed for such fields.

#include <QString>

#include "quillmark/engine/quillmark_state.h"

namespace quillmark {

// The value of `field` (-1: no field) cleaned for use in a file name: the
// characters / \ | : < > " * ? become InvalidFileChar, tabs blanks, line
// breaks vanish and blanks are trimmed. A field that is neither a folder
// nor a file-name field keeps its value as given; in "Retrieve" mode the
// value is only trimmed. With `warn`, a value holding any of them first
// shows the "Invalid Filename" box.
QString StripFileCharacters(QuillmarkState& qm, qint16 field, const QString& text, bool warn);

// The same for a value template: "/", "\\", ":", "<", ">", the double quote,
// "\*" and "\?" are replaced; a single "\" and "|" are template syntax and stay.
QString StripTemplateCharacters(QuillmarkState& qm, qint16 field, const QString& text, bool warn);

}  // namespace quillmark
