#pragma once
// The database row of a finished output document: a new row ("Insert") or
// the first row whose key column holds the document's key value ("Match").

#include <QJsonObject>
#include <optional>
#include <vector>

#include "platform/data/connection.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class ReleaseJournal;

// The row an "Insert" writes for batch file i (the document CurrentFile),
// and what a release keeps of it before writing it, to tell after a kill
// whether it went in: the values and how many rows of the export table with
// the document's path and the batch's ID held them then. Without a batch ID
// column, with the batch's second not claimed in the log folder, or when
// the rows cannot be read, the record says it was not counted.
struct PlannedInsert {
  std::vector<platform::data::ColumnValue> values;
  QJsonObject record;
};
// Its full text is the document's text as the release's text step wrote it,
// by `journal` (ReadDocumentText).
PlannedInsert PlanInsert(QuillmarkState& qm, qint32 i, const QString& finalFile,
                         const ReleaseJournal* journal = nullptr);

// Whether the insert of a PlanInsert record went in before a kill: true when
// exactly one row like it has come since and none was there before, false
// when no row that may be it has come; none when that cannot be told (other
// stations' rows just like it, values the table holds in a form that cannot
// be compared, a failed question). A record of an older journal, which kept
// no count, is judged by BatchRowExists.
std::optional<bool> PlannedInsertWentIn(QuillmarkState& qm, const QJsonObject& record, const QString& finalFile);

// Writes the row of batch file i for the document CurrentFile. Every value
// is bound; the table and column names are checked against the catalog and
// quoted with the driver's quotes. "Match" changes exactly the matched row by
// its primary key (a table without one is an error). With no matching row
// the operator is asked for another key value; Cancel or an empty answer
// skips the row, and an automatic run skips it without asking. Failures show
// "Database Export Error" with Retry and Cancel.
// `finalFile` is the document as it finally is (the PDF of a converted
// TIFF); empty: CurrentFile as the PDF stage would name it. An "Insert"
// given `planned` writes its values. The full text is read as PlanInsert
// reads it.
void ExportToDatabase(QuillmarkState& qm, qint32 i, const QString& finalFile = {},
                      const PlannedInsert* planned = nullptr, const ReleaseJournal* journal = nullptr);

// Whether the export table holds a row of the document with this batch's
// ID; none when the job has no batch ID column, when the batch's second was
// not claimed in the log folder (another station may share its ID) or the
// question failed. A station with a log folder of its own may share the ID
// all the same, so a release judges by it only a journal that kept no count.
std::optional<bool> BatchRowExists(QuillmarkState& qm, const QString& finalFile);

}  // namespace quillmark
