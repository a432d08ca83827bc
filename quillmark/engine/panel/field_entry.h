#pragma once
// What the index panel's field boxes do as the operator works in them: check
// and colour the text while it is typed, complete it from the box's list,
// normalise it on leaving, scroll to and zoom onto the field when it is
// entered, and start the auto-fill look-up for the key field. The window's
// boxes call these with the field index; the program calls them too (loading
// a file's values runs the change check for every box, a save runs the
// leave check for every box first).

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The text changed (typed, or put there by the program): completes it from
// the list where the field has one and colours the box; red when the text
// cannot be valid. An error inside turns the box red and is not reported.
void cboIndex_Change(QuillmarkState& qm, int field);

// An entry was picked from the drop-down list.
void cboIndex_Click(QuillmarkState& qm, int field);

// The box got the focus: selects its text, makes it the focused field,
// scrolls the rows to it, zooms the viewer onto its zone and runs the
// auto-fill look-up when it is the key field.
void cboIndex_GotFocus(QuillmarkState& qm, int field);

// The box lost the focus: nothing to do (the leave check runs from Validate).
void cboIndex_LostFocus(QuillmarkState& qm, int field);

// The focus is about to leave the box, or a save checks it: rewrites a date
// as "yyyy-mm-dd", enforces the list where the job asks, runs the auto-fill
// look-up for the key field and cleans the text for file names. It never sets
// `cancel`: the focus always moves on; a red box is what blocks a save.
void cboIndex_Validate(QuillmarkState& qm, int field, bool& cancel);

// Runs cboIndex_Validate for every box, as a save does before it looks for
// red boxes.
void ValidateAllFieldBoxes(QuillmarkState& qm);

// Makes the field-value routines' change seam run cboIndex_Change.
void InstallFieldEntryChecks(QuillmarkState& qm);

}  // namespace quillmark
