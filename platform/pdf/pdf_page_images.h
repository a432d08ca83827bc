#pragma once
// The images a PDF's pages show, taken out for TIFF files. CCITT G4 and JPEG
// data come out as they stand; other images the file stores losslessly come
// out as pixels. Each image carries the resolution that follows from the
// size it is drawn at on its page. A page that draws no image, or one whose
// images cannot be taken like this, is rendered instead, so no page is lost.

#include <QString>
#include <memory>
#include <vector>

#include "platform/imaging/encoded_page.h"

namespace platform::pdf {

// Pages rendered in place of their images get this resolution.
inline constexpr int kRenderDpi = 300;

class PdfPageImages {
 public:
  // Throws common::QmError when the file cannot be read as a PDF, and,
  // naming it and its owner, when the name is a link, a pipe or anything
  // but a regular file (it is neither followed nor waited on).
  explicit PdfPageImages(const QString& path);
  ~PdfPageImages();
  PdfPageImages(const PdfPageImages&) = delete;
  PdfPageImages& operator=(const PdfPageImages&) = delete;

  int pageCount() const;

  // The images of page (0-based) in the order the page draws them; empty
  // only when even a rendering of the page failed.
  std::vector<imaging::TiffPage> ImagesOf(int page) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::pdf
