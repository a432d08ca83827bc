#pragma once
// Writing one scanned page as a single-page TIFF: CCITT G4 for black and
// white, LZW (lossless) for grey and colour, with the scan's resolution.
// A private helper of the scanner; page files in general belong to the
// imaging layer.

#include <QByteArray>
#include <QString>

namespace platform::scan {

struct ScannedImage {
  int width = 0;
  int height = 0;
  int depth = 8;     // bits per sample: 1, 8 or 16
  int channels = 1;  // 1 grey or black and white, 3 RGB
  int bytesPerLine = 0;
  double dpi = 0;  // 0 when the device does not say
  // Rows top to bottom; for depth 1, bit value 1 is black (SANE's convention).
  QByteArray data;
};

// Writes the page under a temporary name in the target's folder and renames
// it over `path`, so an existing file is replaced only by a complete page.
// Returns an error text, empty on success.
QString WriteScannedPage(const QString& path, const ScannedImage& image);

}  // namespace platform::scan
