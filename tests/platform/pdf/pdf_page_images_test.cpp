/*
 * Takes the images back out of PDFs and compares them with what was put in. Most inputs make a
 * round trip: a fixture page goes into a TIFF, is read as an EncodedPage, is placed by PdfBuilder,
 * and comes back from ImagesOf as a TiffPage that holds either encoded data or decoded pixels.
 * Which of the two it holds is part of what is tested. A page with no image at all has to come
 * back as a rendered picture, and a file that cannot be read has to throw.
 */
#include "platform/pdf/pdf_page_images.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "common/qm_error.h"
#include "platform/pdf/pdf_builder.h"
#include "tests/platform/pdf/pdf_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using platform::imaging::EncodedPage;
using platform::imaging::PageReader;
using platform::imaging::TiffPage;
using platform::pdf::PdfBuilder;
using platform::pdf::PdfPageImages;
using namespace testing_support;

// std::get throws if the reader returns decoded pixels, so a fixture that was not stored in a form
// to pass through ends the test here.
EncodedPage FirstEncoded(const QString& tiff) {
  return std::get<EncodedPage>(PageReader(tiff).Read(1));
}

TEST(PdfPageImages, G4ImageComesBackByteForByteWithItsResolution) {
  TempFolder dir;
  const EncodedPage original = FirstEncoded(WriteTiff(dir.file("page.tif"), {BarPage(850, 1100, 100)}));
  PdfBuilder pdf;
  pdf.AddImagePage(QSizeF(612, 792), original);
  pdf.Write(dir.file("page.pdf"));

  PdfPageImages images(dir.file("page.pdf"));
  ASSERT_EQ(images.pageCount(), 1);
  const std::vector<TiffPage> page = images.ImagesOf(0);
  ASSERT_EQ(page.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<EncodedPage>(page[0]));
  const EncodedPage& back = std::get<EncodedPage>(page[0]);
  EXPECT_EQ(back.codec, platform::imaging::PageCodec::CcittG4);
  EXPECT_EQ(back.width, 850);
  EXPECT_EQ(back.height, 1100);
  // A PDF image has no resolution of its own; it follows from the size at which it is drawn. Here
  // 850 pixels over 612 points, or 8.5 inches, give 100.
  EXPECT_EQ(back.xDpi, 100);
  EXPECT_EQ(back.yDpi, 100);
  EXPECT_TRUE(back.blackIs1);
  ASSERT_EQ(back.bands.size(), 1u);
  EXPECT_EQ(back.bands[0].data, original.bands[0].data);
}

TEST(PdfPageImages, EveryImageOfAPageIsTakenInDrawingOrder) {
  TempFolder dir;
  // A page of two bands is drawn as two images, one above the other.
  EncodedPage top = FirstEncoded(WriteTiff(dir.file("top.tif"), {BarPage(300, 100, 150, 1)}));
  const EncodedPage bottom = FirstEncoded(WriteTiff(dir.file("bottom.tif"), {BarPage(300, 200, 150, 2)}));
  // The two bands are joined into one page of 300 x 300 pixels. At 150 dpi that is 2 inches or 144
  // points each way. The different seeds make the bands' data differ, so a swapped order would be
  // noticed.
  top.height += bottom.height;
  top.bands.push_back(bottom.bands[0]);
  PdfBuilder pdf;
  pdf.AddImagePage(QSizeF(144, 144), top);
  pdf.Write(dir.file("two.pdf"));

  // The PdfPageImages object is gone after this statement, so the returned pages must hold up
  // without it.
  const std::vector<TiffPage> page = PdfPageImages(dir.file("two.pdf")).ImagesOf(0);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(std::get<EncodedPage>(page[0]).bands[0].data, top.bands[0].data);
  EXPECT_EQ(std::get<EncodedPage>(page[1]).bands[0].data, bottom.bands[0].data);
  // Each image reports the height of its own band, 100, and not the 300 of the joined page.
  EXPECT_EQ(std::get<EncodedPage>(page[0]).height, 100);
  EXPECT_EQ(std::get<EncodedPage>(page[1]).yDpi, 150);
}

