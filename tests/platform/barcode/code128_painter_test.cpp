#include "platform/barcode/code128_painter.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using platform::barcode::GlyphElements;

TEST(Code128Painter, GlyphsBecomeBarsAndSpaces) {
  EXPECT_EQ(GlyphElements("B"), std::vector<int>({2, 1, 1, 2, 1, 4}));
  EXPECT_EQ(GlyphElements("@"), std::vector<int>({2, 3, 3, 1, 1, 1, 2}));
  // "0" one and one, "3" four and one, "<" one and four, "?" four and four.
  EXPECT_EQ(GlyphElements("03<?"), std::vector<int>({1, 1, 4, 1, 1, 4, 4, 4}));
  EXPECT_TRUE(GlyphElements("xyz|").empty());
  EXPECT_EQ(platform::barcode::GlyphTextModules("B515@"), 11 + 11 + 13);
  EXPECT_EQ(platform::barcode::SymbolModules("B515@"), 35 + 20);
}

TEST(Code128Painter, BarsAreSharpRectanglesInsideQuietZones) {
  // "B515@" at two pixels a module: each column is pure black or pure white
  // and follows the widths exactly.
  QImage image(2 * 55, 6, QImage::Format_RGB32);
  image.fill(Qt::gray);
  {
    QPainter painter(&image);
    platform::barcode::PaintGlyphText(painter, "B515@", QPointF(0, 0), 2, 6);
  }
  QString columns;
  for (int x = 0; x < image.width(); x += 2) {
    const QRgb top = image.pixel(x, 0);
    for (int y = 0; y < 6; ++y) ASSERT_EQ(image.pixel(x + 1, y), top) << x << "," << y;
    ASSERT_TRUE(top == qRgb(0, 0, 0) || top == qRgb(255, 255, 255)) << x;
    columns += top == qRgb(0, 0, 0) ? '1' : '0';
  }
  const QString quiet(10, '0');
  EXPECT_EQ(columns, quiet + "11010010000" + "11001101100" + "1100011101011" + quiet);
}

}  // namespace
