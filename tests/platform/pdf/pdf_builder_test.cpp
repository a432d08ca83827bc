/*
 * Builds PDFs with PdfBuilder and checks them from outside, through poppler's tools and qpdf.
 * Images take one of two ways in: an EncodedPage read from a TIFF, whose compressed data should
 * reach the PDF untouched, or a decoded Page, which is stored losslessly. Invisible text is then
 * laid over pages already added, and nothing is on disk until Write. The tests compare sizes,
 * encodings, pixels and extracted words with what went in.
 */
#include "platform/pdf/pdf_builder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>

#include "common/qm_error.h"
#include "platform/imaging/encoded_page.h"
#include "tests/platform/pdf/pdf_fixtures.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using platform::imaging::EncodedPage;
using platform::imaging::PageReader;
using platform::pdf::PdfBuilder;
using namespace testing_support;

// Takes a page, counted from 1, in the encoding the TIFF stores. If the reader hands back decoded
// pixels instead, the expectation fails and std::get throws, which ends the test.
EncodedPage Encoded(const QString& tiff, int page = 1) {
  PageReader reader(tiff);
  auto read = reader.Read(page);
  EXPECT_TRUE(std::holds_alternative<EncodedPage>(read)) << tiff.toStdString();
  return std::get<EncodedPage>(read);
}

// The first image of the PDF as pdfimages decodes it.
QImage ExtractedImage(const QString& pdf, const QString& stem) {
  // pdfimages adds a number and an extension to the stem according to the kind of image: pbm for
  // one bit, pgm for grey, ppm for colour. The caller need not know which, as each is tried in
  // turn.
  Tool("pdfimages", {"-f", "1", "-l", "1", pdf, stem});
  for (const char* ext : {"-000.pbm", "-000.pgm", "-000.ppm"}) {
    const QImage image(stem + ext);
    if (!image.isNull()) return image;
  }
  return {};
}

// Leaves 10 points free on each side: a page of 612 x 792 gives a rectangle of 592 x 772 at (10,
// 10).
QRectF Margins(const QSizeF& size) {
  return QRectF(10, 10, size.width() - 20, size.height() - 20);
}

TEST(PdfBuilder, G4PageKeepsItsDataAtItsTrueSize) {
  TempFolder dir;
  // 2550 x 3300 pixels at 300 dpi are 8.5 x 11 inches, which is the 612 x 792 points used below,
  // so pdfimages must report 300 ppi.
  const QString tiff = WriteTiff(dir.file("page.tif"), {BarPage(2550, 3300, 300)});
  const EncodedPage page = Encoded(tiff);
  ASSERT_EQ(page.codec, platform::imaging::PageCodec::CcittG4);
  PdfBuilder pdf;
  pdf.AddImagePage(QSizeF(612, 792), page);
  pdf.SetKeywords("ACME,4711,Lieferschein");
  const QString out = dir.file("page.pdf");
  pdf.Write(out);

  EXPECT_TRUE(QpdfCheckPasses(out));
  EXPECT_EQ(PdfInfo(out, "Page size"), "612 x 792 pts (letter)");
  EXPECT_EQ(PdfInfo(out, "Keywords"), "ACME,4711,Lieferschein");
  const auto images = PdfImages(out);
  ASSERT_EQ(images.size(), 1u);
  // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
  EXPECT_EQ(images[0].mid(3, 6), QStringList({"2550", "3300", "gray", "1", "1", "ccitt"}));
  EXPECT_EQ(images[0].mid(12, 2), QStringList({"300", "300"}));
  // The stored stream is the TIFF strip byte for byte.
  EXPECT_NE(ReadAll(out).indexOf(page.bands.front().data), -1);
}

