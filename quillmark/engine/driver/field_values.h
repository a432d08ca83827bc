#pragma once
// Moving a file's values between the field boxes (IndexPanelModel) and its
// row of IndexValues.

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Makes CurrentFileIndex (clamped to LastFileIndex) the current file, shows
// it and fills the boxes from its row, carrying values forward from earlier
// files where a field asks for it (at most MaxPagesPerOutputFile files with
// NumberFirstFile). Errors reach the caller.
void LoadIndex(QuillmarkState& qm);

// Stores the boxes as row CurrentFileIndex: a List entry "code|description"
// as its code, Fixed fields from their templates with "%FIELDn%" taken from
// the row just stored. Errors are shown ("Save Index."); the previous row
// then stays and the result is false. With no file current there is nothing
// to store, which is not a failure.
bool SaveIndex(QuillmarkState& qm);

// Undo Changes: the enabled, visible boxes get the current file's stored
// values back and the page is shown again. Failing steps are skipped.
void mUndo_Click(QuillmarkState& qm);

// The stored value of a field on file i; empty when the file, its row or the
// field has none.
QString StoredValue(const QuillmarkState& qm, qint32 i, int field);

}  // namespace quillmark
