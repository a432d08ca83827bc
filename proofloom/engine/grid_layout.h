#pragma once
// The arithmetic of the image grid and the page strip: image sets, rows and
// columns, the scroll range and the autosize menus. Sizes are in twips
// unless named pixels.

#include <QSize>
#include <QString>
#include <vector>

namespace proofloom {

// The sets of a file list of fileCount entries, maxFiles to a set.
struct ImageSet {
  int currentSet = 0;   // 0 when the whole list fits one set
  int imagesInSet = 0;  // images of the current set; 0 past the last set
  int lastSet = 0;      // index of the last set that holds a file
  int lastThumb = -1;   // imagesInSet - 1
};
// A maxFiles below 1 counts as 1.
ImageSet ImagesInSet(int fileCount, int maxFiles, int currentSet);

// Thumbnails per row (at least 1) and whole rows that fit the grid area.
int GridColumns(int areaWidth, int thumbWidth);
int GridRows(int areaHeight, int labelHeight, int thumbHeight);

// The scroll bar's maximum in rows: what a full set needs beyond the rows
// that fit; 0 when it fits.
int ScrollMaximum(int maxFiles, int columns, int rows);

// The seven autosize items of both View menus: caption, rows, columns.
struct AutosizeItem {
  QString caption;
  int rows = 1;
  int columns = 1;
};
const std::vector<AutosizeItem>& AutosizeItems();

// Thumbnail width and height in pixels so that rows x columns thumbnails
// with their labels fill the grid area.
QSize AutosizeImages(int areaWidth, int areaHeight, int labelHeight, int rows, int columns);

// Page picture width and height in pixels so that rows x columns pictures
// with their captions fill the strip, each at most kMaxPagePixels.
QSize AutosizePages(int stripWidth, int stripHeight, int rows, int columns);

// The largest page picture size in pixels; a page size box shows "500" in
// place of anything larger.
inline constexpr int kMaxPagePixels = 500;
// What a page size box holds after the text was typed into it.
QString PageSizeBoxText(const QString& typed);

}  // namespace proofloom
