#pragma once
// Joining PDFs, and taking pages out of one, through qpdf. Documents lie in
// folders other accounts may write: each is read as the regular file under
// its name (ReadPdfFile), so a link or a pipe put there fails the call with
// common::QmError naming it, and is neither followed nor waited on.

#include <QString>
#include <QStringList>
#include <memory>

#include "common/file_move.h"

namespace platform::pdf {

// Appends every page of source to dest, in order. dest is written under a
// temporary name and renamed over the old file only when complete, so a
// failure leaves it as it was. Throws common::QmError with qpdf's message.
void AppendPdfPages(const QString& dest, const QString& source);
// Appends every page of each source, in their order, to dest in one write,
// so a reader sees dest as it was or with all of them; a dest that is not
// there is made of them alone, never over a file another writer made
// meanwhile. Throws common::QmError with dest as it was, or
// common::MovedNotFlushed when dest is written but its folder could not be
// flushed after.
void AppendPdfPages(const QString& dest, const QStringList& sources);

// The same append made ready but not yet linked in: dest with every page of
// the sources after its own (or of them alone where dest is not there),
// written whole and flushed under a hidden temporary beside dest, so that
// it is ready with the other parts of a document before any of them goes
// in. Commit links it in; dropped uncommitted, the temporary goes and dest
// stays as it was. Throws common::QmError with dest as it was.
//
// With `writtenAs`, the joined file goes whole under that new name beside
// dest instead (with dest's permission bits), for the caller to exchange
// with dest: Commit then links it in under that name, never over a file
// there.
class ReadyPdfAppend {
 public:
  ReadyPdfAppend(const QString& dest, const QStringList& sources, const QString& writtenAs = {});
  // dest was there: Commit replaces it, which cannot be taken back.
  bool replaces() const { return replaces_; }
  const QString& temporaryPath() const { return file_.temporaryPath(); }
  // One rename, never over a file another writer made meanwhile where dest
  // was not there. Throws common::QmError with dest as it was, or
  // common::MovedNotFlushed when dest is in but its folder could not be
  // flushed after.
  void Commit();

 private:
  common::FileReplacement file_;
  bool writtenAs_ = false;
  bool replaces_ = false;
};

// Removes `count` pages from `first` (1-based), written the same safe way.
// Removing every page is refused: a PDF needs one. Throws common::QmError.
void DeletePdfPages(const QString& path, int first, int count);

// The page dictionary key PdfBuilder::SetPageMark writes.
inline constexpr const char* kPageMarkKey = "/QuillmarkPageMark";

// The key that carries the mark of the step that placed a page in its
// document (the mark of its TIFF page where the page was converted).
inline constexpr const char* kPlacedMarkKey = "/QuillmarkPlacedMark";

// How many pages of the PDF carry the mark under `key`; 0 when the file is
// missing. Throws common::QmError for a file qpdf cannot read.
int PdfPagesMarked(const QString& path, const QString& mark, const char* key = kPageMarkKey);

// Marks every page of the PDF under kPlacedMarkKey, written the safe way of
// AppendPdfPages. Throws common::QmError.
void MarkPdfPages(const QString& path, const QString& mark);

// The mark under `key` of each page, in page order (empty for a page without
// one). Throws common::QmError for a file qpdf cannot read.
QStringList PdfPageMarks(const QString& path, const char* key = kPlacedMarkKey);

// Removes the pages whose mark under `key` is `mark`, written the safe way of
// AppendPdfPages; the number removed. Removing every page is refused, as a
// PDF needs one. Throws common::QmError.
int RemovePdfPagesMarked(const QString& path, const QString& mark, const char* key = kPlacedMarkKey);

}  // namespace platform::pdf
