// Pages painted into a PDF, rasterised by pdftoppm and read back by zbarimg
// and by our own reader: what is printed is what Quillmark will read.

#include <gtest/gtest.h>

#include <QPageSize>
#include <QPdfWriter>

#include "frontleaf/engine/page_painter.h"
#include "frontleaf/engine/print_page.h"
#include "platform/barcode/barcode_reader.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using frontleaf::csData;
using frontleaf::printFrm;
using testing_support::TempFolder;

constexpr quint32 kCode128Mask = 2048;
constexpr int kDpi = 300;

// The page painted into a PDF of the page's size and rasterised at 300 dpi.
QString PrintAndRasterise(const printFrm& page, const TempFolder& folder) {
  const QString pdf = folder.file("page.pdf");
  {
    // The inner block matters: the painter and then the writer are destroyed at its end, which
    // finishes the PDF before pdftoppm reads it.
    QPdfWriter writer(pdf);
    writer.setPageSize(
        QPageSize(QSizeF(frontleaf::kPageWidth * 72.0 / 96, frontleaf::kPageHeight * 72.0 / 96), QPageSize::Point));
    // Without margins the painted rectangle is the whole sheet, so a place in the image converts
    // straight to page units.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(1200);
    QPainter painter(&writer);
    frontleaf::PaintPage(painter, page, QRectF(0, 0, writer.width(), writer.height()));
  }
  // pdftoppm adds the extension itself: with -singlefile the root "page" gives page.png.
  testing_support::Tool("pdftoppm",
                        {"-r", QString::number(kDpi), "-gray", "-png", "-singlefile", pdf, folder.file("page")});
  return folder.file("page.png");
}

QStringList Zbar(const QString& png) {
  // The switches work in order: all symbologies go off first, then Code 128 comes on alone.
  const auto r = testing_support::RunTool("zbarimg", {"-q", "--raw", "-Sdisable", "-Scode128.enable", png});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  QStringList values = r.out.split('\n');
  // The output ends in a newline, so the split leaves one empty entry at the end.
  if (!values.isEmpty() && values.last().isEmpty()) values.removeLast();
  return values;
}

// Members are built in the order they are declared, so the prompter has to stay ahead of the two
// that take it.
struct Sheet {
  common::ScriptedPrompter prompter;
  csData sheet{prompter};
  printFrm page{prompter, 1, 0};
};

TEST(BarsReadBack, ValuesReadBackLessCharactersWithoutGlyph) {
  QString punctuation;
  for (char16_t c = u'!'; c <= u'~'; ++c) {
    if (!QChar(c).isLetterOrNumber()) punctuation += QChar(c);
  }
  // The longest value the page prints; longer ones are refused.
  QString longest;
  // 7 and 26 share no factor, so the letters run A, H, O, V, C and on through the whole alphabet
  // before one repeats.
  for (int i = 0; i < frontleaf::LongestBarCodeValue(); ++i) longest += QChar(u'A' + (i * 7) % 26);
  const std::pair<QString, QString> cases[] = {
      {"x", "x"},
      {"abc", "abc"},
      {"A1", "A1"},
      {"a|b", "ab"},
      {"0123456789", "0123456789"},
      {punctuation, QString(punctuation).remove('|')},
      {"Twenty chars, mixed!", "Twenty chars, mixed!"},
      {longest, longest},
      {QStringLiteral("caf\u00e9 au lait"), "caf au lait"},
  };
  for (const auto& [value, read] : cases) {
    TempFolder folder;
    Sheet s;
    s.sheet.InsertBarCodeInfo(-1, 10, "Code", value, {}, 0, false, false);
    s.page.DrawFields(s.sheet, false);
    const QString png = PrintAndRasterise(s.page, folder);
    EXPECT_EQ(Zbar(png), QStringList{read}) << value.toStdString();
    const auto ours = platform::barcode::ReadBarcodesFromFile(png, kCode128Mask);
    ASSERT_EQ(ours.size(), 1u) << value.toStdString();
    EXPECT_EQ(ours[0].value, read);
  }
}

TEST(BarsReadBack, PageOfLabelsAndBarCodesReadsEachOnceAtItsPlace) {
  TempFolder folder;
  Sheet s;
  // Each item goes in after index i - 1, so -1 starts the list and the loop's order is kept.
  for (int i = 0; i < 5; ++i)
    s.sheet.InsertFieldInfo(i - 1, 1, QStringLiteral("Label %1").arg(i), "value", {}, 0, false);
  const QStringList values = {"DOC-0001", "Box 17", "batch/2026"};
  for (int i = 0; i < 3; ++i) s.sheet.InsertBarCodeInfo(i - 1, 10, "B", values[i], {}, 0, false, true);
  s.page.SetTitle("Cover Sheet");
  s.page.DrawFields(s.sheet, false);
  const QString png = PrintAndRasterise(s.page, folder);

  QStringList zbar = Zbar(png);
  // Only the set of values matters here; their places are checked with our own reader below.
  zbar.sort();
  QStringList expected = values;
  expected.sort();
  EXPECT_EQ(zbar, expected);

  const auto ours = platform::barcode::ReadBarcodesFromFile(png, kCode128Mask);
  ASSERT_EQ(ours.size(), 3u);
  // Tops in 1/96 inch, 72 apart, each code 48 high. At 300 dpi, 504 is pixel 1575, and 1575 * 96 /
  // 300 gives 504 again; the tolerance of 2 units is about 6 pixels.
  const int tops[] = {504, 576, 648};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ours[i].value, values[int(i)]);
    EXPECT_NEAR(ours[i].rect.top() * 96.0 / kDpi, tops[i], 2.0) << i;
    EXPECT_NEAR(ours[i].rect.bottom() * 96.0 / kDpi, tops[i] + 48, 2.0) << i;
  }
}

}  // namespace
