/*
 * Draws barcodes of known value and place onto page images with zint and ImageMagick, then checks
 * what the barcode reader finds on them. A Sheet runs those tools in its constructor and keeps the
 * page's path along with the rectangle where each symbol's bars should lie. Tests hand that path
 * to the reader with a mask, and sometimes a region, and compare values, order and rectangles with
 * what was placed. For plain pages zbarimg serves as a second opinion. The external tools must be
 * installed, as the pages are made afresh in a temporary folder for each test.
 */
#include "platform/barcode/barcode_reader.h"

#include <gtest/gtest.h>

#include <QMap>

#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using platform::barcode::Barcode;
using testing_support::TempFolder;
using testing_support::Tool;

// Bits of the reader's mask, combined with |. A mask of 0 asks for every symbology the reader can
// decode.
const quint32 kCode39 = 256, kCode128 = 2048, kEan13 = 4096, kPdf417 = 524288, kInterleaved = 2;

// x and y place the top left corner of zint's picture, which need not be where the bars start.
struct Placed {
  QString zintType;  // zint's symbology number
  QString data;
  int x, y;
  int rotate = 0;
  QStringList extra = {};
};

// Symbols made by zint, put on a white page at 300 dpi by ImageMagick; the
// rectangle of each symbol's bars on the page is kept for the checks.
class Sheet {
 public:
  // Builds one long convert command: a white canvas, a composite step for each symbol, then the
  // output options and the path.
  Sheet(const TempFolder& dir, const QString& name, const QList<Placed>& symbols, QSize size = {1700, 2200})
      : path(dir.file(name)) {
    QStringList args = {"-size", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "xc:white"};
    int n = 0;
    for (const Placed& s : symbols) {
      const QString png = dir.file(QStringLiteral("%1-%2.png").arg(name).arg(n++));
      // zint turns the picture itself, so the box measured below already fits a rotated symbol.
      Tool("zint", QStringList({"-b", s.zintType, "-d", s.data, "--scale=2", "--notext", "-o", png,
                                QStringLiteral("--rotate=%1").arg(s.rotate)}) +
                       s.extra);
      // Trim box of the bars, "WxH+X+Y", on a white border (zint starts with a bar).
      const QString box =
          Tool("/usr/bin/convert", {png, "-bordercolor", "white", "-border", "1", "-format", "%@", "info:"}).trimmed();
      // "202x100+1+1" gives w 202 and h 100. Its offsets of 1 are only the added border, so bx and
      // by become 0.
      const int w = box.section('x', 0, 0).toInt();
      const int h = box.section('x', 1).section('+', 0, 0).toInt();
      const int bx = box.section('+', 1, 1).toInt() - 1;
      const int by = box.section('+', 2, 2).toInt() - 1;
      // Appended in the order of `symbols`, so rects[i] belongs to symbols[i]; the tests rely on
      // this.
      rects << QRect(s.x + bx, s.y + by, w, h);
      args << png << "-geometry" << QStringLiteral("+%1+%2").arg(s.x).arg(s.y) << "-composite";
    }
    // Group 4 holds only black and white, hence -monochrome first. The density is just recorded in
    // the file and resizes nothing.
    args << "-monochrome"
         << "-density"
         << "300"
         << "-units"
         << "PixelsPerInch"
         << "-compress"
         << "Group4" << path;
    Tool("/usr/bin/convert", args);
  }
  QString path;
  QList<QRect> rects;
};

// Keeps the reader's own order, which the sorting test depends on.
QStringList Values(const std::vector<Barcode>& found) {
  QStringList values;
  for (const Barcode& b : found) values << b.value;
  return values;
}

// What zbarimg reads on the page, sorted.
QStringList ZbarValues(const QString& path) {
  const testing_support::ToolResult r = testing_support::RunTool("zbarimg", {"-q", "--raw", path});
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 4) << r.err.toStdString();  // 4: nothing found
  QStringList values = r.out.split('\n', Qt::SkipEmptyParts);
  values.sort();
  return values;
}

