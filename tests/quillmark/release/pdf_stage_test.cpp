/*
 * Tests the step that turns released TIFF documents into PDFs, both through a whole Finalize and
 * by calling ConvertFolderToPDF directly. The direct tests enter each document with AddExportPages
 * and put a TIFF, or bytes that are none, in the output folder under the same path before the
 * call. Results are read back from disk with PDF tools, and from the boxes shown, the index log
 * and qm.RunLosses. The last test leaves the stage's fixture aside and releases batch files that
 * are PDFs already.
 */
#include "quillmark/release/pdf_stage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <utility>
#include <vector>

#include "common/text_file.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/release/export_tally.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using release_testing::ReleaseTest;

namespace {

class PdfStage : public ReleaseTest {
 protected:
  PdfStage() {
    UseNameFields();
    // The job asks for PDF while the override makes the release write TIFF, so the stage has TIFFs
    // to convert.
    qm.job.OutputFileType = "PDF";
    qm.overrides.OutputFileType = "TIF";
    qm.overrides.OutputIsPdf = true;
  }
};

TEST_F(PdfStage, TiffDocumentBecomesASearchablePdfWithItsValues) {
  AddPage("p1.TIF", {"Smith", "42"}, 1, "hello release");
  AddPage("p2.TIF", {"Smith", "42"});
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"Smith.PDF", "Smith.txt"})) << Texts().join('\n').toStdString();
  EXPECT_EQ(PdfPages(Out("Smith.PDF")), 2);
  EXPECT_TRUE(testing_support::Tool("pdfinfo", {Out("Smith.PDF")}).contains("Smith,42"));
  EXPECT_TRUE(testing_support::Tool("pdftotext", {"-f", "1", "-l", "1", Out("Smith.PDF"), "-"}).contains("hello"));
  // The index line already names the PDF and its 2 pages, although the pages were released as TIFF
  // first.
  EXPECT_EQ(IndexLog(), QStringList{QString(R"("Smith","42","/Smith.PDF","2","%1")").arg(GetBatchName(qm, kBatchId))});
  // After the release the override no longer hides the job's own type.
  EXPECT_EQ(qm.OutputFileType(), "PDF");
}

TEST_F(PdfStage, ExistingPdfGetsTheNewPagesWithMultiPageOutput) {
  AddPage("p1.TIF", {"Smith", ""});
  Finalize(qm);
  ASSERT_EQ(PdfPages(Out("Smith.PDF")), 1);
  // A second release on the same qm needs the state the first one left behind put back: not idle,
  // TIFF as the working type, empty batch lists and a temporary folder.
  ReleaseTest::qm.batch.JobIdle = false;
  qm.overrides.OutputFileType = "TIF";
  qm.batch.BatchFiles = BatchFileList{};
  qm.batch.IndexValues = IndexValueList{};
  QDir().mkpath(Dir("temp"));
  AddPage("p2.TIF", {"Smith", ""}, 2);
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList{"Smith.PDF"});
  // 1 page from the first release and 2 from the second.
  EXPECT_EQ(PdfPages(Out("Smith.PDF")), 3);
}

TEST_F(PdfStage, UnreadableTiffIsKeptAndCancelStopsTheStage) {
  AddExportPages(qm, Out("Bad.TIF"), "Bad", 1, false);
  AddExportPages(qm, Out("Later.TIF"), "Later", 1, false);
  common::WriteFileBytesAtomic(Out("Bad.TIF"), "no TIFF");
  release_testing::MakePages(Out("Later.TIF"));
  // Queued before the call, as the box for Bad.TIF takes it; the stage then returns true and never
  // reaches Later.TIF.
  prompter.QueueAnswer(common::MsgResult::Cancel);
  EXPECT_TRUE(ConvertFolderToPDF(qm));
  EXPECT_EQ(Titles(), QStringList{"Error converting to PDF"});
  EXPECT_EQ(Texts(), QStringList{"Failed to convert to PDF: " + Out("Bad.TIF")});
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList({"Bad.TIF", "Later.TIF"}));
  // An automatic run learns of both: the document that failed and the ones
  // the Cancel left as TIFF.
  ASSERT_EQ(qm.RunLosses.size(), 2);
  EXPECT_TRUE(qm.RunLosses[0].contains(Out("Bad.TIF"))) << qm.RunLosses[0].toStdString();
  EXPECT_TRUE(qm.RunLosses[1].contains("cancelled")) << qm.RunLosses[1].toStdString();
}

TEST_F(PdfStage, AutomaticRunGoesOnPastAFailedDocumentAndCountsItAsALoss) {
  qm.batch.AutomaticProcessing = true;
  AddExportPages(qm, Out("Bad.TIF"), "Bad", 1, false);
  AddExportPages(qm, Out("Later.TIF"), "Later", 1, false);
  common::WriteFileBytesAtomic(Out("Bad.TIF"), "no TIFF");
  release_testing::MakePages(Out("Later.TIF"));
  // False means not cancelled: a failed document alone does not make the result true.
  EXPECT_FALSE(ConvertFolderToPDF(qm));
  EXPECT_EQ(PdfPages(Out("Later.PDF")), 1);
  ASSERT_EQ(qm.RunLosses.size(), 1);
  EXPECT_EQ(qm.RunLosses[0], Out("Bad.TIF") + " was not converted to PDF; it stays a TIFF file");
}

TEST_F(PdfStage, WithoutMultiPageOutputAnExistingPdfIsNotTouched) {
  qm.job.OutputMultiPage = false;
  qm.program.NumberFirstFile = false;
  release_testing::MakePages(Out("Old.TIF"), 2);
  AddExportPages(qm, Out("Old.TIF"), "Old", 2, false);
  ASSERT_FALSE(ConvertFolderToPDF(qm));
  ASSERT_EQ(PdfPages(Out("Old.PDF")), 2);
  // The same TIFF name comes back with 1 page, so the page counts tell the old PDF (2) from the
  // new one (1).
  release_testing::MakePages(Out("Old.TIF"), 1);
  EXPECT_FALSE(ConvertFolderToPDF(qm));
  EXPECT_EQ(PdfPages(Out("Old.PDF")), 2);
  // With NumberFirstFile off the first file has no number, and the second gets 0002.
  EXPECT_EQ(PdfPages(Out("Old - 0002.PDF")), 1);
  EXPECT_FALSE(QFileInfo::exists(Out("Old.TIF")));
}

}  // namespace

namespace {

TEST_F(ReleaseTest, PdfSourcesAreCountedByTheirOwnPages) {
  UseNameFields();
  for (const auto& [name, pages] : std::vector<std::pair<QString, int>>{{"a.PDF", 2}, {"b.PDF", 3}}) {
    const QString tif = release_testing::MakePages(Dir(name + ".tif"), pages);
    testing_support::Tool("img2pdf", {tif, "-o", Dir("temp/" + name)});
    AddPage(name, {"Smith", ""});
  }
  Finalize(qm);
  EXPECT_EQ(AllFilesUnder(Dir("out")), QStringList{"Smith.PDF"}) << Texts().join('\n').toStdString();
  // 2 pages of a.PDF and 3 of b.PDF: the index line must say 5 too, not 2 for the two batch files.
  EXPECT_EQ(PdfPages(Out("Smith.PDF")), 5);
  EXPECT_EQ(IndexLog(), QStringList{QString(R"("Smith","","/Smith.PDF","5","%1")").arg(GetBatchName(qm, kBatchId))});
}

}  // namespace
