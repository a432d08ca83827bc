#pragma once
// A new PDF made of page images, with an invisible text layer and the
// document's keywords, written through qpdf. Compressed page data (CCITT G4,
// JPEG) goes into the file as it stands; other pages are stored losslessly.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>

#include "platform/imaging/encoded_page.h"
#include "platform/imaging/page.h"

namespace platform::pdf {

class PdfBuilder {
 public:
  PdfBuilder();
  ~PdfBuilder();
  PdfBuilder(const PdfBuilder&) = delete;
  PdfBuilder& operator=(const PdfBuilder&) = delete;

  // Adds a page of the size (points) wholly covered by the image.
  void AddImagePage(const QSizeF& size, const imaging::EncodedPage& image);
  void AddImagePage(const QSizeF& size, const imaging::Page& image);

  int pageCount() const;
  QSizeF pageSize(int page) const;  // 0-based

  // Draws the text on the page (0-based) in render mode 3, which neither
  // fills nor strokes it: found by search and selection, never seen. The box
  // is in PDF coordinates, so its top() is its lowest y. The font is a
  // composite one standing for Courier New, so any script survives.
  void AddInvisibleText(int page, const QRectF& box, double fontSize, const QString& text);

  void SetKeywords(const QString& keywords);

  // A text kept in each page's dictionary under a key of this program's own
  // (viewers pass it by), which a writer that appends the pages elsewhere
  // looks for later to tell whether its pages went in (PdfPagesMarked).
  void SetPageMark(const QString& mark);
  // Marks page `page` (0-based) under kPlacedMarkKey, as the page it was
  // made from was marked; an empty mark sets nothing.
  void SetPlacedMark(int page, const QString& mark);

  // Writes the document to path, replacing it only once everything was
  // written. Throws common::QmError.
  void Write(const QString& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::pdf
