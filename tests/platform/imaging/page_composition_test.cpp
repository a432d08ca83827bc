/*
 * Builds TIFF files whose pages can be recognised by their width, then checks inserting,
 * reordering, turning, trimming and thumbnails against sizes and pixels. The page order after a
 * change is read back with an outside tool, not with the library under test. Several tests compare
 * the bytes of a file before and after a call, to show that refused or pointless changes leave it
 * alone. Page numbers count from 1 throughout.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImageWriter>

#include "common/qm_error.h"
#include "platform/imaging/page_document.h"
#include "platform/imaging/page_file.h"
#include "platform/imaging/page_operations.h"
#include "platform/imaging/thumbnail.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

namespace imaging = platform::imaging;
using testing_support::ReadAll;
using testing_support::TempFolder;
using testing_support::TiffInfoField;
using testing_support::Tool;

// Pages told apart by their width.
QString PagesOfWidths(const TempFolder& dir, const QString& name, const QList<int>& widths) {
  // Makes one Group 4 page per width and joins them in the order given. The page files are named
  // after the width and are needed just until the join, so later calls may reuse a name.
  QStringList args;
  for (int w : widths) {
    const QString page = dir.file(QStringLiteral("w%1.tif").arg(w));
    Tool("convert",
         {"-size", QStringLiteral("%1x60").arg(w), "xc:white", "-fill", "black", "-draw", "rectangle 5,5 20,30",
          "-density", "300", "-units", "PixelsPerInch", "-monochrome", "-compress", "Group4", page});
    args << page;
  }
  const QString path = dir.file(name);
  // The tool takes its inputs first and the output last, which is why the path is appended after
  // the pages.
  Tool("tiffcp", args << path);
  return path;
}

QStringList Widths(const QString& path) {
  QStringList widths;
  // The tool reports width and length on one line, so a value reads like "101 Image Length: 60";
  // the part before the first space is the width.
  for (const QString& v : TiffInfoField(path, "Image Width")) widths << v.section(' ', 0, 0);
  return widths;
}

TEST(PageComposition, InsertAndReorderInOneWriteWithDataCopied) {
  TempFolder dir;
  const QString target = PagesOfWidths(dir, "t.tif", {101, 102, 103});
  const QString source = PagesOfWidths(dir, "s.tif", {201, 202, 203});
  // The stored text is set before any pages move, to check that it survives the rewrite of the
  // file.
  imaging::SetTiffDocumentText(target, "kept");
  imaging::InsertPages(target, source, 2, 2, 2);
  EXPECT_EQ(Widths(target), QStringList({"101", "202", "203", "102", "103"}));
  EXPECT_EQ(imaging::TiffDocumentText(target), "kept");
  // The target has five pages now, so position 6 means after the last one.
  imaging::InsertPages(target, source, 1, 6, 1);
  EXPECT_EQ(Widths(target), QStringList({"101", "202", "203", "102", "103", "201"}));
  // The list names the present page numbers in their new order. Six pages reversed turn 101, 202,
  // 203, 102, 103, 201 into the widths expected below.
  imaging::ReorderPages(target, {6, 5, 4, 3, 2, 1});
  EXPECT_EQ(Widths(target), QStringList({"201", "103", "102", "203", "202", "101"}));
  EXPECT_EQ(TiffInfoField(target, "Compression Scheme").count("CCITT Group 4"), 6);

  const QByteArray before = ReadAll(target);
  // Three ways to be wrong: too few pages, page 1 twice with page 6 missing, and a page 0.
  for (const std::vector<int>& bad : std::vector<std::vector<int>>{{1, 2}, {1, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}}) {
    EXPECT_THROW(imaging::ReorderPages(target, bad), common::QmError);
  }
  // With six pages, 7 would be the place after the last one, so 8 is out of range.
  EXPECT_THROW(imaging::InsertPages(target, source, 1, 8, 1), common::QmError);
  // The source has three pages and this call would need a fourth.
  EXPECT_THROW(imaging::InsertPages(target, source, 3, 1, 2), common::QmError);
  // One comparison covers the five refused calls above: none of them may have touched the file.
  EXPECT_EQ(ReadAll(target), before);
}

TEST(PageComposition, UnchangedPagesAreNotWritten) {
  TempFolder dir;
  const QString file = PagesOfWidths(dir, "f.tif", {101, 102});
  const QByteArray before = ReadAll(file);
  // The first piece has an edit that returns no page, the second has no edit. Both name the file's
  // own pages in their present order, so there is nothing to write and the result is false.
  std::vector<imaging::PagePiece> same{{file, 1, [](const imaging::Page&) { return std::nullopt; }}, {file, 2, {}}};
  EXPECT_FALSE(imaging::ComposePages(file, same));
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_THROW(imaging::ComposePages(file, {}), common::QmError);
}

TEST(PageOperationsMore, TurnsFlipInvertAndTrim) {
  imaging::Page page;
  page.type = imaging::PageType::BlackAndWhite;
  page.compression = imaging::Compression::CcittGroup4;
  // The two resolutions differ on purpose, so that a turn which forgets to swap them is noticed.
  page.xDpi = 200;
  page.yDpi = 100;
  page.image = QImage(300, 200, QImage::Format_Mono);
  // Index 0 is white and index 1 is black, so filling with 0 gives a blank page and setting 1
  // draws ink.
  page.image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  page.image.fill(0);
  for (int y = 80; y < 120; ++y) page.image.setPixel(100, y, 1);
  // A single corner pixel shows which way the page was turned; the bar of 40 pixels serves the
  // trim further down.
  page.image.setPixel(0, 0, 1);

  const imaging::Page left = imaging::RotateQuarterTurnLeft(page);
  EXPECT_EQ(left.image.size(), QSize(200, 300));
  EXPECT_EQ(left.xDpi, 100);
  EXPECT_EQ(left.image.pixelIndex(0, 299), 1);  // top left goes to bottom left
  EXPECT_EQ(imaging::RotateQuarterTurn(left).image, page.image);
  const imaging::Page half = imaging::HalfTurn(page);
  EXPECT_EQ(half.image.pixelIndex(299, 199), 1);
  EXPECT_EQ(imaging::HalfTurn(half).image, page.image);
  const imaging::Page inverted = imaging::Invert(page);
  EXPECT_EQ(inverted.image.pixelIndex(1, 1), 1);
  EXPECT_EQ(inverted.type, imaging::PageType::BlackAndWhite);
  EXPECT_EQ(imaging::Invert(inverted).image, page.image);

  // The corner pixel has to go first, or the ink would reach the page edge and the trimmed box
  // would start there.
  page.image.setPixel(0, 0, 0);
  const std::optional<imaging::Page> trimmed = imaging::TrimBorder(page);
  ASSERT_TRUE(trimmed);
  // The bar is 1 x 40 pixels. At 200 dpi across, a tenth of an inch is 20 pixels, and at 100 dpi
  // down it is 10, which gives 41 x 60.
  EXPECT_EQ(trimmed->image.size(), QSize(1 + 2 * 20, 40 + 2 * 10));  // a tenth of an inch each way
  page.image.fill(0);
  // A blank page has no ink to trim to, so no page is returned.
  EXPECT_FALSE(imaging::TrimBorder(page));
}

TEST(PageDocumentChanges, HasChangesOnlyWhenPixelsDiffer) {
  TempFolder dir;
  const QString file = PagesOfWidths(dir, "d.tif", {101});
  imaging::PageDocument doc;
  doc.Open(file);
  EXPECT_FALSE(doc.HasChanges());
  doc.Invert();
  EXPECT_TRUE(doc.HasChanges());
  // Inverting twice restores the pixels, so the document counts as unchanged although two
  // operations were made. An operation counter would fail here.
  doc.Invert();
  EXPECT_FALSE(doc.HasChanges());
  doc.RotateQuarterTurnLeft();
  EXPECT_TRUE(doc.HasChanges());
  doc.RotateQuarterTurn();
  doc.HalfTurn();
  doc.HalfTurn();
  EXPECT_FALSE(doc.HasChanges());
  // The ink ends at column 20, and a tenth of an inch at 300 dpi adds 30 pixels, so white remains
  // to be cut from a page 101 pixels wide.
  doc.TrimBorder();
  EXPECT_TRUE(doc.HasChanges());
  doc.Save();
  // Saving makes the trimmed page the new state to compare with.
  EXPECT_FALSE(doc.HasChanges());
}

TEST(Thumbnails, FitTheBoxInBothScales) {
  TempFolder dir;
  const QString tiff = PagesOfWidths(dir, "a4.tif", {1240});  // 1240 x 60
  const QString jpeg = dir.file("photo.jpg");
  Tool("convert", {"-size", "800x1000", "plasma:fractal", jpeg});
  struct Case {
    QString path;
    imaging::ThumbnailScale scale;
    QSize expected;
  };
  // Both pictures are limited by the width of the 153 x 198 box. For the TIFF 60 * 153 / 1240 is
  // about 7.4, and for the JPEG 1000 * 153 / 800 is about 191.
  const std::vector<Case> cases{
      {tiff, imaging::ThumbnailScale::Speed, QSize(153, 7)},
      {tiff, imaging::ThumbnailScale::Quality, QSize(153, 7)},
      {jpeg, imaging::ThumbnailScale::Speed, QSize(153, 191)},
      {jpeg, imaging::ThumbnailScale::Quality, QSize(153, 191)},
  };
  for (const Case& c : cases) {
    const QImage thumb = imaging::PageThumbnail(c.path, 1, QSize(153, 198), c.scale);
    // One pixel of tolerance leaves room for rounding, which may differ between the two scales.
    EXPECT_NEAR(thumb.width(), c.expected.width(), 1) << c.path.toStdString() << int(c.scale);
    EXPECT_NEAR(thumb.height(), c.expected.height(), 1) << c.path.toStdString() << int(c.scale);
  }
  // A box larger than the page must not enlarge it.
  EXPECT_EQ(imaging::PageThumbnail(tiff, 1, QSize(5000, 5000), imaging::ThumbnailScale::Speed).size(), QSize(1240, 60));
  EXPECT_THROW(imaging::PageThumbnail(tiff, 2, QSize(10, 10), imaging::ThumbnailScale::Speed), common::QmError);
}

}  // namespace
