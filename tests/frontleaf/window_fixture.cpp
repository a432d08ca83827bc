/*
 * Reads a printed PDF back with external tools, so that tests can check what is really on its
 * pages. The page count from pdfinfo drives the other two functions, which go through the pages
 * from 1 and collect text or bar codes.
 */
#include "tests/frontleaf/window_fixture.h"

#include <QFile>
#include <QRegularExpression>

#include "platform/barcode/barcode_reader.h"
#include "tests/support/imaging_tools.h"

namespace frontleaf_test {

namespace {
constexpr quint32 kCode128Mask = 2048;
}

// Gives -1 if pdfinfo prints no page count; the loops below then run zero times and return an
// empty list.
int PdfPages(const QString& pdf) {
  const QString info = testing_support::Tool("pdfinfo", {pdf});
  const auto match = QRegularExpression("Pages:\\s+(\\d+)").match(info);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList PdfPageTexts(const QString& pdf) {
  QStringList pages;
  const int count = PdfPages(pdf);
  for (int k = 1; k <= count; ++k) {
    pages << testing_support::Tool("pdftotext",
                                   {"-layout", "-f", QString::number(k), "-l", QString::number(k), pdf, "-"});
  }
  return pages;
}

std::vector<PageReadBack> ReadBackPages(const QString& pdf, const QString& folder) {
  std::vector<PageReadBack> pages;
  const int count = PdfPages(pdf);
  for (int k = 1; k <= count; ++k) {
    const QString stem = folder + "/page" + QString::number(k);
    // With -singlefile the image is named exactly stem.png, without an added page number.
    testing_support::Tool("pdftoppm", {"-r", "300", "-gray", "-png", "-singlefile", "-f", QString::number(k), "-l",
                                       QString::number(k), pdf, stem});
    PageReadBack page;
    // All symbologies are switched off before Code 128 is enabled, so the order of these options
    // matters.
    const auto zbar =
        testing_support::RunTool("zbarimg", {"-q", "--raw", "-Sdisable", "-Scode128.enable", stem + ".png"});
    page.zbar = zbar.out.split('\n', Qt::SkipEmptyParts);
    for (const auto& code : platform::barcode::ReadBarcodesFromFile(stem + ".png", kCode128Mask)) {
      page.reader << code.value;
    }
    pages.push_back(page);
  }
  return pages;
}

}  // namespace frontleaf_test
