#pragma once
// A document's index log line and database row: written once its pages are
// in (after the PDF stage where the document becomes a PDF), each once
// when the release keeps a journal, naming the document as it finally is;
// the numbered files a page limit filled, and a part of a document made of
// TIFF pages and PDF files, wait for the document's last page. Writes the
// index log in the log folder under its lock and rows through the data
// layer. Owns which documents are complete and which wait.

#include <QHash>
#include <QSet>
#include <QString>
#include <utility>
#include <vector>

#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/release/placement.h"

namespace quillmark {

class BatchOutputs;

struct LinesAndRows {
  // Documents whose index log line and database row were written, or wait
  // for the PDF stage (`waiting`: the batch file whose values they carry).
  QSet<QString> completed;
  std::vector<std::pair<qint32, QString>> waiting;
  // The last file that went into each multi-page document, by its
  // un-numbered output path, and the document it went into: should the
  // document's last file fail, the document is complete with that one.
  QHash<QString, std::pair<qint32, QString>> lastPlaced;
  // Numbered files that a page limit filled before their document's last
  // page, and parts of a document finished before its other part, with the
  // batch file whose values they carry: their lines and rows wait for that
  // page, as their pages wait to be linked in with the rest of the document.
  std::vector<std::pair<qint32, QString>> heldCompletions;
};

// Batch file i went in as placed: its document's tally, its text, and, when
// that finishes a file, the file's line and row.
void Record(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const Placement& p);

// The index log line and the database row of a finished document, once,
// after the pages this station appended to it are in; the numbered files a
// page limit filled before it get theirs first.
void CompleteDocument(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& document);

// A file that could not go into its document (it stays in the temporary
// folder) may have been that document's last: the pages that did go in
// still make a document, which gets its line and row.
void CompleteWithoutFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i);

// The index log line and the database row of a finished document, with the
// values of batch file i, naming `finalFile` (the document as it finally
// is); each once when the release keeps a journal.
void LogAndExport(QuillmarkState& qm, BatchOutputs& outputs, qint32 i, const QString& document,
                  const QString& finalFile);

// The lines and rows of the documents that waited for the PDF stage: each
// names its PDF, or its TIFF where the stage did not convert it.
void WriteWaitingLinesAndRows(QuillmarkState& qm, BatchOutputs& outputs);

}  // namespace quillmark
