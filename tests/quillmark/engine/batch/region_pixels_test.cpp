/*
 * Checks the count of black pixels in a rectangle of a TIF page, and the -1 that stands for no
 * count; the page is made with ppm2tiff, which must be on the path.
 */
#include "quillmark/engine/batch/region_pixels.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "tests/support/test_support.h"

using namespace quillmark;

namespace {

// A 16 x 8 black-and-white page whose left half is black, written by
// libtiff's own ppm2tiff.
QString MakeHalfBlackPage(const testing_support::TempFolder& dir, const QString& name) {
  QByteArray bits;
  // Each row is two bytes, one bit to a pixel, and a set bit is black in PBM: FF blackens x 0 to
  // 7, and 00 leaves x 8 to 15 white.
  for (int row = 0; row < 8; ++row) bits += QByteArray("\xFF\x00", 2);
  const QString pbm = dir.Write("page.pbm", QByteArray("P4\n16 8\n") + bits);
  QProcess p;
  p.start("ppm2tiff", {"-c", "g4", pbm, dir.file(name)});
  EXPECT_TRUE(p.waitForFinished(-1));
  EXPECT_EQ(p.exitCode(), 0);
  return dir.file(name);
}

}  // namespace

TEST(CountRegionPixels, BlackPixelsOfATifRegion) {
  testing_support::TempFolder dir;
  const QString page = MakeHalfBlackPage(dir, "omr.tif");
  EXPECT_EQ(CountRegionPixels(page, 0, 0, 16, 8), 64);
  // Left 4, top 2, width 8, height 4: only x 4 to 7 is black, over four rows, so 16.
  EXPECT_EQ(CountRegionPixels(page, 4, 2, 8, 4), 16);
  EXPECT_EQ(CountRegionPixels(page, 8, 0, 8, 8), 0);
}

TEST(CountRegionPixels, MinusOneForOtherFilesAndFailures) {
  testing_support::TempFolder dir;
  const QString page = MakeHalfBlackPage(dir, "omr.tif");
  QFile::copy(page, dir.file("omr.jpg"));
  QFile::copy(page, dir.file("omr.pdf"));
  EXPECT_EQ(CountRegionPixels(dir.file("omr.jpg"), 0, 0, 16, 8), -1);  // a TIFF inside, yet not a TIF file
  EXPECT_EQ(CountRegionPixels(dir.file("omr.pdf"), 0, 0, 16, 8), -1);
  EXPECT_EQ(CountRegionPixels(dir.file("missing.tif"), 0, 0, 16, 8), -1);
  EXPECT_EQ(CountRegionPixels(dir.Write("junk.tif", "junk"), 0, 0, 16, 8), -1);
  EXPECT_EQ(CountRegionPixels(page, 100, 100, 8, 8), -1);
}
