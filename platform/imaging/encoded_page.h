#pragma once
// Pages whose compressed data a PDF can hold as it stands: CCITT Group 4 and
// JPEG. Reading gives the data of a TIFF page without decoding it; writing
// puts such data (or decoded pages) into a new multi-page TIFF, again without
// decoding, so a page can go from TIFF to PDF and back losing nothing.

#include <QByteArray>
#include <QString>
#include <memory>
#include <variant>
#include <vector>

#include "platform/imaging/page.h"

namespace platform::imaging::detail {
class TiffFile;
}

namespace platform::imaging {

enum class PageCodec {
  CcittG4,  // T.6 data, most significant bit first
  Jpeg,     // complete JPEG streams (tables included)
};

// A horizontal band of the page, top to bottom: TIFF strips are coded one by
// one, so each band is a complete stream of its own.
struct EncodedBand {
  QByteArray data;
  int rows = 0;
};

struct EncodedPage {
  PageCodec codec = PageCodec::CcittG4;
  int width = 0;
  int height = 0;
  int xDpi = 0;  // 0: unknown
  int yDpi = 0;
  std::vector<EncodedBand> bands;
  // G4: a set bit of the decoded data is black (TIFF's min-is-white).
  bool blackIs1 = true;
  // JPEG: 1 grey, 3 colour.
  int components = 1;
  // JPEG colour coded as RGB rather than YCbCr.
  bool rgbJpeg = false;
};

// A page to write: compressed data taken as it stands, or pixels written with
// the page's own type and compression.
using TiffPage = std::variant<EncodedPage, Page>;

// Reads the pages of an image file one by one for a PDF: the data of a G4 or
// JPEG TIFF page in strips that can be taken as they stand, the pixels of
// any other page (and of every page of a file that is no TIFF). Throws
// common::QmError when the file or a page cannot be read.
class PageReader {
 public:
  explicit PageReader(const QString& path);
  ~PageReader();
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  int pageCount() const { return pageCount_; }
  TiffPage Read(int page);  // 1-based

 private:
  QString path_;
  std::unique_ptr<detail::TiffFile> tiff_;
  int pageCount_ = 0;
};

// Writes the pages, in order, as a new TIFF at path (through a temporary
// name, replacing any file there). Encoded pages must be one band each.
void WriteTiffPages(const QString& path, const std::vector<TiffPage>& pages);

}  // namespace platform::imaging
