/*
 * These tests lay a sheet's fields out on a page and check the positions, texts and bar widths,
 * then paint the page into an image and look at its pixels. DrawFields rebuilds the labels, bar
 * codes and captions from the sheet, so it has to run again after every change to the sheet.
 * SetTitle works on its own and picks the font size from the length of the title. PaintPage draws
 * the finished elements, scaled from page units to the target rectangle.
 */
#include "frontleaf/engine/print_page.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "frontleaf/engine/glyph_text.h"
#include "frontleaf/engine/page_painter.h"

namespace {

using frontleaf::csData;
using frontleaf::printFrm;

// A sheet with the wanted numbers of labels and bar codes, and the page to draw it on. Both use
// the prompter, which is therefore declared, and so constructed, before them. Nothing is laid out
// until a test calls DrawFields.
struct Page {
  common::ScriptedPrompter prompter;
  csData sheet{prompter};
  printFrm page{prompter, 2, 7};
  Page(int labels, int barCodes) {
    // The index names the field to insert after: -1 for the first, 0 for the second, so the fields
    // end up in the order L1, L2 and so on.
    for (int i = 1; i <= labels; ++i)
      sheet.InsertFieldInfo(i - 2, 1, QStringLiteral("L%1").arg(i), QStringLiteral("v%1").arg(i), {}, 0, false);
    // Only the first bar code gets true as its last argument, which puts its name in the caption:
    // "B1: b1" against a plain "b2".
    for (int i = 1; i <= barCodes; ++i)
      sheet.InsertBarCodeInfo(i - 2, 10, QStringLiteral("B%1").arg(i), QStringLiteral("b%1").arg(i), {}, 0, false,
                              i == 1);
  }
};

std::vector<qreal> Lefts(const std::vector<frontleaf::PageElement>& elements) {
  std::vector<qreal> v;
  for (const auto& e : elements) v.push_back(e.rect.left());
  return v;
}

std::vector<qreal> Tops(const std::vector<frontleaf::PageElement>& elements) {
  std::vector<qreal> v;
  for (const auto& e : elements) v.push_back(e.rect.top());
  return v;
}

TEST(PrintPage, FiveLabelsAndThreeBarCodes) {
  Page p(5, 3);
  p.page.DrawFields(p.sheet, false);
  // Labels fill two columns row by row. The columns start at 36 and 401, which leaves 10 between
  // boxes 355 wide, and the rows are 48 apart: the fifth label is at 120 + 2 * 48 = 216 on the
  // left.
  EXPECT_EQ(Lefts(p.page.fillIns()), std::vector<qreal>({36, 401, 36, 401, 36}));
  EXPECT_EQ(Tops(p.page.fillIns()), std::vector<qreal>({120, 120, 168, 168, 216}));
  // Bar codes are 72 apart, and each caption starts 50 below the top of its bars, which are 48
  // high.
  EXPECT_EQ(Tops(p.page.barcodes()), std::vector<qreal>({504, 576, 648}));
  EXPECT_EQ(Tops(p.page.barcodeText()), std::vector<qreal>({554, 626, 698}));
  for (const auto& label : p.page.fillIns()) {
    EXPECT_EQ(label.rect.size(), QSizeF(355, 18));
    EXPECT_EQ(label.font.family(), "Courier New");
    EXPECT_EQ(label.font.pointSizeF(), 12);
  }
  EXPECT_EQ(p.page.fillIns()[0].name, "fillIns1");
  EXPECT_EQ(p.page.fillIns()[0].text, "L1:" + QString(30, ' ') + "v1");
  EXPECT_EQ(p.page.barcodes()[2].name, "barcodes(3)");
  EXPECT_EQ(p.page.barcodes()[2].text, frontleaf::flf128Barcode().GetBarcodeCaption("b3"));
  EXPECT_EQ(p.page.barcodes()[2].rect.left(), 48);
  EXPECT_EQ(p.page.barcodes()[2].rect.height(), 48);
  EXPECT_EQ(p.page.barcodeText()[0].name, "barcodeText(1)");
  EXPECT_EQ(p.page.barcodeText()[0].text, "B1: b1");
  EXPECT_EQ(p.page.barcodeText()[1].text, "b2");
  for (const auto& caption : p.page.barcodeText()) {
    EXPECT_DOUBLE_EQ(caption.rect.center().x(), 817 / 2.0);
    EXPECT_EQ(caption.rect.height(), 15);
  }
  EXPECT_TRUE(p.prompter.calls().empty());  // Courier New resolves to a fixed-pitch font
}

TEST(PrintPage, BarCodesOnlyAreCentredInTheirBlock) {
  Page p(0, 6);
  p.page.DrawFields(p.sheet, false);
  EXPECT_EQ(Tops(p.page.barcodes()), std::vector<qreal>({300, 372, 444, 516, 588, 660}));
}

TEST(PrintPage, DesignModeShowsPreviews) {
  Page p(1, 1);
  p.page.DrawFields(p.sheet, true);
  // In design mode the label shows its name without the value and the caption shows only the name,
  // but the bars still encode the value.
  EXPECT_EQ(p.page.fillIns()[0].text, "L1:");
  EXPECT_EQ(p.page.barcodeText()[0].text, "B1");
  EXPECT_EQ(p.page.barcodes()[0].text, frontleaf::flf128Barcode().GetBarcodeCaption("b1"));
}

TEST(PrintPage, RedrawingFollowsTheSheet) {
  Page p(6, 2);
  p.page.DrawFields(p.sheet, false);
  EXPECT_EQ(p.page.fillIns().size(), 6u);
  // Removal takes a zero-based index, while the element names count from 1 and are given out
  // afresh on each drawing. After one of six labels is gone, the last is "fillIns5".
  p.sheet.RemoveFieldInfo(2);
  p.sheet.RemoveBarCodeInfo(0);
  p.page.DrawFields(p.sheet, false);
  EXPECT_EQ(p.page.fillIns().size(), 5u);
  EXPECT_EQ(p.page.fillIns()[4].name, "fillIns5");
  EXPECT_EQ(p.page.barcodes().size(), 1u);
  while (p.sheet.CountFillIns() > 0) p.sheet.RemoveFieldInfo(0);
  p.page.DrawFields(p.sheet, false);
  EXPECT_TRUE(p.page.fillIns().empty());
}

TEST(PrintPage, AtMostTwentyOfEachAreDrawn) {
  // The sheet itself holds more than 20 of each; only the drawing stops at 20.
  Page p(23, 21);
  p.page.DrawFields(p.sheet, false);
  EXPECT_EQ(p.page.fillIns().size(), 20u);
  EXPECT_EQ(p.page.barcodes().size(), 20u);
  EXPECT_EQ(p.page.barcodeText().size(), 20u);
}

TEST(PrintPage, LongValuesNarrowTheModuleDownToOneHundredthOfAnInchThenAreRefused) {
  const int longest = frontleaf::LongestBarCodeValue();
  struct Case {
    int length;
    bool fits;
  };
  // 64 characters with the start and check symbols are 66 symbols of 11 modules, plus 13 for the
  // stop: 739 modules. One more character makes 750, too wide even at the narrowest module.
  for (const Case c : {Case{10, true}, Case{64, true}, Case{65, false}, Case{80, false}}) {
    SCOPED_TRACE(c.length);
    Page p(0, 1);
    p.sheet.GetNodeBC(0).value = QString(c.length, 'W');
    p.page.DrawFields(p.sheet, false);
    const auto& bars = p.page.barcodes()[0];
    EXPECT_EQ(bars.fits, c.fits);
    EXPECT_EQ(bars.characters, c.length);
    EXPECT_EQ(bars.field, "B1");
    // A value that does not fit is not squeezed further: its module stays at or above the minimum,
    // and the fits flag reports the failure.
    EXPECT_GE(bars.module, frontleaf::kMinBarModule);
    EXPECT_LE(bars.module, 1.0);
    EXPECT_EQ(bars.rect.left(), 48);
    if (c.fits) {
      // The bars and their right quiet zone stay within the printable width.
      EXPECT_LE(bars.rect.right() + 10 * bars.module, frontleaf::kBarCodeRightLimit + 1e-9);
      EXPECT_EQ(p.page.UnreadableBarCode(), nullptr);
    } else {
      // The result points at the element in the page's own list, not at a copy, so the addresses
      // are compared.
      EXPECT_EQ(p.page.UnreadableBarCode(), &bars);
      EXPECT_TRUE(frontleaf::BarCodeTooLongMessage(bars).contains(QString("at most %1 characters").arg(longest)));
    }
  }
  // A short value gets the full module of 1.0 and is not stretched to fill the width.
  Page shortValue(0, 1);
  shortValue.page.DrawFields(shortValue.sheet, false);
  EXPECT_EQ(shortValue.page.barcodes()[0].module, 1.0);
}

// Long values, six labels, drawn at twice the page's size: every black pixel
// lies inside the box of the text that drew it.
TEST(PrintPage, LongLabelValuesStayInsideTheirBoxes) {
  Page p(6, 0);
  for (int i = 0; i < 6; ++i) p.sheet.GetNodeFI(i).value = QString(58, QChar(u'M' + i % 3));
  p.page.SetTitle("T");
  p.page.DrawFields(p.sheet, false);
  constexpr int kScale = 2;
  QImage image(frontleaf::kPageWidth * kScale, frontleaf::kPageHeight * kScale, QImage::Format_RGB32);
  // 3780 dots per metre are 96 per inch. Doubling them along with the pixel size keeps the image
  // at the physical size of the page.
  image.setDotsPerMeterX(3780 * kScale);
  image.setDotsPerMeterY(3780 * kScale);
  {
    // The painter is confined to this block so that it has finished before the pixels are read.
    QPainter painter(&image);
    frontleaf::PaintPage(painter, p.page, QRectF(0, 0, image.width(), image.height()));
  }
  std::vector<QRectF> boxes;
  for (const auto* e : p.page.Elements()) boxes.push_back(e->rect);
  int inkInBoxes = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) >= 128) continue;
      // The centre of the pixel, converted back to page units, is compared with the boxes, which
      // are in page units too.
      const QPointF at((x + 0.5) / kScale, (y + 0.5) / kScale);
      const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const QRectF& r) { return r.contains(at); });
      ASSERT_TRUE(inside) << "ink at " << at.x() << "," << at.y();
      ++inkInBoxes;
    }
  }
  // An empty page would pass the loop above, so enough ink is required as well.
  EXPECT_GT(inkInBoxes, 1000);
  // The values really are longer than the boxes: the label text runs past 355 pixels.
  EXPECT_GT(frontleaf::TextSize(p.page.fillIns()[0].font, p.page.fillIns()[0].text).width(), 355);
}

