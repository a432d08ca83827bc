/*
 * Checks how print choices turn into pages and places on the paper: which pages PrintRange gives
 * for a file's page count, and which rectangle PrintTarget gives for a page's pixels, resolution
 * and format. Both results are plain values, so the tests run from tables without a printer.
 */
#include "quillmark/engine/viewer/print_choices.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(PrintChoicesTest, StartsWithAllPagesFittedAndMarks) {
  const PrintChoices choices;
  EXPECT_TRUE(choices.allPages);
  EXPECT_EQ(choices.format, PrintFormat::FitToPage);
  EXPECT_TRUE(choices.marks);
  EXPECT_EQ(PrintRange(choices, 3), std::make_pair(1, 3));
}

TEST(PrintChoicesTest, RangeIsCutToTheFile) {
  struct Case {
    int first, last, pages;
    std::pair<int, int> expected;
  };
  // Page 0 is raised to 1 and 2-9 of 3 pages ends at 3. A range wholly past the end, 4-6 of 3,
  // comes back as 4-3, first above last, so it holds no page.
  const Case cases[] = {{2, 3, 5, {2, 3}}, {2, 9, 3, {2, 3}}, {0, 1, 3, {1, 1}}, {4, 6, 3, {4, 3}}};
  for (const Case& c : cases) {
    PrintChoices choices;
    choices.allPages = false;
    choices.firstPage = c.first;
    choices.lastPage = c.last;
    EXPECT_EQ(PrintRange(choices, c.pages), c.expected) << c.first << "-" << c.last;
  }
}

TEST(PrintChoicesTest, TargetByFormat) {
  // An A4 page at 200 dpi (1654 x 2339) on a printable area of 4800 x 6000 at 600 dpi.
  const QRectF paper(50, 60, 4800, 6000);
  const QSize page(1654, 2339);
  struct Case {
    PrintFormat format;
    double dpi;
    QRectF expected;
  };
  // Fitting takes the smaller of 4800/1654 and 6000/2339, here the height. Actual size scales by
  // 600/200 = 3, so the width of 4962 may run past the 4800 of the paper; a resolution of 0 gives
  // one printer dot per pixel.
  const Case cases[] = {
      {PrintFormat::FitToPage, 200, QRectF(50, 60, 6000.0 * 1654 / 2339, 6000)},
      {PrintFormat::ActualSize, 200, QRectF(50, 60, 1654 * 3, 2339 * 3)},
      {PrintFormat::ActualSize, 0, QRectF(50, 60, 1654, 2339)},
      {PrintFormat::PixelToPixel, 200, QRectF(50, 60, 1654, 2339)},
  };
  for (const Case& c : cases) {
    const QRectF target = PrintTarget(page, c.dpi, paper, 600, c.format);
    EXPECT_NEAR(target.x(), c.expected.x(), 1e-6);
    EXPECT_NEAR(target.y(), c.expected.y(), 1e-6);
    EXPECT_NEAR(target.width(), c.expected.width(), 1e-6) << int(c.format);
    EXPECT_NEAR(target.height(), c.expected.height(), 1e-6) << int(c.format);
  }
}

}  // namespace
}  // namespace quillmark
