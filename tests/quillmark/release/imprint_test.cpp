/*
 * Checks the text stamped on released pages and the cross that marks a page for deletion. Two
 * tests run a batch through Finalize with imprint settings held in qm.job, then judge the TIFF by
 * OCR or by counting black pixels in chosen areas. Another asks ImprintTextFor for the text alone,
 * without images, and the last marks an open PageDocument and looks at its stamps and the file on
 * disk.
 */
#include "quillmark/release/imprint.h"

#include <gtest/gtest.h>

#include "common/text_file.h"
#include "platform/imaging/page_document.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using release_testing::ReleaseTest;

namespace {

class Imprint : public ReleaseTest {
 protected:
  Imprint() {
    UseNameFields();
    qm.job.ImprintEnabled = true;
    qm.job.ImprintFontSize = 14;
    qm.job.ImprintX = 20;
    // Puts the stamp below row 100, inside the area the first test counts on the old page, so a
    // stamp landing there would change the count.
    qm.job.ImprintY = 150;
  }
  // What tesseract reads on one page (1-based) of a TIFF.
  QString ReadPage(const QString& tif, int page) {
    const QString png = Dir(QString("page%1.png").arg(page));
    testing_support::Tool("convert", {QString("%1[%2]").arg(tif).arg(page - 1), png});
    // simplified() turns line breaks and runs of spaces into single spaces, so a plain text search
    // works on the result.
    return testing_support::Tool("tesseract", {png, "-", "--psm", "6"}).simplified();
  }
};

TEST_F(Imprint, TextAndPageNumberAreBurntIntoThePagesThisBatchAdded) {
  qm.job.ImprintText = "PAID";
  qm.job.ImprintPageNumbers = true;
  qm.job.ImprintPageNumberLength = 4;
  release_testing::MakePages(Out("Smith.TIF"));  // from an earlier batch
  const long long before = testing_support::MagickBlackPixels(Out("Smith.TIF"), 0, 0, 100, 400, 200);
  AddPage("p1.TIF", {"Smith", ""}, 2);
  Finalize(qm);
  ASSERT_EQ(TiffPages(Out("Smith.TIF")), 3);
  // The old page must hold the same ink as before Finalize, while the added pages are numbered 2
  // and 3 by their place in the whole file, not in the batch.
  EXPECT_EQ(testing_support::MagickBlackPixels(Out("Smith.TIF"), 0, 0, 100, 400, 200), before);
  EXPECT_TRUE(ReadPage(Out("Smith.TIF"), 2).contains("PAID - 0002")) << ReadPage(Out("Smith.TIF"), 2).toStdString();
  EXPECT_TRUE(ReadPage(Out("Smith.TIF"), 3).contains("PAID - 0003"));
  EXPECT_EQ(testing_support::TiffInfoField(Out("Smith.TIF"), "Compression Scheme").value(2), "CCITT Group 4");
}

TEST_F(Imprint, PositionFromTheBottomRight) {
  qm.job.ImprintText = "X";
  qm.job.ImprintFromBottomRight = true;
  // Counted back from the far edges: 400 - 200 = 200 across and 300 - 100 = 200 down.
  qm.job.ImprintX = 200;
  qm.job.ImprintY = 100;
  AddPage("p1.TIF", {"Smith", ""});
  Finalize(qm);
  // The stamp's top-left corner is at (200, 200) of the 400 x 300 page.
  EXPECT_EQ(testing_support::MagickBlackPixels(Out("Smith.TIF"), 0, 0, 60, 400, 140), 0);
  EXPECT_GT(testing_support::MagickBlackPixels(Out("Smith.TIF"), 0, 200, 200, 200, 100), 0);
  EXPECT_EQ(testing_support::MagickBlackPixels(Out("Smith.TIF"), 0, 0, 200, 199, 100), 0);
}

struct TextCase {
  const char* description;
  std::function<void(JobSettings&)> setUp;
  QString text;
  QString expected;
};

class ImprintText : public ReleaseTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ImprintText, PartsJoinInOrder) {
  const TextCase& c = GetParam();
  qm.job.ImprintSeparator = " - ";
  c.setUp(qm.job);
  // Splitting the joined values at commas would give three parts; the list beside them keeps
  // "Smith, J" whole as field 0.
  ExportDoc doc{"/out/sub/doc.tif", 1, "Smith, J,2026", false, {"Smith, J", "2026"}};
  EXPECT_EQ(ImprintTextFor(qm, doc, c.text), c.expected) << c.description;
}

// An empty text leaves no separator in front of the next part. Position 5 of two fields falls back
// to index 1, "2026".
INSTANTIATE_TEST_SUITE_P(Cases, ImprintText,
                         ::testing::Values(TextCase{"line break and date", [](JobSettings& j) { j.ImprintDate = true; },
                                                    "Paid\\nChecked", "Paid\n\rChecked - 2026-03-07"},
                                           TextCase{"file name keeps a lower-case extension",
                                                    [](JobSettings& j) { j.ImprintFileName = true; }, "", "doc.tif"},
                                           TextCase{"the field by position, a comma inside it kept",
                                                    [](JobSettings& j) { j.ImprintField = 0; }, "", "Smith, J"},
                                           TextCase{"a position past the last field takes the last",
                                                    [](JobSettings& j) { j.ImprintField = 5; }, "A", "A - 2026"}));

TEST(ImprintDelete, RedCrossIsAMarkOnlyAndNeverSaved) {
  testing_support::TempFolder folder;
  const QString page = release_testing::MakePages(folder.file("p.TIF"));
  const QByteArray before = common::ReadFileBytes(page);
  platform::imaging::PageDocument document;
  document.Open(page);
  ImprintDelete(document);
  // A second call must not stack another cross: exactly one stamp is expected below.
  ImprintDelete(document);
  ASSERT_TRUE(document.hasGroup("DELETE"));
  const auto stamps = document.stamps("DELETE");
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(stamps[0].text, "X");
  EXPECT_EQ(stamps[0].topLeft, QPoint(100, 75));
  EXPECT_EQ(stamps[0].style.colour, QColor(Qt::red));
  EXPECT_EQ(stamps[0].style.pointSize, 300);
  EXPECT_EQ(common::ReadFileBytes(page), before);
}

}  // namespace