TEST(PrintPage, TitleAndFooter) {
  Page p(0, 0);
  EXPECT_EQ(p.page.getTitle(), "New Cover Sheet Title");
  EXPECT_EQ(p.page.Title().rect.topLeft(), QPointF(113, 30));
  EXPECT_EQ(p.page.Title().font.pointSizeF(), 36);
  EXPECT_TRUE(p.page.Title().font.bold());
  EXPECT_EQ(p.page.footerText().text, "Frontleaf v.2.7");
  EXPECT_EQ(p.page.footerText().rect, QRectF(639, 991, 129, 17));
  EXPECT_EQ(p.page.footerText().name, "footerText");
}

TEST(PrintPage, TitleIsFittedToItsLength) {
  Page p(0, 0);
  // Measures the current title at another font size without changing the page, so the title has to
  // be set before it is called.
  auto fits = [&p](qreal points) {
    QFont font = p.page.Title().font;
    font.setPointSizeF(points);
    return frontleaf::TextSize(font, p.page.getTitle());
  };
  p.page.SetTitle(QString(10, 'T'));
  p.page.SetTitle(QString(60, 'T'));
  const qreal shrunk = p.page.Title().font.pointSizeF();
  // Shrinking stops at the first size no wider than 700: one point more would be too wide.
  EXPECT_LE(fits(shrunk).width(), 700);
  EXPECT_GT(fits(shrunk + 1).width(), 700);
  EXPECT_EQ(p.page.Title().rect.size(), fits(shrunk));

  p.page.SetTitle(QString(30, 'T'));
  const qreal grown = p.page.Title().font.pointSizeF();
  EXPECT_GT(grown, shrunk);
  // Growing stops as soon as the text is 600 wide or 70 high, whichever comes first; one point
  // less reaches neither.
  EXPECT_TRUE(fits(grown).width() >= 600 || fits(grown).height() >= 70);
  EXPECT_TRUE(fits(grown - 1).width() < 600 && fits(grown - 1).height() < 70);

  p.page.SetTitle(QString(300, 'T'));
  // The size never goes below 8 points here, even though 300 letters do not fit. The text is kept
  // whole, not cut.
  EXPECT_EQ(p.page.Title().font.pointSizeF(), 8);
  EXPECT_EQ(p.page.getTitle(), QString(300, 'T'));
}

