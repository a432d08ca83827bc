#pragma once
// Small questions the intake, the auto-indexer, the template matcher and
// the audit dialog ask about the batch.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Whether the extension occurs in FileTypesToProcess, without regard to
// case and as a piece of the text: "IF" passes the default list, and so
// does an empty extension; nothing passes an empty list.
bool IsAllowedFileType(const QuillmarkState& qm, const QString& extension);

// How often the pattern occurs in the text, without regard to case,
// overlapping occurrences included ("aa" twice in "aaa"). An empty pattern
// occurs nowhere.
int CountCharacters(const QString& pattern, const QString& text);

// Whether some batch file 0..LastFileIndex has exactly this value in the
// field. Unless IgnoreCommasInList, only the part after the last comma of
// the value is looked for. Files without values do not match.
bool IndexCheck(const QuillmarkState& qm, const QString& value, int field);

// What follows the last ","; the whole text when it has none.
QString TextAfterLastComma(const QString& text);

}  // namespace quillmark
