/*
 * Limits black pixel counting to TIF files and narrows the 64-bit count to 32 bits.
 */
#include "quillmark/engine/batch/region_pixels.h"

#include <QRect>
#include <limits>

#include "common/file_tools.h"
#include "platform/imaging/pixel_count.h"

namespace quillmark {

qint32 CountRegionPixels(const QString& imagePath, qint32 x, qint32 y, qint32 width, qint32 height, int page) {
  if (common::GetFileExtension(imagePath) != QStringLiteral("TIF")) return -1;
  const qint64 count = platform::imaging::CountBlackPixels(imagePath, page, QRect(x, y, width, height));
  if (count < 0) return -1;
  // A bare cast would turn 3000000000 negative, like a failure; the cap returns 2147483647.
  return static_cast<qint32>(std::min<qint64>(count, std::numeric_limits<qint32>::max()));
}

}  // namespace quillmark
