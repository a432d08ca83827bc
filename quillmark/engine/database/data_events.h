#pragma once
// The handlers of Data1's three events.

#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Error: a missing table asks for another table or view (checked against the
// catalog), a refused login shows the login dialog, an unknown data source
// asks for another; a cancelled or empty answer changes nothing. Any other
// error is shown with the driver's text.
void Data1_Error(QuillmarkState& qm, int errorNumber);
// FieldChangeComplete: a failed write warns the operator.
void Data1_FieldChangeComplete(QuillmarkState& qm, FieldChangeStatus status);
// MoveComplete: a record became current: its image file, the status line, the
// field colours and the values carried from the record shown before.
void Data1_MoveComplete(QuillmarkState& qm, MoveReason reason);

// Where the image file of a record is: "\" read as "/", looked for under the
// input folder, then the output folder, then taken as a full path; a
// relative value found nowhere is named under the output folder. Empty for
// an empty value.
QString RecordImagePath(const QString& value, const QString& inputFolder, const QString& outputFolder);
// The same for the job's folders, each looked in as the batch holds it
// (where it judged it at its start); named as the job names it.
QString RecordImagePath(const QuillmarkState& qm, const QString& value);

// Points Data1's events at the handlers above.
void InstallDataEvents(QuillmarkState& qm);

}  // namespace quillmark
