#pragma once
// The PDF stage of a release: every TIFF document of the tally becomes a
// searchable PDF (or is appended to the PDF already there). It works in
// the output folder, which other accounts may write: documents there are
// trusted as shared files, its own asides and scratch PDFs as files of the
// program's own (common/file_trust.h), and each is removed only while its
// name holds the file judged (common::RemoveTheFileRead).

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

class ReleaseJournal;

// One pass over ExportDocs. A TIFF is deleted only once its PDF was written
// and holds the pages it should; otherwise it stays and "Failed to convert
// to PDF: " asks OK (go on) or Cancel (stop, the rest stay TIFF); an
// automatic run tells it and goes on. True when the stage was cancelled (by
// that box or by the batch Cancel button) or ended by an error; false when
// it ran through. The folder is not read. With a journal, each conversion is
// recorded (the PDF it made, or that it failed) and one that a kill cut
// short is finished or made again, never appended twice.
bool ConvertFolderToPDF(QuillmarkState& qm, const QString& folder = {}, ReleaseJournal* journal = nullptr);

}  // namespace quillmark