TEST(PdfPageImages, JpegAndLosslessImagesComeOutReadyForTiff) {
  TempFolder dir;
  const EncodedPage jpeg = FirstEncoded(WriteTiff(dir.file("colour.tif"), {ColourPage(64, 8, 200)}));
  platform::imaging::Page grey;
  grey.image = QImage(40, 20, QImage::Format_Grayscale8);
  grey.image.fill(77);
  grey.type = platform::imaging::PageType::Gray8;
  PdfBuilder pdf;
  // 64 x 8 pixels at 200 dpi are 0.32 x 0.04 inches, which is 23.04 x 2.88 points.
  pdf.AddImagePage(QSizeF(23.04, 2.88), jpeg);
  pdf.AddImagePage(QSizeF(40, 20), grey);
  pdf.Write(dir.file("mixed.pdf"));

  PdfPageImages images(dir.file("mixed.pdf"));
  const std::vector<TiffPage> first = images.ImagesOf(0);
  ASSERT_EQ(first.size(), 1u);
  const EncodedPage& back = std::get<EncodedPage>(first[0]);
  EXPECT_EQ(back.codec, platform::imaging::PageCodec::Jpeg);
  EXPECT_EQ(back.components, 3);
  EXPECT_TRUE(back.rgbJpeg);
  EXPECT_EQ(back.xDpi, 200);
  EXPECT_EQ(back.bands[0].data, jpeg.bands[0].data);
  const std::vector<TiffPage> second = images.ImagesOf(1);
  ASSERT_EQ(second.size(), 1u);
  const platform::imaging::Page& pixels = std::get<platform::imaging::Page>(second[0]);
  EXPECT_EQ(pixels.type, platform::imaging::PageType::Gray8);
  EXPECT_EQ(pixels.image.convertToFormat(QImage::Format_Grayscale8), grey.image);
  // The grey page was given no resolution; 40 pixels drawn over 40 points make 72.
  EXPECT_EQ(pixels.xDpi, 72);
}

TEST(PdfPageImages, PageWithoutImagesIsRendered) {
  TempFolder dir;
  const QString path = dir.file("letter.pdf");
  QPdfWriter writer(path);
  writer.setPageSize(QPageSize(QPageSize::A4));
  // At 72 dpi one painter unit is one point.
  writer.setResolution(72);
  QPainter painter(&writer);
  painter.setFont(QFont("DejaVu Sans", 40));
  painter.drawText(50, 100, "Only text here");
  // The PDF is complete on disk only once painting has ended, and it is opened next.
  painter.end();

  const std::vector<TiffPage> page = PdfPageImages(path).ImagesOf(0);
  ASSERT_EQ(page.size(), 1u);
  const platform::imaging::Page& rendered = std::get<platform::imaging::Page>(page[0]);
  EXPECT_EQ(rendered.xDpi, platform::pdf::kRenderDpi);
  // A4 is 210 mm wide, or about 8.27 inches. Two pixels of leeway cover rounding to whole points
  // and pixels.
  EXPECT_NEAR(rendered.image.width(), 210 / 25.4 * platform::pdf::kRenderDpi, 2);
  // The words are there in black.
  long long dark = 0;
  for (int y = 0; y < rendered.image.height(); ++y) {
    for (int x = 0; x < rendered.image.width(); ++x) dark += qGray(rendered.image.pixel(x, y)) < 128;
  }
  EXPECT_GT(dark, 5000);
}

TEST(PdfPageImages, UnreadableFilesThrowWithTheirName) {
  TempFolder dir;
  const QString text = dir.Write("text.pdf", "not a PDF at all");
  for (const QString& path : {text, dir.file("missing.pdf")}) {
    try {
      // Opening alone has to throw, before any page is asked for, and the message must hold the
      // path as it was given.
      PdfPageImages images(path);
      ADD_FAILURE() << path.toStdString();
    } catch (const common::QmError& e) {
      EXPECT_TRUE(e.description().contains(path)) << e.description().toStdString();
    }
  }
}

}  // namespace
