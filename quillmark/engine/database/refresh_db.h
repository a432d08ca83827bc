#pragma once
// The start of a job in the database modes, and what the driver reaches
// through its seams: RefreshDB builds the statements from the field boxes and
// the job's settings (every name checked against the catalog, every value
// bound), checks records out in "Update" mode, binds the boxes and opens Data1.

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Does nothing outside "Retrieve" and "Update". True when Data1 holds a
// record. A failure is shown as the module error of "Refresh Database
// Connections"; what was set before it stays set. In "Update" mode a user
// ID whose records another running station holds throws common::QmError
// (kFileAlreadyOpen, naming that station) before anything is searched or
// changed; the lock it takes instead stays in the batch state (UserRecords)
// until the batch closes its records.
bool RefreshDB(QuillmarkState& qm);

// Installs RefreshDB, CurrentRecordValue, CommitRecord and CloseRecordSet
// into the driver's seams and the three event handlers into Data1.
void InstallDatabaseModes(QuillmarkState& qm);

}  // namespace quillmark
