#pragma once
// The tally of the documents a release has written (ExportDocs): one entry
// per output path, in the order the documents were first written.

#include <QString>
#include <functional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Index of the first entry whose path is `path` or OutputFolder + `path`
// (exact text); -1 when there is none.
qint32 FindExportDoc(const QuillmarkState& qm, const QString& path);

// Sum of the page counts; 1 for an empty tally (a progress maximum).
qint32 TotalExportPages(const QuillmarkState& qm);

// Page count of the entry of `path`; 0 when there is none.
qint32 GetExportPages(const QuillmarkState& qm, const QString& path);

// Adds the document, or the pages to the document already there (whose
// values and appended flag then stay as first recorded).
// `usedValues` are the used fields' values one by one (fieldValues split
// without harm to a value holding a ",").
void AddExportPages(QuillmarkState& qm, const QString& path, const QString& fieldValues, qint16 pages, bool appended,
                    const QStringList& usedValues = {});

// The entry of `path`; nullptr when there is none.
ExportDoc* ExportDocOf(QuillmarkState& qm, const QString& path);

// The loop of the imprint and the PDF stage: the progress bar over the
// tally's pages, each document's path and number in the status bar, one
// yield per document, then `work` with it. False when the batch was
// cancelled during a yield (the tally may be gone then) or `work` returned
// false; true when every document was done.
bool EachExportDoc(QuillmarkState& qm, const std::function<bool(const ExportDoc&)>& work);

}  // namespace quillmark
