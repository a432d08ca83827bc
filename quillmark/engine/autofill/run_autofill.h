#pragma once
// The auto-fill look-up: the record of the look-up table whose key columns
// hold the key fields' values fills every "Autofill" field's box; of several
// such records the operator picks one from a numbered list.

#include <QString>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Reads the key fields' boxes and fills the Autofill boxes; sets AutofillDone
// when the look-up ran. Does nothing without an auto-fill source, a key field
// or a key value. Every setting and name is checked before a box changes, so
// a failure (common::QmError, platform::data::DbError) leaves the boxes and
// AutofillDone as they were.
void RunAutoFill(QuillmarkState& qm);

// The record (0-based) that the answer to "Multiple Matches Found" picks
// among `records` records: a number rounded to a 16-bit whole number (halves
// to even) below records + 1 picks the record it counts up to (1 or less the
// first, 2.5 the third); anything else, a cancel included, the first.
int ChosenRecord(const std::optional<QString>& answer, int records);

}  // namespace quillmark
