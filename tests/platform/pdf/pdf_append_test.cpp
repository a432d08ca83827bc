/*
 * Appends PDFs to one another and judges the outcome with outside PDF tools and byte comparisons.
 * Labelled gives each page a known word, so reading the words back page by page shows both that
 * the pages arrived and in which order. Where an append has to fail, the target's bytes are read
 * beforehand and compared after the throw. Each test works in a TempFolder of its own, so a count
 * of the files in it reveals leftovers.
 */
#include "platform/pdf/pdf_append.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/qm_error.h"
#include "platform/pdf/pdf_builder.h"
#include "tests/platform/pdf/pdf_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// A PDF of white pages, each with one invisible word naming it.
QString Labelled(const TempFolder& dir, const QString& name, const QStringList& labels) {
  platform::pdf::PdfBuilder pdf;
  for (const QString& label : labels) {
    pdf.AddImagePage(QSizeF(100, 100), BarPage(100, 100, 72));
    // Text is placed by zero-based page index, so the page just added is pageCount() - 1.
    pdf.AddInvisibleText(pdf.pageCount() - 1, QRectF(10, 10, 80, 80), 2, label);
  }
  pdf.Write(dir.file(name));
  return dir.file(name);
}

TEST(AppendPdfPages, PagesOfBothDocumentsFollowInOrder) {
  TempFolder dir;
  const QString dest = Labelled(dir, "dest.pdf", {"alpha", "beta"});
  const QString source = Labelled(dir, "source.pdf", {"gamma", "delta", "epsilon"});
  platform::pdf::AppendPdfPages(dest, source);
  EXPECT_TRUE(QpdfCheckPasses(dest));
  EXPECT_EQ(PdfInfo(dest, "Pages"), "5");
  const QStringList expected{"alpha", "beta", "gamma", "delta", "epsilon"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PdfPageText(dest, i + 1), expected[i]);
  // Each page holds one bar image, so 2 + 3 pages must still list five.
  EXPECT_EQ(PdfImages(dest).size(), 5u);
  EXPECT_EQ(PdfInfo(source, "Pages"), "3");
}

TEST(AppendPdfPages, FailureLeavesTheTargetAsItWas) {
  TempFolder dir;
  const QString dest = Labelled(dir, "dest.pdf", {"alpha"});
  const QByteArray before = ReadAll(dest);
  const QString notPdf = dir.Write("note.pdf", "just text");
  // The first third of a real PDF begins like one but lacks the trailer at its end, so the failure
  // comes later in reading than with plain text.
  const QString cut = dir.Write("cut.pdf", before.left(before.size() / 3));
  for (const QString& source : {notPdf, cut, dir.file("missing.pdf")}) {
    EXPECT_THROW(platform::pdf::AppendPdfPages(dest, source), common::QmError) << source.toStdString();
    EXPECT_EQ(ReadAll(dest), before);
  }
  try {
    // The roles are swapped here: the source is sound and the target is not, and the error has to
    // name the target.
    platform::pdf::AppendPdfPages(notPdf, dest);
    ADD_FAILURE() << "appending to a text file succeeded";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kInvalidFileFormat);
    EXPECT_TRUE(e.description().contains("note.pdf")) << e.description().toStdString();
  }
  EXPECT_EQ(ReadAll(notPdf), QByteArray("just text"));
  // The three are dest.pdf, note.pdf and cut.pdf, as missing.pdf was never made. A temporary left
  // behind, hidden or not, would make four.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Several PDF files go into a document in one write: all of them after its
// own pages, or, where there is none, they make it; one that cannot be read
// leaves the document as it was, or not there.
TEST(AppendPdfPages, SeveralFilesGoInWholeOrNotAtAll) {
  TempFolder dir;
  const QString first = Labelled(dir, "first.pdf", {"gamma"});
  const QString second = Labelled(dir, "second.pdf", {"delta", "epsilon"});
  const QString made = dir.file("made.pdf");
  platform::pdf::AppendPdfPages(made, QStringList{first, second});
  EXPECT_TRUE(QpdfCheckPasses(made));
  const QStringList madeOf{"gamma", "delta", "epsilon"};
  ASSERT_EQ(PdfInfo(made, "Pages"), "3");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PdfPageText(made, i + 1), madeOf[i]);

  const QString dest = Labelled(dir, "dest.pdf", {"alpha"});
  // The list is given in the reverse of the order in which the files were made, so only the list's
  // own order yields delta, epsilon, gamma.
  platform::pdf::AppendPdfPages(dest, QStringList{second, first});
  const QStringList expected{"alpha", "delta", "epsilon", "gamma"};
  ASSERT_EQ(PdfInfo(dest, "Pages"), "4");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(PdfPageText(dest, i + 1), expected[i]);

  const QByteArray before = ReadAll(dest);
  const QString notPdf = dir.Write("note.pdf", "just text");
  // The readable file stands first, so appending file by file straight into the target would leave
  // gamma in it before the throw.
  EXPECT_THROW(platform::pdf::AppendPdfPages(dest, QStringList{first, notPdf}), common::QmError);
  EXPECT_EQ(ReadAll(dest), before);
  EXPECT_THROW(platform::pdf::AppendPdfPages(dir.file("none.pdf"), QStringList{first, notPdf}), common::QmError);
  EXPECT_FALSE(QFile::exists(dir.file("none.pdf")));
  // No temporary is left beside them.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

}  // namespace
