// The input a batch was taken from, as it came, whatever ends the batch:
// a PDF that intake turned into page images waits in the user's intake
// record until release; a batch that ends before release (the OCR cannot
// start, nobody is there to index it) keeps it byte for byte beside its
// page images, named; a released batch deletes it. And a run that finishes
// the release an earlier run left unfinished says so in one line and asks
// nothing. Each case is the program as the user runs it ("quillmark job
// /q"), from a program folder of the test's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "common/file_tools.h"
#include "common/text_file.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/intake/copy_images.h"
#include "quillmark/engine/intake/intake_record.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Fault;

namespace {

// Three pages of text with a title, an author and an outline, written out by
// qpdf (which adds the cross-reference table the sketch leaves out).
QString MakeStatementPdf(const QString& path) {
  QByteArray pdf =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R/Outlines 9 0 R/PageMode/UseOutlines>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R 5 0 R 7 0 R]/Count 3>>endobj\n";
  for (int i = 0; i < 3; ++i) {
    const QByteArray content = "BT /F1 12 Tf 10 100 Td (Statement page " + QByteArray::number(i + 1) + ") Tj ET";
    pdf += QByteArray::number(3 + 2 * i) + " 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Contents " +
           QByteArray::number(4 + 2 * i) +
           " 0 R/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>>>endobj\n";
    pdf += QByteArray::number(4 + 2 * i) + " 0 obj<</Length " + QByteArray::number(content.size()) + ">>stream\n" +
           content + "\nendstream endobj\n";
  }
  pdf +=
      "9 0 obj<</Type/Outlines/First 10 0 R/Last 10 0 R/Count 1>>endobj\n"
      "10 0 obj<</Title(Totals)/Parent 9 0 R/Dest[7 0 R/Fit]>>endobj\n"
      "11 0 obj<</Title(Quarterly statement)/Author(Ann Archer)>>endobj\n"
      "trailer<</Root 1 0 R/Info 11 0 R>>\n%%EOF\n";
  const QString sketch = path + ".sketch";
  common::WriteFileBytesAtomic(sketch, pdf);
  testing_support::RunTool("qpdf", {sketch, path});  // exit 3: warnings about the missing table
  QFile::remove(sketch);
  return path;
}