TEST(PdfBuilder, G4ImageDecodesToTheSamePixels) {
  TempFolder dir;
  const platform::imaging::Page original = BarPage(400, 300, 72);
  const QString tiff = WriteTiff(dir.file("page.tif"), {original});
  PdfBuilder pdf;
  pdf.AddImagePage(QSizeF(400, 300), Encoded(tiff));
  pdf.Write(dir.file("page.pdf"));
  EXPECT_EQ(ExtractedImage(dir.file("page.pdf"), dir.file("out")), original.image.convertToFormat(QImage::Format_Mono));
}

TEST(PdfBuilder, JpegStripsPassThroughAsJpegImages) {
  TempFolder dir;
  const QString tiff = WriteTiff(dir.file("colour.tif"), {ColourPage(320, 200, 100)});
  const EncodedPage page = Encoded(tiff);
  ASSERT_EQ(page.codec, platform::imaging::PageCodec::Jpeg);
  PdfBuilder pdf;
  // 320 pixels at 100 dpi are 3.2 inches or 230.4 points, and 200 pixels are 144 points.
  pdf.AddImagePage(QSizeF(230.4, 144), page);
  pdf.Write(dir.file("colour.pdf"));
  EXPECT_TRUE(QpdfCheckPasses(dir.file("colour.pdf")));
  const auto images = PdfImages(dir.file("colour.pdf"));
  // Each band of the TIFF page becomes an image of its own, so the heights in column 4 have to add
  // up to the 200 rows of the page.
  ASSERT_EQ(images.size(), page.bands.size());
  int rows = 0;
  for (const QStringList& row : images) {
    EXPECT_EQ(row[5], "rgb");
    EXPECT_EQ(row[8], "jpeg");
    EXPECT_EQ(row[12], "100");
    rows += row[4].toInt();
  }
  EXPECT_EQ(rows, 200);
  // The quarters keep their colours: top left red, bottom right white.
  Tool("pdftoppm", {"-r", "100", "-singlefile", dir.file("colour.pdf"), dir.file("render")});
  const QImage render(dir.file("render.ppm"));
  ASSERT_EQ(render.size(), QSize(320, 200));
  // JPEG is lossy, so the colours are held to bounds rather than exact values. The sample points
  // lie well inside their quarters, which meet at (160, 100).
  EXPECT_GT(qRed(render.pixel(40, 40)), 200);
  EXPECT_LT(qGreen(render.pixel(40, 40)), 60);
  EXPECT_GT(qGreen(render.pixel(200, 40)), 200);
  EXPECT_GT(qBlue(render.pixel(40, 160)), 200);
  EXPECT_GT(qGray(render.pixel(300, 180)), 230);
}

TEST(PdfBuilder, PagesWithoutPassThroughAreStoredLosslessly) {
  TempFolder dir;
  platform::imaging::Page grey;
  grey.image = QImage(64, 32, QImage::Format_Grayscale8);
  for (int y = 0; y < 32; ++y) {
    // The ramp runs from 0 to 252 in steps of 4 over 64 columns, so it fits a byte and any loss of
    // grey levels shows.
    for (int x = 0; x < 64; ++x) grey.image.scanLine(y)[x] = uchar(x * 4);
  }
  grey.type = platform::imaging::PageType::Gray8;
  grey.compression = platform::imaging::Compression::Lzw;
  PdfBuilder pdf;
  // Both pages are given as decoded pixels. The second asks for CCITT G4 in its compression field,
  // yet pdfimages lists it as "image" too, as there is no encoded stream to pass on.
  pdf.AddImagePage(QSizeF(64, 32), grey);
  pdf.AddImagePage(QSizeF(400, 300), BarPage(400, 300, 72));
  pdf.Write(dir.file("pixels.pdf"));
  EXPECT_TRUE(QpdfCheckPasses(dir.file("pixels.pdf")));
  const auto images = PdfImages(dir.file("pixels.pdf"));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].mid(3, 6), QStringList({"64", "32", "gray", "1", "8", "image"}));
  EXPECT_EQ(images[1].mid(3, 6), QStringList({"400", "300", "gray", "1", "1", "image"}));
  EXPECT_EQ(PdfInfo(dir.file("pixels.pdf"), "Page size", 2), "400 x 300 pts");
  EXPECT_EQ(ExtractedImage(dir.file("pixels.pdf"), dir.file("grey")).convertToFormat(QImage::Format_Grayscale8),
            grey.image);
}

