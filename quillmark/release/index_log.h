#pragma once
// The index log: one comma-separated line per output document, read by the
// sending program's file sets and e-mail merge, so its columns never move.

#include <QString>
#include <QStringList>
#include <exception>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The document's name as the log and the database give it: the PDF the PDF
// stage makes of a TIFF document (in the case of the file on disk), relative
// to the output folder unless IndexLogFullPath is on.
// With `finalFile`, the name is that file's.
QString ReleasedDocumentName(const QuillmarkState& qm, const QString& document, const QString& finalFile = {});

// The line for the document (no line end): the used fields' values, the
// document, its text file with FullPageOcr, its page count in the tally and
// the batch ID; the values last with LogReverseFieldOrder. A line break in
// any field becomes a space, so a document is always one line. Throws
// common::QmError when the document is not in the tally.
QString IndexLogLine(QuillmarkState& qm, const QStringList& values, const QString& document,
                     const QString& finalFile = {});

// The "Error writing log" box of a line that could not be written.
void ShowIndexLogError(QuillmarkState& qm, const std::exception& e, const QString& logPath, const QString& name);

// Appends the line to logPath when LoggingEnabled is on. A failure shows
// "Error writing log" and writes nothing; the release goes on.
void WriteIndexLogLine(QuillmarkState& qm, const QStringList& values, const QString& document, const QString& logPath);

}  // namespace quillmark
