#pragma once
// The database row of a finished output document: a new row ("Insert") or
// the first row whose key column holds the document's key value ("Match").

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

// How many rows of the export table name the document (and this batch, when
// the job has a batch ID column); -1 when there is no table to ask or the
// question failed. A release tells by it whether an insert that a kill cut
// short went through.
qint64 CountDocumentRows(QuillmarkState& qm, const QString& finalFile);

}  // namespace quillmark
