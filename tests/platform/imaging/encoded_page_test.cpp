/*
 * Writes small TIFF files and checks in which form their pages come back from PageReader. Group 4
 * and JPEG pages are returned as the stored, still encoded bytes, while an LZW page arrives as a
 * decoded image, and the variant type tells the two apart. The later tests pass encoded pages back
 * to WriteTiffPages, which takes a page with one band and refuses one with several.
 */
#include "platform/imaging/encoded_page.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using platform::imaging::EncodedPage;
using platform::imaging::PageCodec;
using platform::imaging::PageReader;
using platform::imaging::TiffPage;
using platform::imaging::WriteTiffPages;
using testing_support::TempFolder;

// Draws the same 120 x 80 picture whatever the page type, then converts it, so pages differ just
// in type, compression and resolution. The red block gives the colour page something other than
// black and white to store.
platform::imaging::Page Pattern(platform::imaging::PageType type, platform::imaging::Compression compression, int dpi) {
  QImage image(120, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(10, 10, 50, 30, Qt::black);
  painter.fillRect(70, 40, 40, 30, Qt::red);
  // Painting has to end before the image is handed on for conversion.
  painter.end();
  platform::imaging::Page page;
  page.type = type;
  page.compression = compression;
  page.image = platform::imaging::ImageForType(image, type);
  page.xDpi = page.yDpi = dpi;
  return page;
}

TEST(EncodedPage, G4AndJpegPagesAreReadAsTheyAreStored) {
  TempFolder dir;
  const QString tiff = dir.file("mixed.tif");
  WriteTiffPages(tiff,
                 {Pattern(platform::imaging::PageType::BlackAndWhite, platform::imaging::Compression::CcittGroup4, 200),
                  Pattern(platform::imaging::PageType::Rgb24, platform::imaging::Compression::Jpeg, 150),
                  Pattern(platform::imaging::PageType::Gray8, platform::imaging::Compression::Lzw, 100)});
  PageReader reader(tiff);
  ASSERT_EQ(reader.pageCount(), 3);

  // Page numbers start at 1, so 3 is the last page here and reading page 4 further down must
  // throw.
  const TiffPage g4 = reader.Read(1);
  ASSERT_TRUE(std::holds_alternative<EncodedPage>(g4));
  EXPECT_EQ(std::get<EncodedPage>(g4).codec, PageCodec::CcittG4);
  EXPECT_EQ(std::get<EncodedPage>(g4).xDpi, 200);
  EXPECT_TRUE(std::get<EncodedPage>(g4).blackIs1);
  // A Group 4 page from this writer is one strip, the form that can be written back in the next
  // test.
  ASSERT_EQ(std::get<EncodedPage>(g4).bands.size(), 1u);

  const TiffPage jpeg = reader.Read(2);
  ASSERT_TRUE(std::holds_alternative<EncodedPage>(jpeg));
  const EncodedPage& j = std::get<EncodedPage>(jpeg);
  EXPECT_EQ(j.codec, PageCodec::Jpeg);
  EXPECT_EQ(j.components, 3);
  EXPECT_TRUE(j.rgbJpeg);
  // Adds up the band heights to show that the strips cover the 80 rows of the page without a gap
  // or an overlap in the count.
  int rows = 0;
  for (const auto& band : j.bands) {
    // Each strip, with the shared tables put back, is a JPEG of its own.
    const QImage decoded = QImage::fromData(band.data, "JPEG");
    EXPECT_EQ(decoded.size(), QSize(120, band.rows));
    rows += band.rows;
  }
  EXPECT_EQ(rows, 80);

  const TiffPage lzw = reader.Read(3);
  ASSERT_TRUE(std::holds_alternative<platform::imaging::Page>(lzw));
  EXPECT_EQ(std::get<platform::imaging::Page>(lzw).type, platform::imaging::PageType::Gray8);
  EXPECT_THROW(reader.Read(4), common::QmError);
}

TEST(EncodedPage, EncodedPagesWrittenBackDecodeToTheSamePixels) {
  TempFolder dir;
  const platform::imaging::Page bw =
      Pattern(platform::imaging::PageType::BlackAndWhite, platform::imaging::Compression::CcittGroup4, 300);
  WriteTiffPages(dir.file("bw.tif"), {bw});
  const TiffPage g4 = PageReader(dir.file("bw.tif")).Read(1);
  WriteTiffPages(dir.file("copy.tif"), {g4});
  EXPECT_TRUE(testing_support::SameTiff(dir.file("bw.tif"), dir.file("copy.tif")));
  // Mixes a decoded and an encoded page in one call; both must end up as Group 4, whichever form
  // they came in.
  WriteTiffPages(dir.file("two.tif"), {bw, g4});
  EXPECT_EQ(testing_support::TiffInfoField(dir.file("two.tif"), "Compression Scheme"),
            QStringList({"CCITT Group 4", "CCITT Group 4"}));
  // Compares the decoded pixels of the page that was passed through encoded with those of the
  // first file.
  EXPECT_EQ(platform::imaging::ReadPage(dir.file("two.tif"), 2).image,
            platform::imaging::ReadPage(dir.file("bw.tif"), 1).image);
}

TEST(EncodedPage, MultiBandPagesAreRefusedForWriting) {
  TempFolder dir;
  WriteTiffPages(dir.file("jpeg.tif"),
                 {Pattern(platform::imaging::PageType::Rgb24, platform::imaging::Compression::Jpeg, 150)});
  const EncodedPage jpeg = std::get<EncodedPage>(PageReader(dir.file("jpeg.tif")).Read(1));
  // A precondition of the test: with a single band the refusal below would not be reached.
  ASSERT_GT(jpeg.bands.size(), 1u);
  EXPECT_THROW(WriteTiffPages(dir.file("out.tif"), {jpeg}), common::QmError);
  // The refusal must leave no half-written or empty output file behind.
  EXPECT_FALSE(QFileInfo::exists(dir.file("out.tif")));
}

}  // namespace
