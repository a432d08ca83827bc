// Symbols painted from their values read back as those values, by our reader
// and by zbarimg.
#include "platform/barcode/code128_writer.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/barcode/barcode_reader.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using platform::barcode::Code128GlyphText;

QImage Symbol(const QString& value) {
  QImage image(900, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  platform::barcode::PaintCode128(painter, value, QPointF(20, 20), 3, 150);
  return image;
}

TEST(Code128Writer, GlyphTextHasStartDataCheckAndStop) {
  // "A" is value 33; check (104 + 33) mod 103 = 34.
  EXPECT_EQ(Code128GlyphText("A"),
            "B" + platform::barcode::Code128SymbolGlyphs(33) + platform::barcode::Code128SymbolGlyphs(34) + "@");
  // Characters code set B cannot hold, and the value separator, are left out.
  EXPECT_EQ(Code128GlyphText("A|\u00e9\n"), Code128GlyphText("A"));
  EXPECT_EQ(Code128GlyphText("").size(), 1 + 3 + 1);
}

TEST(Code128Writer, PaintedSymbolsReadBackAsTheirValues) {
  testing_support::TempFolder dir;
  for (const QString value : {"ACC-10041", "INVOICE", "a b~c 09"}) {
    const QImage image = Symbol(value);
    const auto read = platform::barcode::ReadBarcodes(image, 0);
    ASSERT_EQ(read.size(), 1u) << value.toStdString();
    EXPECT_EQ(read[0].value, value);
    EXPECT_EQ(read[0].format, "Code 128");

    const QString path = dir.file("symbol.png");
    ASSERT_TRUE(image.save(path));
    EXPECT_EQ(testing_support::Tool("zbarimg", {"-q", "--raw", path}).trimmed(), value);
  }
}

}  // namespace
