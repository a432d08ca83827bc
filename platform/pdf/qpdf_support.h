#pragma once
// What every use of qpdf here needs: its failures as the programs show them
// (qpdf's exceptions become a number and qpdf's own message, which names the
// file and the place in it), and writing a finished document to its file.

#include <QString>
#include <exception>

#include "common/file_move.h"
#include "common/qm_error.h"

class QPDF;

namespace platform::pdf {

// 321 for a damaged or unreadable PDF, the system error's number for a file
// that cannot be opened or written, 51 for anything else.
common::QmError ToQmError(const std::exception& error);

// Runs f, throwing common::QmError in place of whatever qpdf throws.
template <typename F>
auto WithQmErrors(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const common::QmError&) {
    throw;
  } catch (const std::exception& e) {
    throw ToQmError(e);
  }
}

// The error for a PDF that is not there, naming it as qpdf's own messages do.
common::QmError PdfNotFound(const QString& path);

// Reads the PDF at path into document. The file is opened through the one
// way into a folder other accounts may write (common::OpenInSharedFolder):
// no final link is followed, a pipe is never waited on, and only a regular
// file is read; qpdf is given the open file, never the name, so it reads
// the very file that was checked. False when there is no file; throws
// common::QmError for a link, a pipe or another file that is not regular
// (naming it and its owner) and for a file qpdf cannot read.
bool ReadPdfFileIfThere(QPDF& document, const QString& path);
// The same; a missing file is an error too.
void ReadPdfFile(QPDF& document, const QString& path);

// Writes the document to path, replacing the file only once all of it was
// written (or, with ExistingTarget::Refuse, making it only where no file is).
// Image data is copied as it stands, never decoded and packed again; streams
// without a filter are compressed. Throws common::QmError; once the file is
// under its name but its folder could not be flushed after,
// common::MovedNotFlushed.
void WritePdfFile(QPDF& document, const QString& path,
                  common::ExistingTarget existing = common::ExistingTarget::Replace);
// Writes the document whole into the replacement, uncommitted. Throws
// common::QmError.
void WritePdfTo(QPDF& document, common::FileReplacement& file);

}  // namespace platform::pdf