// Compares the four edges, not position and size, so each edge may be off by `tolerance` pixels on
// its own.
bool Near(const QRect& a, const QRect& b, int tolerance = 4) {
  return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance &&
         std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

// The values read from the file under the mask, whatever their order.
void ExpectValuesInAnyOrder(const QString& path, quint32 mask, QStringList expected) {
  // Both lists are sorted copies, so a value read twice still fails against one expected once.
  QStringList ours = Values(platform::barcode::ReadBarcodesFromFile(path, mask));
  ours.sort();
  expected.sort();
  EXPECT_EQ(ours, expected) << "mask " << mask;
}
TEST(BarcodeReader, PagesWithOneTwoAndThreeSymbolsAgreeWithZbarimg) {
  TempFolder dir;
  const QList<QList<Placed>> pages = {
      {{"20", "ONE-0001", 200, 300}},
      {{"20", "TWO-A", 900, 1500}, {"20", "TWO-B", 150, 200}},
      {{"20", "THREE-1", 100, 100}, {"8", "THREE2", 1000, 100}, {"20", "THREE-3", 500, 1800}},
  };
  int n = 0;
  for (const QList<Placed>& symbols : pages) {
    const Sheet sheet(dir, QStringLiteral("page%1.tif").arg(n++), symbols);
    const std::vector<Barcode> found = platform::barcode::ReadBarcodesFromFile(sheet.path, 0);
    QStringList ours = Values(found);
    // Stops here on a wrong count, before single symbols are looked up.
    ASSERT_EQ(ours.size(), symbols.size()) << ours.join('|').toStdString();
    ours.sort();
    EXPECT_EQ(ours, ZbarValues(sheet.path));
    for (int i = 0; i < symbols.size(); ++i) {
      // Looked up by value because the reader's order differs from the placing order: TWO-A is
      // placed first but lies below TWO-B. Values on a page must therefore be unique.
      const auto it =
          std::find_if(found.begin(), found.end(), [&](const Barcode& b) { return b.value == symbols[i].data; });
      ASSERT_NE(it, found.end()) << symbols[i].data.toStdString();
      EXPECT_TRUE(Near(it->rect, sheet.rects[i]))
          << symbols[i].data.toStdString() << ": ours " << it->rect.x() << "," << it->rect.y() << " "
          << it->rect.width() << "x" << it->rect.height() << ", placed " << sheet.rects[i].x() << ","
          << sheet.rects[i].y() << " " << sheet.rects[i].width() << "x" << sheet.rects[i].height();
    }
  }
}

TEST(BarcodeReader, SortsTopToBottomThenLeftToRight) {
  TempFolder dir;
  // "T" is narrower than its bars are high.
  const Sheet sheet(dir, "order.tif",
                    {{"20", "LOW", 300, 1600},
                     {"20", "TOP-RIGHT", 1000, 200},
                     {"20", "TOP-LEFT", 100, 200},
                     {"20", "T", 700, 900, 0, {"--height=150"}}});
  const std::vector<Barcode> found = platform::barcode::ReadBarcodesFromFile(sheet.path, 0);
  EXPECT_EQ(Values(found), QStringList({"TOP-LEFT", "TOP-RIGHT", "T", "LOW"}));
  // The check above doesn't end the test on failure, so this one guards found[2].
  ASSERT_EQ(found.size(), 4u);
  // "T" was placed fourth but is read third, hence the differing indexes.
  EXPECT_TRUE(Near(found[2].rect, sheet.rects[3]));
  EXPECT_GT(found[2].rect.height(), found[2].rect.width());
}

TEST(BarcodeReader, TheMaskKeepsOtherSymbologiesOut) {
  TempFolder dir;
  const Sheet sheet(dir, "mixed.tif",
                    {{"20", "C128", 100, 100},
                     {"8", "C39", 900, 100},
                     {"13", "590123412345", 100, 700, 0, {}},
                     {"3", "12345670", 900, 700},
                     {"55", "STACKED", 100, 1300}});
  // zint adds the EAN-13 check digit: 590123412345 sums to 17 + 3 x 22 = 83, so 7 follows. A mask
  // of undecodable bits alone must yield nothing, unlike 0, which yields everything.
  struct Case {
    quint32 mask;
    QStringList values;
  } cases[] = {
      {kCode128, {"C128"}},
      {kCode39, {"C39"}},
      {kEan13, {"5901234123457"}},
      {kInterleaved, {"12345670"}},
      {kPdf417, {"STACKED"}},
      {kCode128 | kCode39, {"C128", "C39"}},
      {1 | 4 | 1048576, {}},  // only symbologies the reader has no decoder for
      {0, {"C128", "C39", "5901234123457", "12345670", "STACKED"}},
  };
  for (const Case& c : cases) ExpectValuesInAnyOrder(sheet.path, c.mask, c.values);
}

TEST(BarcodeReader, SymbologiesReadThroughAnotherOne) {
  TempFolder dir;
  // Code 32 is written as Code 39, GS1-128 as Code 128, add-ons beside an EAN-13.
  const Sheet sheet(dir, "special.tif",
                    {{"129", "12345678", 100, 100},
                     {"16", "[01]12345678901231", 900, 100},
                     {"20", "PLAIN128", 100, 600},
                     {"13", "590123412345+12", 900, 600, 0, {"--addongap=9"}},
                     {"13", "400638133393+51234", 100, 1200}});
  // The Code 32 check digit of 12345678 is 16 + 22 = 38, mod 10 = 8. In base 32 the nine digits
  // become 3PRM8N, the text the bars hold as Code 39.
  struct Case {
    quint32 mask;
    QStringList values;
  } cases[] = {
      {128, {"123456788"}},            // Code 32: the number with its check digit
      {kCode39, {"3PRM8N"}},           // the same symbol as plain Code 39
      {262144, {"0112345678901231"}},  // UCC128/EAN128 only
      {kCode128, {"0112345678901231", "PLAIN128"}},
      {65536, {"4006381333931 51234"}},              // Add 5
      {131072, {"5901234123457 12"}},                // Add 2
      {kEan13, {"4006381333931", "5901234123457"}},  // without their add-ons
  };
  for (const Case& c : cases) ExpectValuesInAnyOrder(sheet.path, c.mask, c.values);
}

TEST(BarcodeReader, ReadsARegionAndTurnedSymbols) {
  TempFolder dir;
  const Sheet sheet(dir, "region.tif",
                    {{"20", "INSIDE", 900, 1200}, {"20", "OUTSIDE", 100, 100}, {"20", "TURNED", 200, 1000, 90}});
  // The region spans x 803 to 1599 and y 1101 to 1600. INSIDE, placed at 900,1200, would sit near
  // 97,99 if its rectangle were left in region pixels.
  const std::vector<Barcode> inside =
      platform::barcode::ReadBarcodesFromFile(sheet.path, 0, QRect(803, 1101, 797, 500));
  ASSERT_EQ(Values(inside), QStringList({"INSIDE"}));
  EXPECT_TRUE(Near(inside[0].rect, sheet.rects[0]));  // page pixels, not region pixels

  const std::vector<Barcode> all = platform::barcode::ReadBarcodesFromFile(sheet.path, kCode128);
  const auto turned = std::find_if(all.begin(), all.end(), [](const Barcode& b) { return b.value == "TURNED"; });
  ASSERT_NE(turned, all.end());
  EXPECT_TRUE(Near(turned->rect, sheet.rects[2]));
  EXPECT_EQ(all.size(), 3u);
}

TEST(BarcodeReader, NamesWhatItCannotRead) {
  EXPECT_EQ(platform::barcode::UnsupportedSymbologies(0), QStringList());
  // Bits 2 and 2048 are decodable and so go unnamed; the other three are listed.
  EXPECT_EQ(platform::barcode::UnsupportedSymbologies(1 | 2 | 64 | 2048 | 1048576),
            QStringList({"Industry 2 of 5", "Matrix 2 of 5", "Patch Code"}));
  // Sets all twenty-one bits from 1 to 1048576.
  EXPECT_EQ(platform::barcode::UnsupportedSymbologies(0x1fffff).size(), 7);
}

TEST(BarcodeReader, EmptyAndUnreadableInput) {
  TempFolder dir;
  QImage blank(800, 600, QImage::Format_Grayscale8);
  // A new QImage has undefined pixels, so it must be filled to be blank.
  blank.fill(255);
  EXPECT_TRUE(platform::barcode::ReadBarcodes(blank, 0).empty());
  EXPECT_TRUE(platform::barcode::ReadBarcodes(QImage(), 0).empty());
  // An unreadable file throws, whereas a blank or null image just gives no barcodes.
  EXPECT_THROW(platform::barcode::ReadBarcodesFromFile(dir.Write("x.tif", "junk"), 0), std::exception);
}

}  // namespace