// The box of the dark pixels inside `area` of the image.
QRect DarkBox(const QImage& image, const QRect& area) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST(PagePainter, TextKeepsItsPageSizeOnADenserDevice) {
  // Twice the page's resolution: every element lands at twice its place and size.
  Page p(1, 0);
  p.sheet.GetNodeFI(0).FieldType = 0;
  p.page.DrawFields(p.sheet, false);
  QImage image(2 * frontleaf::kPageWidth, 2 * frontleaf::kPageHeight, QImage::Format_RGB32);
  image.setDotsPerMeterX(2 * 3780);
  image.setDotsPerMeterY(2 * 3780);
  // The image starts out gray, so the white pixel checked below can only come from PaintPage.
  image.fill(Qt::gray);
  {
    QPainter painter(&image);
    frontleaf::PaintPage(painter, p.page, QRectF(0, 0, image.width(), image.height()));
  }
  EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));  // the page is white

  const auto& label = p.page.fillIns()[0];
  // A strip from 110 to 150 in page units, around the label at 120, keeps the title and the footer
  // out of the measurement.
  const QRect row(0, 2 * 110, image.width(), 2 * 40);
  const QRect box = DarkBox(image, row);
  const QSizeF text = frontleaf::TextSize(label.font, label.text);
  EXPECT_GE(box.left(), 2 * 36 - 1);
  // The tolerance is six device pixels, or three page units, since the ink of the outer letters
  // need not fill their full advance width.
  EXPECT_NEAR(box.width(), 2 * text.width(), 6);
  EXPECT_GE(box.top(), 2 * 120 - 1);
  EXPECT_LE(box.bottom(), 2 * (120 + 18) + 1);

  // The strip is wider than the footer's box, 639 to 768, so ink that ran over either edge would
  // be found.
  const QRect footer = DarkBox(image, QRect(2 * 600, 2 * 980, 2 * 200, 2 * 40));
  EXPECT_GE(footer.left(), 2 * 639 - 1);
  EXPECT_LE(footer.right(), 2 * (639 + 129));
}

}  // namespace
