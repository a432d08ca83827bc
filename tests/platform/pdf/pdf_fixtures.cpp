/*
 * Draws page images by fixed arithmetic, writes them as TIFFs or PDFs, and reads PDFs back through
 * command-line tools. The image makers return a decoded page that also carries the type and
 * compression to store it with; WriteTiff acts on these. The readers each start a tool and turn
 * its output into a value, a table, a text or a pixel count, so the tests need not rely on the
 * code under test to read its own results.
 */
#include "tests/platform/pdf/pdf_fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "platform/imaging/encoded_page.h"
#include "tests/support/imaging_tools.h"

namespace testing_support {
namespace {

platform::imaging::Page PageOf(const QImage& image, platform::imaging::PageType type,
                               platform::imaging::Compression compression, int dpi) {
  platform::imaging::Page page;
  page.image = image;
  page.type = type;
  page.compression = compression;
  page.xDpi = page.yDpi = dpi;
  return page;
}

}  // namespace

platform::imaging::Page BarPage(int width, int height, int dpi, int seed) {
  QImage image(width, height, QImage::Format_Mono);
  // Index 0 is white and 1 black, so fill(0) clears the page and setting a bit draws a black
  // pixel.
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  image.fill(0);
  // With seed 0, rows 0 to 6 carry bars, rows 7 to 20 stay white, rows 21 to 27 carry bars again,
  // and so on.
  for (int y = 0; y < height; ++y) {
    uchar* line = image.scanLine(y);
    // Bars of varying width and spacing, so a shifted or flipped copy differs.
    if ((y / (7 + seed)) % 3 != 0) continue;
    // Row 1 with seed 0 starts at x = 13 and steps by 42 to 55. A bar is at most 19 pixels long
    // and a step at least 41, so bars in a row never touch.
    for (int x = (y * 13 + seed * 5) % 29; x < width; x += 41 + (y % 17)) {
      // The leftmost pixel is the highest bit of a byte: pixel 13 is mask 0x04 of byte 1. The
      // check against width keeps a bar from running past the row.
      for (int k = 0; k < 9 + (x % 11) && x + k < width; ++k) line[(x + k) / 8] |= uchar(0x80 >> ((x + k) % 8));
    }
  }
  return PageOf(image, platform::imaging::PageType::BlackAndWhite, platform::imaging::Compression::CcittGroup4, dpi);
}

platform::imaging::Page ColourPage(int width, int height, int dpi) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
  // The right and lower quarters take what the halving leaves over, so an odd width of 5 splits
  // into 2 and 3 with no unpainted column.
  painter.fillRect(width / 2, 0, width - width / 2, height / 2, Qt::green);
  painter.fillRect(0, height / 2, width / 2, height - height / 2, Qt::blue);
  painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::white);
  painter.end();
  return PageOf(image, platform::imaging::PageType::Rgb24, platform::imaging::Compression::Jpeg, dpi);
}

QString WriteTiff(const QString& path, const std::vector<platform::imaging::Page>& pages) {
  std::vector<platform::imaging::TiffPage> out(pages.begin(), pages.end());
  platform::imaging::WriteTiffPages(path, out);
  return path;
}

QString PdfInfo(const QString& pdf, const QString& field, int page) {
  QStringList args;
  // Page 0 means the whole document, so no page range is passed.
  if (page > 0) args << "-f" << QString::number(page) << "-l" << QString::number(page);
  const QString out = Tool("pdfinfo", args << pdf);
  // Given a range, pdfinfo puts the page number into the label, as in "Page    2 size:", with
  // padding that the pattern has to allow for. The field is used as a pattern as well. A field
  // that is not found gives an empty string.
  const QString key = page > 0 && field == "Page size" ? QStringLiteral("Page\\s+%1 size").arg(page) : field;
  const QRegularExpression line(QStringLiteral("^%1:\\s*(.*)$").arg(key), QRegularExpression::MultilineOption);
  return line.match(out).captured(1).trimmed();
}

std::vector<QStringList> PdfImages(const QString& pdf) {
  std::vector<QStringList> rows;
  const QStringList lines = Tool("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts);
  // The first two lines are the column names and a rule of dashes. In the rows, "object ID" is two
  // entries, which puts x-ppi at index 12.
  for (qsizetype i = 2; i < lines.size(); ++i) rows.push_back(lines[i].split(' ', Qt::SkipEmptyParts));
  return rows;
}

QString PdfPageText(const QString& pdf, int page) {
  return Tool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"}).simplified();
}

bool QpdfCheckPasses(const QString& pdf) {
  const ToolResult r = RunTool("qpdf", {"--check", pdf});
  EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  // The exit code alone is not enough: qpdf must also say that it found no errors.
  return r.exitCode == 0 && r.out.contains("No syntax or stream encoding errors found");
}

long long DarkPixelsRendered(const QString& pdf, int page, int dpi) {
  QTemporaryDir dir;
  const QString stem = dir.filePath("render");
  Tool("pdftoppm", {"-gray", "-r", QString::number(dpi), "-f", QString::number(page), "-l", QString::number(page),
                    "-singlefile", pdf, stem});
  const QImage image(stem + ".pgm");
  EXPECT_FALSE(image.isNull());
  long long dark = 0;
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* line = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x) dark += line[x] < 128;
  }
  return dark;
}

QString PdfWithLargeLastPage(const QString& path) {
  QTemporaryDir work;
  QImage small(160, 120, QImage::Format_RGB32);
  small.fill(Qt::white);
  const QString smallPath = work.filePath("small.jpg");
  EXPECT_TRUE(small.save(smallPath, "JPEG", 90));
  QImage noise(900, 900, QImage::Format_RGB32);
  for (int y = 0; y < noise.height(); ++y) {
    // Computed noise is the same on every run and compresses badly, which makes the JPEG large.
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x ^ y) & 255, (x * y) % 253));
  }
  const QString largePath = work.filePath("large.jpg");
  EXPECT_TRUE(noise.save(largePath, "JPEG", 95));
  // The file must exceed 200000 bytes, twice the limit, so that the last image cannot fit under
  // it.
  EXPECT_GT(QFile(largePath).size(), 2 * kSmallPagesFit);
  // img2pdf embeds JPEG data as it is, so the sizes of the files are the sizes of the images in
  // the PDF.
  Tool("img2pdf", {smallPath, smallPath, largePath, "-o", path});
  return path;
}

}  // namespace testing_support
