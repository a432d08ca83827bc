/*
 * Checks the arithmetic behind the viewer's grid as plain numbers in and out. Files are first
 * divided into sets, then columns, rows and the scroll range follow from the area in twips. The
 * autosize functions go the other way, from a wanted number of rows and columns to a picture size
 * in pixels.
 */
#include "proofloom/engine/grid_layout.h"

#include <gtest/gtest.h>

namespace {

using proofloom::ImageSet;

struct SetCase {
  int files, maxFiles, currentSet;
  int expectCurrent, expectImages, expectLastSet;
};

TEST(ImageSets, SetArithmetic) {
  // The last set is (files - 1) / maxFiles, so 32 files end at set 1 and 33 at set 2. A limit of 0
  // counts as 1. Set 5 of 33 files is not pulled back: it stays 5 with no images.
  const std::vector<SetCase> cases{
      {0, 16, 0, 0, 0, 0},   {16, 16, 0, 0, 16, 0}, {16, 16, 3, 0, 16, 0}, {17, 16, 0, 0, 16, 1}, {17, 16, 1, 1, 1, 1},
      {32, 16, 1, 1, 16, 1}, {33, 16, 1, 1, 16, 2}, {33, 16, 2, 2, 1, 2},  {33, 16, 5, 5, 0, 2},  {5, 0, 0, 0, 1, 4},
  };
  for (const SetCase& c : cases) {
    const ImageSet set = proofloom::ImagesInSet(c.files, c.maxFiles, c.currentSet);
    SCOPED_TRACE(testing::Message() << c.files << " files, " << c.maxFiles << " a set, set " << c.currentSet);
    EXPECT_EQ(set.currentSet, c.expectCurrent);
    EXPECT_EQ(set.imagesInSet, c.expectImages);
    EXPECT_EQ(set.lastSet, c.expectLastSet);
    // An empty set gives -1, so a loop up to lastThumb does nothing.
    EXPECT_EQ(set.lastThumb, c.expectImages - 1);
  }
}

TEST(ImageSets, ColumnsRowsAndScrollRange) {
  // 153 x 198 pixels: 2295 x 2970 twips, labels 195 high.
  EXPECT_EQ(proofloom::GridColumns(9000, 2295), 3);
  // 1000 / 2295 is 0, but one column is the least.
  EXPECT_EQ(proofloom::GridColumns(1000, 2295), 1);
  EXPECT_EQ(proofloom::GridRows(6500, 195, 2970), 2);
  EXPECT_EQ(proofloom::ScrollMaximum(16, 3, 2), 4);  // 6 rows needed
  EXPECT_EQ(proofloom::ScrollMaximum(16, 4, 4), 0);
  // Six visible rows for four needed would give -2; the range stops at 0.
  EXPECT_EQ(proofloom::ScrollMaximum(16, 4, 6), 0);
}

struct AutosizeCase {
  const char* caption;
  int width, height, label;
  int expectWidth, expectHeight;
};

TEST(Autosize, ImagesFillTheGridArea) {
  // For 2 x 2, width is (9000 - 120) / 2 / 15 = 296 and height (6000 - 2 * 195 - 120) / 2 / 15 =
  // 183.
  const std::vector<AutosizeCase> cases{
      {"2 x 2", 9000, 6000, 195, 296, 183},
      {"1", 3120, 3135, 195, 200, 188},
      {"4 x 4", 9000, 6000, 195, 148, 85},
  };
  for (const AutosizeCase& c : cases) {
    const auto& items = proofloom::AutosizeItems();
    const auto item = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.caption == c.caption; });
    ASSERT_NE(item, items.end()) << c.caption;
    const QSize size = proofloom::AutosizeImages(c.width, c.height, c.label, item->rows, item->columns);
    EXPECT_EQ(size.width(), c.expectWidth) << c.caption;
    EXPECT_EQ(size.height(), c.expectHeight) << c.caption;
  }
}

TEST(Autosize, PagesFillTheStripWithinFiveHundred) {
  struct Case {
    int rows, columns, width, height, expectWidth, expectHeight;
  };
  const std::vector<Case> cases{
      {4, 4, 3615, 5055, 37, 48},
      {1, 1, 3615, 5055, 211, 294},
      {1, 1, 20000, 20000, 500, 500},
  };
  for (const Case& c : cases) {
    const QSize size = proofloom::AutosizePages(c.width, c.height, c.rows, c.columns);
    EXPECT_EQ(size, QSize(c.expectWidth, c.expectHeight)) << c.rows << " x " << c.columns;
  }
}

TEST(Autosize, TheSevenItems) {
  QStringList captions;
  for (const auto& item : proofloom::AutosizeItems()) captions << item.caption;
  EXPECT_EQ(captions, QStringList({"1", "1 x 2", "2 x 1", "2 x 2", "2 x 4", "4 x 2", "4 x 4"}));
}

TEST(PageSizeBox, AboveFiveHundredShowsFiveHundred) {
  // Text that is not a number stays as typed, while one too large for a 32-bit int still becomes
  // 500.
  const std::vector<std::pair<QString, QString>> cases{
      {"600", "500"}, {"501", "500"}, {"500", "500"}, {"85", "85"}, {"", ""}, {"abc", "abc"}, {"99999999999", "500"}};
  for (const auto& [typed, shown] : cases) EXPECT_EQ(proofloom::PageSizeBoxText(typed), shown) << typed.toStdString();
}

}  // namespace
