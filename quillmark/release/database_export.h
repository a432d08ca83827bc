#pragma once
// The database row of a finished output document: a new row ("Insert") or
// the first row whose key column holds the document's key value ("Match").

#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Writes the row of batch file i for the document CurrentFile. Every value
// is bound; the table and column names are checked against the catalog and
// quoted with the driver's quotes. "Match" changes exactly the matched row by
// its primary key (a table without one is an error). With no matching row
// the operator is asked for another key value; Cancel or an empty answer
// skips the row, and an automatic run skips it without asking. Failures show
// "Database Export Error" with Retry and Cancel.
// `finalFile` is the document as it finally is (the PDF of a converted
// TIFF); empty: CurrentFile as the PDF stage would name it.
void ExportToDatabase(QuillmarkState& qm, qint32 i, const QString& finalFile = {});

// Whether the export table holds a row of the document with this batch's
// ID, the evidence only this batch's insert can leave (the ID is the run's
// own); none when the job has no batch ID column, when the batch's second
// was not claimed in the log folder (another station may share its ID) or
// the question failed.
// A release tells by it whether an insert that a kill cut short went
// through.
std::optional<bool> BatchRowExists(QuillmarkState& qm, const QString& finalFile);

}  // namespace quillmark