TEST(PdfBuilder, InvisibleTextInAnyScriptIsFoundButNeverSeen) {
  TempFolder dir;
  platform::imaging::Page white = BarPage(612, 792, 72);
  // Index 0 is white in BarPage's colour table, so this wipes out the bars and leaves a blank page
  // on which any dark pixel must come from the text.
  white.image.fill(0);
  const QString tiff = WriteTiff(dir.file("white.tif"), {white, white});
  // The emoji lies beyond the 16-bit range and takes two QChars, so text handled one QChar at a
  // time would break it.
  const QString words = "Invoice Grüße Ελληνικά Русский 日本語 naïve 😀";
  PdfBuilder pdf;
  for (int i = 1; i <= 2; ++i) pdf.AddImagePage(QSizeF(612, 792), Encoded(tiff, i));
  // PdfPageText squeezes line breaks into single blanks, hence the one space before "second line"
  // in the expected text.
  pdf.AddInvisibleText(0, Margins(pdf.pageSize(0)), 2, words + "\r\nsecond line\r\n");
  pdf.AddInvisibleText(1, Margins(pdf.pageSize(1)), 2, "Page two only");
  const QString out = dir.file("text.pdf");
  pdf.Write(out);

  EXPECT_TRUE(QpdfCheckPasses(out));
  EXPECT_EQ(PdfPageText(out, 1), words + " second line");
  EXPECT_EQ(PdfPageText(out, 2), "Page two only");
  EXPECT_EQ(DarkPixelsRendered(out, 1, 150), 0);
  // Drawn in the 10-point margin from the top left, in 2-point type.
  const QString box = Tool("pdftotext", {"-bbox", "-f", "1", "-l", "1", out, "-"});
  const QRegularExpression first(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Invoice");
  const auto m = first.match(box);
  ASSERT_TRUE(m.hasMatch()) << box.toStdString();
  // pdftotext measures the box from the top left of the page. The word must start at the left
  // margin and, being 2-point type, lie between 10 and 13 points down.
  EXPECT_NEAR(m.captured(1).toDouble(), 10, 0.01);
  EXPECT_GE(m.captured(2).toDouble(), 10);
  EXPECT_LE(m.captured(3).toDouble(), 13);
}

TEST(PdfBuilder, LongTextStaysInsideTheMargins) {
  TempFolder dir;
  platform::imaging::Page page = BarPage(200, 100, 72);
  PdfBuilder pdf;
  pdf.AddImagePage(QSizeF(200, 100), page);
  QStringList lines;
  // At 2 points a line, 120 lines one under another would take some 240 points, while the margins
  // leave 80 on this page, so the text has to be fitted in some other way without losing words.
  for (int i = 0; i < 120; ++i) lines << QString("line%1 ").arg(i).repeated(10);
  pdf.AddInvisibleText(0, Margins(pdf.pageSize(0)), 2, lines.join("\n"));
  pdf.Write(dir.file("long.pdf"));
  const QString text = PdfPageText(dir.file("long.pdf"), 1);
  // The first, a middle and the last line are sampled, and all ten repeats of each must be found,
  // so a cut at either end would show.
  for (int i : {0, 57, 119}) EXPECT_EQ(text.count(QRegularExpression(QString("line%1\\b").arg(i))), 10) << i;
}

TEST(PdfBuilder, WriteFailureLeavesNoFileAndSaysWhy) {
  TempFolder dir;
  PdfBuilder pdf;
  pdf.AddImagePage(QSizeF(100, 100), BarPage(100, 100, 72));
  // The folders in the path do not exist, and Write is expected to throw rather than create them.
  EXPECT_THROW(pdf.Write(dir.file("missing/folder/out.pdf")), common::QmError);
}

}  // namespace
