#include "quillmark/engine/reading/barcode_reading.h"

#include <gtest/gtest.h>

#include <QRect>

#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Tool;

namespace {

// A 1200 x 800 page with two Code 128 symbols drawn by zint: "OUT-1" near
// the top left corner, " 123 " (blanks included) in the bottom right quarter.
class BarcodeImageTest : public ::testing::Test {
 protected:
  BarcodeImageTest() {
    qm.FieldDefs.assign(5, DefaultFieldRow());
    Tool("zint", {"-b", "20", "--scale=2", "-d", "OUT-1", "-o", dir.file("a.png")});
    Tool("zint", {"-b", "20", "--scale=2", "-d", " 123 ", "-o", dir.file("b.png")});
    Tool("convert", {"-size", "1200x800", "xc:white", dir.file("a.png"), "-geometry", "+40+40", "-composite",
                     dir.file("b.png"), "-geometry", "+700+500", "-composite", "-monochrome", page});
  }
  void BarcodeField(int k, int x, int y, int w, int h) {
    FieldRow& row = qm.FieldDefs[size_t(k)];
    row[Field::FieldType] = "Barcode";
    row[Field::ZoneX] = QString::number(x);
    row[Field::ZoneY] = QString::number(y);
    row[Field::ZoneWidth] = QString::number(w);
    row[Field::ZoneHeight] = QString::number(h);
  }
  testing_support::TempFolder dir;
  QString page = dir.file("page.tif");
  QuillmarkState qm;
};

TEST_F(BarcodeImageTest, WithoutBarcodeFieldsNothingIsReturned) {
  EXPECT_EQ(BarcodeImage(qm, page), "");
}

TEST_F(BarcodeImageTest, FieldWithoutZoneTakesEveryBarcodeTrimmed) {
  BarcodeField(1, 0, 0, 0, 0);
  EXPECT_EQ(BarcodeImage(qm, page), "OUT-1|123");
}

TEST_F(BarcodeImageTest, ZoneKeepsOnlyTheBarcodesWhollyInside) {
  BarcodeField(2, 600, 400, 600, 400);
  EXPECT_EQ(BarcodeImage(qm, page), "123");
  BarcodeField(2, 750, 400, 450, 400);  // cuts the symbol's left edge
  EXPECT_EQ(BarcodeImage(qm, page), "");
}

TEST_F(BarcodeImageTest, UnreadableFileGivesNothing) {
  BarcodeField(1, 0, 0, 0, 0);
  EXPECT_EQ(BarcodeImage(qm, dir.Write("junk.tif", "no image")), "");
}

struct AreaCase {
  QRect rect;  // left, top, right, bottom through x, y, width, height
  bool inside;
};

TEST(BarcodeArea, RectangleMustLieWhollyInAZoneOfSomeBarcodeField) {
  QuillmarkState qm;
  qm.FieldDefs.assign(5, DefaultFieldRow());
  EXPECT_FALSE(BarcodeArea(qm, 0, 0, 1, 1)) << "no Barcode field";
  FieldRow& row = qm.FieldDefs[3];
  row[Field::FieldType] = "Barcode";
  row[Field::ZoneX] = "100";
  row[Field::ZoneY] = "50";
  row[Field::ZoneWidth] = "200";
  row[Field::ZoneHeight] = "100";
  const AreaCase cases[] = {
      {QRect(100, 50, 200, 100), true},  // the zone itself
      {QRect(150, 60, 20, 20), true},    // well inside
      {QRect(99, 60, 20, 20), false},    // left edge outside
      {QRect(150, 60, 151, 20), false},  // right edge past the zone
      {QRect(150, 140, 20, 11), false},  // bottom past the zone
  };
  for (const AreaCase& c : cases) {
    EXPECT_EQ(BarcodeArea(qm, c.rect.x(), c.rect.y(), c.rect.x() + c.rect.width(), c.rect.y() + c.rect.height()),
              c.inside)
        << c.rect.x() << "," << c.rect.y();
  }
}

}  // namespace
