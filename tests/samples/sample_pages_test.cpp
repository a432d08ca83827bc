// The generated input pages: black-and-white G4 pages at the stated
// resolution, whose cover symbols read back as the document's values.
#include "samples/generator/sample_pages.h"

#include <gtest/gtest.h>

#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

TEST(SamplePages, OneCoverAndTheTypedPagesOfEveryDocumentInBatchOrder) {
  testing_support::TempFolder dir;
  const QStringList pages = samples::MakeSampleInput(dir.file("in"));
  int expected = 0;
  for (const auto& document : samples::SampleDocuments()) expected += 1 + int(document.pages.size());
  ASSERT_EQ(pages.size(), expected);
  QStringList sorted = pages;
  sorted.sort();
  EXPECT_EQ(sorted, pages);

  const QString info = testing_support::Tool("tiffinfo", {pages[0]});
  EXPECT_TRUE(info.contains("CCITT Group 4")) << info.toStdString();
  EXPECT_TRUE(info.contains("Bits/Sample: 1")) << info.toStdString();
  EXPECT_TRUE(info.contains("Image Width: 1700 Image Length: 2200")) << info.toStdString();
  EXPECT_TRUE(info.contains("Resolution: 200, 200")) << info.toStdString();
}

TEST(SamplePages, CoverSymbolsReadBackWithAnOutsideReader) {
  testing_support::TempFolder dir;
  const QStringList pages = samples::MakeSampleInput(dir.file("in"));
  int page = 0;
  for (const auto& document : samples::SampleDocuments()) {
    // zbarimg reads the TIFF through ImageMagick; a PNG copy keeps it simple.
    const QString png = dir.file(QString("cover%1.png").arg(page));
    testing_support::Tool("convert", {pages[page], png});
    const QStringList read = testing_support::Tool("zbarimg", {"-q", png}).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(read.size(), 2) << read.join(' ').toStdString();
    EXPECT_TRUE(read.contains("CODE-128:" + document.account)) << read.join(' ').toStdString();
    EXPECT_TRUE(read.contains("CODE-128:" + document.type)) << read.join(' ').toStdString();
    // The typed pages carry no symbol.
    const QString text = dir.file(QString("text%1.png").arg(page));
    testing_support::Tool("convert", {pages[page + 1], text});
    EXPECT_EQ(testing_support::RunTool("zbarimg", {"-q", text}).out, "");
    page += 1 + int(document.pages.size());
  }
}

}  // namespace
