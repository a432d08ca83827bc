#pragma once
// The endorsement stamped onto the pages a release added, and the red cross
// that marks a page for deletion on screen.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace platform::imaging {
class PageDocument;
}

namespace quillmark {

class ReleaseJournal;

// The endorsement of output document `doc` before its page number: the
// fixed text ("\n" a line break), the batch date, the file name and the
// imprint field's value, joined by ImprintSeparator.
QString ImprintTextFor(const QuillmarkState& qm, const ExportDoc& doc, const QString& text);

// Stamps every document of the tally. 0 done, 1 stopped on an error (shown,
// labelled "Imprint Folder") or by the batch Cancel button. The folder is
// not read. With a journal, a document stamped before is not stamped again
// (a stamp cut short is made again over itself).
qint32 ImprintFolder(QuillmarkState& qm, const QString& folder, const QString& text,
                     ReleaseJournal* journal = nullptr);

// Burns the text (and page number) into the black-and-white pages this batch
// added to the file; other pages and file types are left alone. Each page is
// written back through a temporary file, so a failure leaves the document
// readable. 0 done, 1 on an error (shown, labelled "Imprint Image").
qint32 ImprintImage(QuillmarkState& qm, const QString& file, const QString& text);

// Draws the deletion mark on the shown page: a mark only, never saved.
void ImprintDelete(platform::imaging::PageDocument& page);

}  // namespace quillmark
