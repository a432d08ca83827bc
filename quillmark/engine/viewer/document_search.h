#pragma once
// Where the document and blank-page commands land in the batch list, as pure
// functions over the state: the window only supplies whether the shown file
// groups into documents, and moves to the answer. Positions are 32-bit like
// CurrentFileIndex, so a batch of more than 32,767 files is searched whole.

#include <QString>
#include <optional>

namespace quillmark {

struct QuillmarkState;

// File `file` (1 or more) starts a document when some field's value is not
// empty and differs (exactly, case and all) from the previous file's. File 0
// is never a start; a file without values never starts one.
bool StartsDocument(const QuillmarkState& qm, qint32 file);

// Files group into documents only while a single-page image is shown and
// multi-page input is split; otherwise each file is a document.
bool DocumentGrouping(bool imageShown, int pageCount, bool splitMultiPageInput);

// The file the next document starts on, or the last file when none follows.
qint32 NextDocumentFile(const QuillmarkState& qm, bool grouping);

// Grouped, the walk goes back to the start of the current document and ends
// one file before it, on the last file of the preceding document (file 0
// inside the first document); ungrouped, one file back.
qint32 PreviousDocumentFile(const QuillmarkState& qm, bool grouping);

// Every field of the last file is empty. Values that cannot be read count as
// not empty, so Last Document then stays on the last file.
bool LastFileHasNoValues(const QuillmarkState& qm);

// The next file after the current one with a required field left empty, or
// the last file when there is none.
qint32 NextBlankFile(const QuillmarkState& qm);

// The file number a Jump answer names (1 = the first file): a number rounded
// to the nearest whole number, halves to the even one. Empty for text that
// is not a number and for numbers a 32-bit position cannot hold.
std::optional<qint32> JumpNumber(const QString& answer);

}  // namespace quillmark
