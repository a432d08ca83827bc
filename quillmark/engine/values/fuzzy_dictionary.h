#pragma once
// Fuzzy search of dictionary entries in recognised text, tolerating
// recognition errors. The tolerance is the program setting
// MaxOcrErrPercent taken as a fraction: an entry of n characters allows
// MaxOcrErrPercent x n mismatches (0.25 allows one in four; 0 none).

#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Character mismatches of a candidate against an entry; each character
// missing from a shorter candidate counts as one. Stops counting as soon as
// the count exceeds the allowance of the compared length.
qint32 CountMismatches(const QuillmarkState& qm, const QString& candidate, const QString& entry);

// The piece of the text within the allowance of the entry: the whole text
// when it is no longer than the entry, else the first window of the entry's
// length. Empty when there is none. Yields to the event pump after every
// window that fails.
QString FuzzyFind(QuillmarkState& qm, const QString& text, const QString& entry);

// The first entry (as stored) that FuzzyFind finds in the text; empty
// entries never match. Empty when none does.
QString MatchDictionary(QuillmarkState& qm, const QString& text, const QStringList& dictionary);

}  // namespace quillmark
