#pragma once
// Writing a page from raw samples as a device delivers them (a scanner's
// frame) as a one-page TIFF: CCITT G4 for black and white, LZW (lossless) for
// grey and colour, with the device's resolution and its sample depth, 16-bit
// grey and colour included.

#include <QByteArray>
#include <QString>

namespace platform::imaging {

struct RawPage {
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
// Throws common::QmError.
void WriteRawPage(const QString& path, const RawPage& page);

}  // namespace platform::imaging
