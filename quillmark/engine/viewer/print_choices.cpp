/*
 * Works out which pages to print and the rectangle each page fills, from the given choices and
 * sizes alone.
 */
#include "quillmark/engine/viewer/print_choices.h"

#include <algorithm>

namespace quillmark {

std::pair<int, int> PrintRange(const PrintChoices& choices, int pageCount) {
  if (choices.allPages) return {1, pageCount};
  // Pages 5 to 9 of a three-page file give 5 and 3, an empty range.
  return {std::max(choices.firstPage, 1), std::min(choices.lastPage, pageCount)};
}

QRectF PrintTarget(QSize imagePixels, double imageDpi, const QRectF& paper, double printerDpi, PrintFormat format) {
  if (imagePixels.isEmpty()) return {paper.topLeft(), QSizeF()};
  QSizeF size(imagePixels);
  switch (format) {
    case PrintFormat::FitToPage: size.scale(paper.size(), Qt::KeepAspectRatio); break;
    case PrintFormat::ActualSize:
      // A 300 dpi page on a 600 dpi printer doubles in size.
      if (imageDpi > 0 && printerDpi > 0) size *= printerDpi / imageDpi;
      break;
    case PrintFormat::PixelToPixel: break;
  }
  return {paper.topLeft(), size};
}

}  // namespace quillmark
