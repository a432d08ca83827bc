/*
 * Checks the count of black pixels in a rectangle of an image page. The first test compares
 * black-and-white, grey and colour pages, whole and in part, with ImageMagick's count of the same
 * area. The second fixes the edge rules: a rectangle is clipped to the page, and when nothing can
 * be counted the answer is -1, not 0 and not an exception.
 */
#include "platform/imaging/pixel_count.h"

#include <gtest/gtest.h>

#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::MagickBlackPixels;
using testing_support::TempFolder;
using testing_support::Tool;

TEST(PixelCount, EqualsImageMagicksCountOnBlackAndWhiteGreyAndColourPages) {
  TempFolder dir;
  const QString bw = dir.file("bw.tif");
  Tool("/usr/bin/convert", {"-size", "300x200", "xc:white", "-fill", "black", "-draw", "circle 80,80 80,130", "-draw",
                            "rectangle 150,20 280,60", "+noise", "Impulse", "-monochrome", "-compress", "Group4", bw});
  const QString grey = dir.file("grey.tif");
  Tool("/usr/bin/convert", {"-size", "200x300", "gradient:black-white", "-depth", "8", "-compress", "LZW", grey});
  const QString colour = dir.file("colour.tif");
  Tool("/usr/bin/convert", {"-size", "240x160", "xc:white", "-fill", "rgb(220,0,0)", "-draw", "rectangle 10,10 100,90",
                            "-fill", "rgb(0,0,120)", "-draw", "circle 170,80 170,130", "-fill", "rgb(250,250,0)",
                            "-draw", "rectangle 20,100 120,150", "-depth", "8", colour});
  const QString multi = dir.file("multi.tif");
  // The page argument counts from 0, so page 1 of the joined file is the black-and-white one,
  // behind the grey.
  Tool("tiffcp", {grey, bw, multi});

  struct Case {
    QString file;
    int page;
    QRect rect;
  } cases[] = {
      {bw, 0, QRect(0, 0, 300, 200)},       {bw, 0, QRect(30, 30, 100, 100)},    {bw, 0, QRect(140, 10, 150, 60)},
      {grey, 0, QRect(0, 0, 200, 300)},     {grey, 0, QRect(10, 140, 50, 30)},   {colour, 0, QRect(0, 0, 240, 160)},
      {colour, 0, QRect(50, 50, 150, 100)}, {multi, 1, QRect(30, 30, 100, 100)},
  };
  for (const Case& c : cases) {
    const qint64 ours = platform::imaging::CountBlackPixels(c.file, c.page, c.rect);
    // Rules out an agreement on zero, and a failure, which would be -1.
    EXPECT_GT(ours, 0) << c.file.toStdString();
    EXPECT_EQ(ours, MagickBlackPixels(c.file, c.page, c.rect.x(), c.rect.y(), c.rect.width(), c.rect.height()))
        << c.file.toStdString() << " page " << c.page << " rect " << c.rect.x() << "," << c.rect.y();
  }
}

TEST(PixelCount, ClipsToThePageAndGivesMinusOneOnFailure) {
  TempFolder dir;
  const QString bw = dir.file("bw.tif");
  Tool("/usr/bin/convert", {"-size", "100x100", "xc:black", "-monochrome", "-compress", "Group4", bw});
  // The rectangle asks for 90 to 139 both ways, but the page ends at 99, which leaves 10 x 10 =
  // 100 black pixels.
  EXPECT_EQ(platform::imaging::CountBlackPixels(bw, 0, QRect(90, 90, 50, 50)), 100);
  // A rectangle wholly off the page, or one without width, is a failure and not a count of 0.
  EXPECT_EQ(platform::imaging::CountBlackPixels(bw, 0, QRect(200, 200, 10, 10)), -1);
  EXPECT_EQ(platform::imaging::CountBlackPixels(bw, 0, QRect(10, 10, 0, 10)), -1);
  EXPECT_EQ(platform::imaging::CountBlackPixels(bw, 1, QRect(0, 0, 10, 10)), -1);
  EXPECT_EQ(platform::imaging::CountBlackPixels(dir.file("missing.tif"), 0, QRect(0, 0, 10, 10)), -1);
  EXPECT_EQ(platform::imaging::CountBlackPixels(dir.Write("bad.tif", "II*\0garbage"), 0, QRect(0, 0, 10, 10)), -1);
}

}  // namespace
