#pragma once
// Removing what a file or folder name cannot hold from field values and
// from the templates typed for such fields, and making one name of a value.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The value of `field` (-1: no field) cleaned for use in a file name: the
// characters / \ | : < > " * ? become InvalidFileChar, tabs blanks, line
// breaks and other control and format characters (such as the right-to-left
// override) vanish and blanks are trimmed. A field that is neither a folder
// nor a file-name field keeps its value as given; in "Retrieve" mode the
// value is only trimmed. With `warn`, a value holding any of them first
// shows the "Invalid Filename" box.
QString StripFileCharacters(QuillmarkState& qm, qint16 field, const QString& text, bool warn);

// The same for a value template: "/", "\\", ":", "<", ">", the double quote,
// "\*" and "\?" are replaced; a single "\" and "|" are template syntax and stay.
QString StripTemplateCharacters(QuillmarkState& qm, qint16 field, const QString& text, bool warn);

// One file or folder name made from a value: cleaned by StripFileCharacters,
// free of path separators, control and format characters, never "." or "..";
// empty becomes BlankValueText. Throws QmError when no such name results.
QString SafeNamePart(QuillmarkState& qm, qint16 field, const QString& value);

// The same, except that a value that cleans to nothing gives an empty part
// instead of BlankValueText: log names leave an empty part out.
QString SafeNamePartOrEmpty(QuillmarkState& qm, qint16 field, const QString& value);

// A part of a file name that comes from the job's or the program's own
// settings (the file name separator, a log name prefix), named `setting` in
// errors. A job file from another machine can hold anything, so the part is
// cleaned as values are, its blanks kept; a part that could still leave its
// folder throws QmError naming the setting.
QString SettingNamePart(QuillmarkState& qm, const QString& setting, const QString& text);

}  // namespace quillmark