class KeptInput : public release_testing::ReleaseTest {
 protected:
  KeptInput() {
    qm.batch.JobIdle = true;
    QDir(Dir("temp")).removeRecursively();
    QDir().mkpath(Dir("bin"));
    const QString program = Dir("bin/quillmark");
    if (::link(QM_QUILLMARK_PROGRAM, QFile::encodeName(program).constData()) != 0) {
      EXPECT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, program));
    }
    original = common::ReadFileBytes(MakeStatementPdf(Dir("statement.pdf")));
    // The PDF as it came has its text, title, author and outline.
    const QString info = testing_support::Tool("pdfinfo", {Dir("statement.pdf")});
    EXPECT_TRUE(info.contains("Quarterly statement") && info.contains("Ann Archer")) << info.toStdString();
    EXPECT_TRUE(testing_support::Tool("pdftotext", {Dir("statement.pdf"), "-"}).contains("Statement page 3"));
    qm.job.PreIndexBatch = true;
    qm.job.OutputMultiPage = true;
    qm.job.SplitMultiPageInput = true;  // the PDF becomes page images
    SetField(0, "Fixed", "Doc");
    SetAttribute(0, Field::FieldInFilename, "1");
  }

  void UseAbortedBatchFolder(const QString& setting) {
    common::WriteFileBytesAtomic(Dir("bin/Quillmark.ini"), ("ABORTED_BATCH_FOLDER: " + setting + "\r\n").toUtf8());
  }

  release_testing::ProgramEnd Run(const QString& job) const {
    return release_testing::RunAutomatic(Dir("bin/quillmark"), job);
  }

  // Every file under the test's folder (the user's state folder included)
  // that holds the input PDF's bytes, the source made above aside.
  QStringList CopiesOfTheInput() const {
    QStringList copies;
    for (const QString& base : {Dir(""), common::JobStateFolder(QStringLiteral("Quillmark"), qm.job.TempFolder)}) {
      for (QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = QDir::cleanPath(it.next());
        if (path == QDir::cleanPath(Dir("statement.pdf")) || copies.contains(path)) continue;
        if (QFileInfo(path).size() == original.size() && common::ReadFileBytes(path) == original) copies << path;
      }
    }
    return copies;
  }

  static int TiffPagesUnder(const QString& folder) {
    int pages = 0;
    for (QDirIterator it(folder, {"*.tif", "*.TIF"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      pages += TiffPages(it.next());
    return pages;
  }

  QByteArray original;
};

// -------------------------------------------------- an early end keeps it

struct EarlyEnd {
  const char* name;
  bool deleteSetting;   // ABORTED_BATCH_FOLDER "DELETE", else a folder
  bool ocrCannotStart;  // else: nobody is there to index the batch
};

class EarlyEndKeepsTheInput : public KeptInput, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(EarlyEndKeepsTheInput, ThePdfByteForByteBesideItsPageImagesAndNamed) {
  const EarlyEnd& c = GetParam();
  ASSERT_TRUE(QFile::copy(Dir("statement.pdf"), Dir("in/statement.pdf")));
  UseAbortedBatchFolder(c.deleteSetting ? QStringLiteral("DELETE") : Dir("aborted"));
  if (c.ocrCannotStart) {
    qm.job.OcrEnabled = true;
    SetField(1, "OCR");
    SetAttribute(1, Field::ZoneWidth, "100");
    SetAttribute(1, Field::ZoneHeight, "50");
    // The recognition has nowhere to write its result.
    QDir().mkpath(Dir("temp/OCRTEMP.txt"));
  } else {
    qm.job.PreIndexBatch = false;
  }

  const release_testing::ProgramEnd end = Run(SaveJob());

  EXPECT_NE(end.status, 0);
  EXPECT_EQ(TiffPagesUnder(Dir("out")), 0);
  // One copy of the input as it came, in the folder of the batch's kept pages.
  const QStringList copies = CopiesOfTheInput();
  ASSERT_EQ(copies.size(), 1) << end.errors.toStdString();
  const QString kept = copies.first();
  const QString folder = QFileInfo(kept).path();
  EXPECT_EQ(QFileInfo(kept).fileName(), "statement.pdf");
  EXPECT_TRUE(folder.startsWith(c.deleteSetting ? Dir("in/Kept/") : Dir("aborted/"))) << kept.toStdString();
  EXPECT_EQ(TiffPagesUnder(folder), 3) << end.errors.toStdString();
  EXPECT_FALSE(QFile::exists(Dir("in/statement.pdf")));
  // Read back by poppler: its text, title, author and outline are there.
  const QString info = testing_support::Tool("pdfinfo", {kept});
  EXPECT_TRUE(info.contains("Quarterly statement") && info.contains("Ann Archer")) << info.toStdString();
  EXPECT_TRUE(testing_support::Tool("pdftotext", {kept, "-"}).contains("Statement page 2"));
  // The message names it and says its pages are there as images too.
  EXPECT_TRUE(end.errors.contains(QRegularExpression(
      QRegularExpression::escape(kept) + "[^\n]*its pages are there as page images too[^\n]*one or the other")))
      << end.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(RecordsOf({}, "intake")));
}

INSTANTIATE_TEST_SUITE_P(Ends, EarlyEndKeepsTheInput,
                         ::testing::Values(EarlyEnd{"OcrCannotStartUnderAFolder", false, true},
                                           EarlyEnd{"OcrCannotStartUnderDelete", true, true},
                                           EarlyEnd{"NobodyToIndexUnderAFolder", false, false},
                                           EarlyEnd{"NobodyToIndexUnderDelete", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The operator ends the batch (Job > Exit, End Job: "Clear Batch" answered
// Yes). Under a folder the pages go there and the PDF beside them; under
// "DELETE" the pages are deleted as asked, and the PDF, the user's
// original, is kept in the input folder's Kept/<batch>, named.
TEST_F(KeptInput, TheOperatorsAbortKeepsThePdfAndSaysWhereItsPagesAre) {
  for (const bool deleteSetting : {false, true}) {
    SCOPED_TRACE(deleteSetting ? "DELETE" : "a folder");
    for (const char* folder : {"temp", "in", "aborted"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("in"));
    ASSERT_TRUE(QFile::copy(Dir("statement.pdf"), Dir("in/statement.pdf")));
    qm.program.AbortedBatchFolder = deleteSetting ? QStringLiteral("DELETE") : Dir("aborted");
    qm.batch.JobIdle = true;
    ASSERT_EQ(CopyImages(qm, Dir("in"), Dir("temp")), 0);
    ASSERT_EQ(TiffPagesUnder(Dir("temp")), 3);
    // Until release the PDF waits in the user's intake record.
    ASSERT_EQ(CopiesOfTheInput(), QStringList{IntakeAsideFolder(qm) + "/statement.pdf"});
    qm.batch.JobIdle = false;
    qm.batch.CurrentBatchId = "B7";
    qm.batch.AutomaticProcessing = false;
    qm.form.BatchEndConfirmed = false;
    prompter.Clear();
    qm.RunLosses.clear();
    prompter.QueueAnswer(common::MsgResult::Yes);

    EXPECT_TRUE(EndJob(qm, false));

    const QString folder = deleteSetting ? Dir("in/Kept/B7") : Dir("aborted/B7");
    EXPECT_EQ(CopiesOfTheInput(), QStringList{folder + "/statement.pdf"}) << Texts().join('\n').toStdString();
    EXPECT_EQ(TiffPagesUnder(Dir("in")) + TiffPagesUnder(Dir("aborted")), deleteSetting ? 0 : 3);
    EXPECT_TRUE(FilesIn(Dir("temp")).isEmpty());
    const QString said = Texts().join('\n');
    EXPECT_TRUE(said.contains(folder + "/statement.pdf is the input file statement.pdf")) << said.toStdString();
    EXPECT_EQ(said.contains("its pages are there as page images too"), !deleteSetting) << said.toStdString();
    EXPECT_EQ(said.contains("the page images made from it were deleted"), deleteSetting) << said.toStdString();
    EXPECT_TRUE(qm.RunLosses.join('\n').contains(folder + "/statement.pdf"));
    EXPECT_FALSE(QFileInfo::exists(IntakeRecordFolder(qm)));
  }
}

// ---------------------------------------------------- release deletes it

TEST_F(KeptInput, AReleasedBatchDeletesItsPdfInput) {
  ASSERT_TRUE(QFile::copy(Dir("statement.pdf"), Dir("in/statement.pdf")));
  UseAbortedBatchFolder(Dir("aborted"));
  qm.job.OutputMultiPage = false;

  const release_testing::ProgramEnd end = Run(SaveJob());

  // (The page texts the PDF gave are not released with the pages: kept and
  // named, a matter of their own; the PDF is not among them.)
  EXPECT_EQ(TiffPagesUnder(Dir("out")), 3) << end.errors.toStdString();
  EXPECT_EQ(CopiesOfTheInput(), QStringList{});
  EXPECT_FALSE(end.errors.contains("statement.pdf")) << end.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(RecordsOf({}, "intake")));
}

// ------------------------------------------ a finished resume asks nothing

// The first run is killed right after it moved the first page into the
// output folder; the second finishes that release. The job has an
// Autonumber field, so a batch it canceled would ask to reload the job.
TEST_F(KeptInput, AResumeThatFinishesTheBatchAsksNothingAndSaysSoInOneLine) {
  testing_support::TempFolder pages;
  const QStringList input = samples::MakeBatchInput(pages.file("pages"), 2, 2);
  const auto fill = [&] {
    for (const char* folder : {"in", "out", "temp", "log"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("in"));
    for (const QString& page : input) ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
  };
  UseAbortedBatchFolder(Dir("aborted"));
  SaveCoverSheetJob();
  SetField(1, "Autonumber", "1000");
  QString job = Dir("job.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, job));
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}};
  const QString match = "^rename ACC-[0-9]+\\.TIF$";  // a new document linked into the output folder
  fill();
  const QStringList points = testing_support::FaultPoints(Dir("bin/quillmark"), {job, "/q"}, match, environment);
  ASSERT_EQ(points.size(), 2) << points.join("\n").toStdString();
  fill();
  const testing_support::FaultRun first =
      testing_support::RunWithFault(Dir("bin/quillmark"), {job, "/q"}, match, 2, Fault::Kill, environment);
  ASSERT_TRUE(first.killed) << first.err.toStdString();
  ASSERT_TRUE(QFileInfo(RecordsOf({}, "release")).isDir());

  const release_testing::ProgramEnd second = Run(job);

  EXPECT_EQ(second.status, 0) << second.errors.toStdString();
  EXPECT_EQ(TiffPagesUnder(Dir("out")), 4) << second.errors.toStdString();
  EXPECT_FALSE(second.errors.contains("Autonumber")) << second.errors.toStdString();
  const QRegularExpression finished("^quillmark: Finished the batch (\\S+) that an earlier run left unfinished\\.$",
                                    QRegularExpression::MultilineOption);
  EXPECT_EQ(second.errors.count(finished), 1) << second.errors.toStdString();
  EXPECT_FALSE(second.errors.contains("did not finish")) << second.errors.toStdString();
  EXPECT_FALSE(QFileInfo::exists(RecordsOf({}, "release")));
}

// The same kill, and before the second run a folder takes the name of the
// document the first did not link: the resume cannot finish the batch, and
// says so instead of saying it finished it.
TEST_F(KeptInput, AResumeThatCannotFinishTheBatchSaysSo) {
  testing_support::TempFolder pages;
  const QStringList input = samples::MakeBatchInput(pages.file("pages"), 2, 2);
  const auto fill = [&] {
    for (const char* folder : {"in", "out", "temp", "log"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("in"));
    for (const QString& page : input) ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
  };
  UseAbortedBatchFolder(Dir("aborted"));
  SaveCoverSheetJob();
  SetField(1, "Autonumber", "1000");
  QString job = Dir("job.qmc");
  ASSERT_TRUE(SaveJobConfig(qm, job));
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}};
  const QString match = "^rename ACC-[0-9]+\\.TIF$";
  fill();
  const QStringList points = testing_support::FaultPoints(Dir("bin/quillmark"), {job, "/q"}, match, environment);
  ASSERT_EQ(points.size(), 2) << points.join("\n").toStdString();
  fill();
  const testing_support::FaultRun first =
      testing_support::RunWithFault(Dir("bin/quillmark"), {job, "/q"}, match, 2, Fault::Kill, environment);
  ASSERT_TRUE(first.killed) << first.err.toStdString();
  const QString unlinked = points[1].section(' ', 1);
  ASSERT_FALSE(QFileInfo::exists(Dir("out/" + unlinked)));
  ASSERT_TRUE(QDir().mkpath(Dir("out/" + unlinked)));

  const release_testing::ProgramEnd second = Run(job);

  EXPECT_NE(second.status, 0) << second.errors.toStdString();
  EXPECT_FALSE(second.errors.contains("Finished the batch")) << second.errors.toStdString();
  EXPECT_TRUE(second.errors.contains(QRegularExpression(
      "^quillmark: Did not finish the batch \\S+ that an earlier run left unfinished: ",
      QRegularExpression::MultilineOption)))
      << second.errors.toStdString();
}

}  // namespace
