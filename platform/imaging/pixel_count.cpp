/*
 * Counts the set bits in part of a page's black and white form; 0 means no black, -1 a failure.
 */
#include "platform/imaging/pixel_count.h"

#include <exception>

#include "platform/imaging/page_file.h"

namespace platform::imaging {

qint64 CountBlackPixels(const QString& imagePath, int page, const QRect& rect) {
  try {
    // ReadPage counts pages from 1.
    const Page content = ReadPage(imagePath, page + 1);
    const QImage mono = ImageForType(content.image, PageType::BlackAndWhite);
    const QRect area = rect.normalized().intersected(mono.rect());
    if (area.isEmpty()) return -1;
    qint64 count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      const uchar* line = mono.constScanLine(y);
      // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted by 5.
      for (int x = area.left(); x <= area.right(); ++x) count += (line[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return count;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace platform::imaging
