#pragma once
// The colour of a field box by the state of its value (SetColor): black for
// a saved, fixed or database value, blue for one not yet saved. Red is the
// entry checks' own and is never set here.

#include <QString>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The revision column of the current database record, as Update mode's
// colours read it.
struct RecordRevision {
  enum class State {
    NoRecordSource,  // no record set is open, or the job names no revision column
    Unreadable,      // the record could not be read
    Read,
  };
  State state = State::NoRecordSource;
  std::optional<QString> value;  // nullopt: the column is null
};

// Reads it through the database modes' CurrentRecordValue. Until they
// install it there is no record set, and the answer is NoRecordSource.
RecordRevision CurrentRecordRevision(QuillmarkState& qm);

// The colour the field's box takes; nothing when it keeps the one it has
// (no current file). Never throws: what cannot be read gives black.
std::optional<BoxColour> ColourFor(QuillmarkState& qm, int field);

// Sets the colour of the field's box in qm.panel.
void SetColor(QuillmarkState& qm, int field);

}  // namespace quillmark
