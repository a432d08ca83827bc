/*
 * Computes how images and pages are divided and sized, keeping no state but a fixed table.
 * ImagesInSet cuts the file list into sets, GridColumns and GridRows count what fits an area, and
 * ScrollMaximum takes such counts to find the rows left over. The autosize functions go the other
 * way, from wanted rows and columns to pixel sizes.
 */
#include "proofloom/engine/grid_layout.h"

#include <algorithm>
#include <cmath>

namespace proofloom {

namespace {

// Spacing between thumbnails and around the grid, in twips.
constexpr int kGap = 30;
constexpr int kTwipsPerPixel = 15;
constexpr int kPageCaptionHeight = 195;

// Rounds up for a of 0 or more and b above 0: 7 by 3 gives 2 + 1 = 3.
int CeilDiv(int a, int b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

// The whole part, rounding down also below zero.
int Floor(double value) {
  return int(std::floor(value));
}

}  // namespace

ImageSet ImagesInSet(int fileCount, int maxFiles, int currentSet) {
  maxFiles = std::max(1, maxFiles);
  ImageSet set;
  if (maxFiles < fileCount) {
    set.currentSet = currentSet;
    // For 25 files at 10 a set, set 2 holds 25 - 20 = 5; set 3 would come to -5 and is clamped to
    // 0.
    set.imagesInSet = std::clamp(fileCount - currentSet * maxFiles, 0, maxFiles);
    set.lastSet = CeilDiv(fileCount, maxFiles) - 1;
  } else {
    set.imagesInSet = std::max(0, fileCount);
  }
  set.lastThumb = set.imagesInSet - 1;
  return set;
}

int GridColumns(int areaWidth, int thumbWidth) {
  // An area of 3000 with thumbnails of 970 gives 3000 / (970 + 30) = 3 columns.
  return std::max(1, areaWidth / std::max(1, thumbWidth + kGap));
}

int GridRows(int areaHeight, int labelHeight, int thumbHeight) {
  return std::max(0, areaHeight / std::max(1, labelHeight + thumbHeight + kGap));
}

int ScrollMaximum(int maxFiles, int columns, int rows) {
  const int needed = CeilDiv(std::max(1, maxFiles), std::max(1, columns));
  // 12 files in 5 columns need 3 rows; when 2 fit, the maximum is 1.
  return needed > rows ? needed - rows : 0;
}

const std::vector<AutosizeItem>& AutosizeItems() {
  static const std::vector<AutosizeItem> items{
      {QStringLiteral("1"), 1, 1},     {QStringLiteral("1 x 2"), 1, 2}, {QStringLiteral("2 x 1"), 2, 1},
      {QStringLiteral("2 x 2"), 2, 2}, {QStringLiteral("2 x 4"), 2, 4}, {QStringLiteral("4 x 2"), 4, 2},
      {QStringLiteral("4 x 4"), 4, 4},
  };
  return items;
}

QSize AutosizeImages(int areaWidth, int areaHeight, int labelHeight, int rows, int columns) {
  rows = std::max(1, rows);
  columns = std::max(1, columns);
  return QSize(Floor(double(areaWidth - 120) / columns / kTwipsPerPixel),
               Floor(double(areaHeight - rows * labelHeight - 120) / rows / kTwipsPerPixel));
}

QSize AutosizePages(int stripWidth, int stripHeight, int rows, int columns) {
  rows = std::max(1, rows);
  columns = std::max(1, columns);
  // The largest grid keeps a wider margin.
  const int margin = rows == 4 && columns == 4 ? 180 : 150;
  // A strip of 6150 in 2 columns gives 6000 / 2 / 15 = 200, less 20 is 180 pixels.
  const int width = Floor(double(stripWidth - margin) / columns / kTwipsPerPixel) - 20;
  const int height = Floor(double(stripHeight - rows * kPageCaptionHeight - margin) / rows / kTwipsPerPixel) - 20;
  return QSize(std::min(width, kMaxPagePixels), std::min(height, kMaxPagePixels));
}

QString PageSizeBoxText(const QString& typed) {
  bool number = false;
  const qlonglong value = typed.trimmed().toLongLong(&number);
  // Text that does not parse as a number is handed back as typed.
  if (number && value > kMaxPagePixels) return QString::number(kMaxPagePixels);
  return typed;
}

}  // namespace proofloom
