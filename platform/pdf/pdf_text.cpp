/*
 * Each call loads the document afresh and keeps nothing open afterwards. A result starts as
 * CannotOpen and changes only once the document has loaded.
 */
#include "platform/pdf/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>

#include "platform/pdf/poppler_document.h"

namespace platform::pdf {
namespace {

std::unique_ptr<poppler::document> Load(const QString& path) {
  return pdf::LoadPopplerDocument(path);
}

QString ToQString(const poppler::ustring& text) {
  const std::vector<char> utf8 = text.to_utf8();
  // The vector carries no terminating zero, so its length is passed along.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

int PdfPageCount(const QString& path) {
  const auto doc = Load(path);
  if (!doc) return -1;
  return doc->pages();
}

PdfText ReadPdfText(const QString& path) {
  PdfText result;
  const auto doc = Load(path);
  if (!doc) return result;
  // A locked document still loads as an object, so it needs this test of its own to be told apart
  // from a file that cannot be opened.
  if (doc->is_locked()) {
    result.status = PdfTextStatus::Unsupported;
    return result;
  }
  const int count = doc->pages();
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    // A page poppler cannot build still counts as a page, with no text.
    result.pages << (page ? ToQString(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout))
                          : QString());
  }
  result.status = PdfTextStatus::Ok;
  return result;
}

}  // namespace platform::pdf
