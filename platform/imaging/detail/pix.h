#pragma once
// Pages between Qt and leptonica: the page operations and the thumbnails both
// hand QImages to leptonica and take its results back.

#include <leptonica/allheaders.h>

#include <QImage>
#include <memory>

namespace platform::imaging::detail {

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// 1-bit (index 1 black) and 8-bit grey images keep their depth; every other
// form goes through 32-bit colour. Throws common::QmError.
PixPtr ToPix(const QImage& source);
// Colour tables are resolved; 1 and 8 bits come back as Mono and
// Grayscale8, anything else as RGB32.
QImage FromPix(PIX* pix);

}  // namespace platform::imaging::detail
