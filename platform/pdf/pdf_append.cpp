/*
 * Edits PDFs whole: each function reads the document into qpdf, changes its pages in memory and
 * only then writes it out, so an error while reading or changing leaves the file alone. Appending
 * to a list of sources goes through ReadyPdfAppend, whose constructor does all the slow work into
 * a temporary and whose Commit does the rename. The marks are strings in the page dictionaries, by
 * which pages can be counted, listed or removed later.
 */
#include "platform/pdf/pdf_append.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <memory>
#include <vector>

#include "common/file_tools.h"
#include "platform/pdf/qpdf_support.h"

namespace platform::pdf {

void AppendPdfPages(const QString& dest, const QString& source) {
  QPDF target;
  // Declared outside the lambda so that it outlives the write: qpdf may fetch the streams of
  // copied pages from their source only then.
  QPDF added;
  WithQmErrors([&] {
    ReadPdfFile(target, dest);
    ReadPdfFile(added, source);
    QPDFPageDocumentHelper pages(target);
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(added).getAllPages()) pages.addPage(page, false);
  });
  WritePdfFile(target, dest);
}

void AppendPdfPages(const QString& dest, const QStringList& sources) {
  ReadyPdfAppend(dest, sources).Commit();
}

ReadyPdfAppend::ReadyPdfAppend(const QString& dest, const QStringList& sources, const QString& writtenAs)
    : file_(writtenAs.isEmpty() ? dest : writtenAs), writtenAs_(!writtenAs.isEmpty()) {
  if (writtenAs_) file_.TakeModeOf(dest);
  QPDF target;
  // Keeps each source open until WritePdfTo is done. The pointers let the vector grow without
  // moving a QPDF whose pages are in use.
  std::vector<std::unique_ptr<QPDF>> added;
  WithQmErrors([&] {
    // Remembers whether dest was there, as Commit chooses by it between replacing and refusing.
    replaces_ = ReadPdfFileIfThere(target, dest);
    if (!replaces_) target.emptyPDF();
    QPDFPageDocumentHelper pages(target);
    for (const QString& source : sources) {
      added.push_back(std::make_unique<QPDF>());
      ReadPdfFile(*added.back(), source);
      for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*added.back()).getAllPages()) pages.addPage(page, false);
    }
  });
  WritePdfTo(target, file_);
  file_.Flush();
}

void ReadyPdfAppend::Commit() {
  try {
    // Only a dest that was read here may be replaced. If it was missing, or the file goes under
    // another name, a file found there now is someone else's and must stay.
    file_.Commit(replaces_ && !writtenAs_ ? common::ExistingTarget::Replace : common::ExistingTarget::Refuse);
  } catch (const common::QmError& e) {
    // The temporary gone, the rename was made: only the folder's flush failed.
    if (common::EntryExists(file_.temporaryPath())) throw;
    throw common::MovedNotFlushed(e.number(), e.description(), e.path(), e.detail());
  }
}

// A page without the key yields a null object, which is not a string and so does not count.
int PdfPagesMarked(const QString& path, const QString& mark, const char* key) {
  QPDF document;
  return WithQmErrors([&] {
    if (!ReadPdfFileIfThere(document, path)) return 0;
    int marked = 0;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
      QPDFObjectHandle value = page.getObjectHandle().getKey(key);
      if (value.isString() && QString::fromStdString(value.getUTF8Value()) == mark) ++marked;
    }
    return marked;
  });
}

void MarkPdfPages(const QString& path, const QString& mark) {
  QPDF document;
  WithQmErrors([&] {
    ReadPdfFile(document, path);
    // A placed mark the page already has is overwritten.
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages())
      page.getObjectHandle().replaceKey(kPlacedMarkKey, QPDFObjectHandle::newUnicodeString(mark.toStdString()));
  });
  WritePdfFile(document, path);
}

QStringList PdfPageMarks(const QString& path, const char* key) {
  QPDF document;
  return WithQmErrors([&] {
    ReadPdfFile(document, path);
    QStringList marks;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
      QPDFObjectHandle value = page.getObjectHandle().getKey(key);
      // Pages without a mark get an empty entry, so that entry i still belongs to page i + 1.
      marks << (value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString());
    }
    return marks;
  });
}

int RemovePdfPagesMarked(const QString& path, const QString& mark, const char* key) {
  QPDF document;
  const int removed = WithQmErrors([&] {
    ReadPdfFile(document, path);
    QPDFPageDocumentHelper pages(document);
    std::vector<QPDFPageObjectHelper> marked;
    std::vector<QPDFPageObjectHelper> all = pages.getAllPages();
    for (QPDFPageObjectHelper& page : all) {
      QPDFObjectHandle value = page.getObjectHandle().getKey(key);
      if (value.isString() && QString::fromStdString(value.getUTF8Value()) == mark) marked.push_back(page);
    }
    // Checked before the first removal, which is why the marked pages are gathered first. A
    // document without marked pages passes, and is then not written at all.
    if (!marked.empty() && marked.size() == all.size())
      throw common::QmError(common::kInvalidArgument,
                            QStringLiteral("Every page of %1 carries the mark; a PDF needs one page").arg(path));
    for (QPDFPageObjectHelper& page : marked) pages.removePage(page);
    return int(marked.size());
  });
  if (removed > 0) WritePdfFile(document, path);
  return removed;
}

void DeletePdfPages(const QString& path, int first, int count) {
  QPDF document;
  WithQmErrors([&] {
    ReadPdfFile(document, path);
    QPDFPageDocumentHelper pages(document);
    const std::vector<QPDFPageObjectHelper> all = pages.getAllPages();
    const int total = int(all.size());
    // With 10 pages and first = 8, a count of 3 passes (10 - 8 + 1) and 4 is refused. A count
    // equal to the total would leave no page.
    if (first < 1 || count < 1 || first > total || count > total - first + 1 || count == total) {
      throw common::QmError(common::kInvalidArgument,
                            QStringLiteral("Pages %1 to %2 cannot be removed from %3 (%4 pages)")
                                .arg(first)
                                .arg(first + count - 1)
                                .arg(path)
                                .arg(total));
    }
    // The handles were taken before the first removal, so the indexes do not shift: first = 3 and
    // count = 2 remove all[2] and all[3].
    for (int p = first - 1; p < first - 1 + count; ++p) pages.removePage(all[size_t(p)]);
  });
  WritePdfFile(document, path);
}

}  // namespace platform::pdf
