// The page save before a file's values are saved, read back by libtiff's and
// ImageMagick's tools.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimer>

#include "common/event_pump.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_document.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/state/job_folder_hold.h"
#include "quillmark/release/finalize.h"
#include "tests/quillmark/mainwindow/viewer_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using mainwindow_testing::ViewerTest;
using testing_support::Tool;

namespace {

class PageSave : public ViewerTest {
 protected:
  void Show(const QString& path) {
    qm.form.DisplayImages = true;
    w->SetCurrentFile(qm.Held(path));
    ASSERT_TRUE(view().imageDisplayed());
  }
};

TEST_F(PageSave, DropsTheDeletionMarkAndBurnsInTheOthers) {
  const QString page = MakePage("batch/marks.tif", {}, 400, 300);
  Show(page);
  platform::imaging::PageDocument& doc = view().document();
  doc.SetCurrentGroup(QStringLiteral("DELETE"));
  doc.AddTextStamp(QPoint(20, 20), QStringLiteral("XXXX"));
  doc.SetCurrentGroup(QStringLiteral("Imprint"));
  doc.AddTextStamp(QPoint(20, 200), QStringLiteral("KEEP"));
  w->SaveShownPage();
  EXPECT_FALSE(doc.isModified());
  EXPECT_EQ(doc.groupCount(), 0);
  EXPECT_EQ(testing_support::MagickBlackPixels(page, 0, 0, 0, 400, 150), 0);
  EXPECT_GT(testing_support::MagickBlackPixels(page, 0, 0, 150, 400, 150), 0);
  EXPECT_EQ(testing_support::TiffInfoField(page, "Compression Scheme"), QStringList{"CCITT Group 4"});
}

TEST_F(PageSave, WritesAnUnsavedCropAndLeavesAnUnchangedFileAlone) {
  const QString page = MakePage("batch/crop.tif", "CROP", 400, 300);
  Show(page);
  QFile::copy(page, Dir("before.tif"));
  w->SaveShownPage();
  EXPECT_TRUE(testing_support::SameTiff(page, Dir("before.tif")));
  view().document().Crop(QRect(0, 0, 200, 100));
  w->SaveShownPage();
  EXPECT_EQ(testing_support::TiffInfoField(page, "Image Width").value(0).section(' ', 0, 0), "200");
}

TEST_F(PageSave, AFileThatCannotBeWrittenIsReported) {
  const QString page = MakePage("batch/gone.tif", "GONE", 400, 300);
  Show(page);
  view().document().Crop(QRect(0, 0, 200, 100));
  QFile::remove(page);
  ASSERT_TRUE(QDir().mkpath(page));  // a folder where the file was
  EXPECT_THROW(w->SaveShownPage(), common::QmError);
}

}  // namespace

namespace {

// A page of two lines of text that Tesseract reads, in the batch with the
// text the batch holds for it (its list entry and its side file).
class RedactedText : public PageSave {
 protected:
  RedactedText() {
    Tool("convert", {"-size",   "1200x500",    "xc:white",   "-units",  "PixelsPerInch", "-density",    "300",
                     "-font",   "DejaVu-Sans", "-pointsize", "20",      "-fill",         "black",       "-annotate",
                     "+60+120", "SECRET 4711", "-annotate",  "+60+380", "PUBLIC NOTE",   "-monochrome", "-compress",
                     "Group4",  file});
    UseBatch({"doc.tif"}, {"Smith"});
    (*qm.batch.BatchFiles)[0][BatchFile::SideText] = "SECRET 4711\r\nPUBLIC NOTE\r\n";
    common::WriteTextFile(side, "SECRET 4711\r\nPUBLIC NOTE\r\n");
    qm.job.TempFolder = Dir("temp");
    QDir().mkpath(qm.job.TempFolder);
    qm.services.Use(realPump);
    Show(file);
  }
  void RedactTheSecret() { view().document().AddFilledRect("Redaction", QRect(30, 20, 900, 140)); }
  QString EntryText() const { return (*qm.batch.BatchFiles)[0][BatchFile::SideText]; }
  // Saves the redacted page while a folder takes the side file's name as
  // the page is read again: the batch's text is the new one, and one box
  // says the side file was not written.
  void SaveWhileAFolderTakesTheSideFilesName() {
    RedactTheSecret();
    QTimer::singleShot(0, [this] {
      QFile::remove(side);
      QDir().mkpath(side);
    });
    w->SaveShownPage();
    EXPECT_EQ(Titles(), QStringList{"Error writing text file"}) << Texts().join('|').toStdString();
    EXPECT_FALSE(EntryText().contains("SECRET")) << EntryText().toStdString();
    EXPECT_TRUE(EntryText().contains("PUBLIC NOTE")) << EntryText().toStdString();
  }

  QString file = Dir("batch/doc.tif");
  QString side = Dir("batch/doc.TXT");
  common::EventPump realPump;
};

// After the save the word is gone from the page for Tesseract, from the
// batch's text and the side file, and the rest of the text is read again.
TEST_F(RedactedText, TheSavedFileIsReadAgainAndTheWordIsGoneFromItsText) {
  RedactTheSecret();
  w->SaveShownPage();
  EXPECT_FALSE(Tool("tesseract", {file, "stdout"}).contains("SECRET"));
  for (const QString& text : {EntryText(), common::ReadTextFile(side)}) {
    EXPECT_FALSE(text.contains("SECRET")) << text.toStdString();
    EXPECT_TRUE(text.contains("PUBLIC NOTE")) << text.toStdString();
  }
}

// A text read again that cannot be written to the side file is said, with
// the file it was meant for: the old text is gone and the file has none.
// (Here a folder takes the side file's name while the page is read again.)
TEST_F(RedactedText, ATextThatCannotBeWrittenIsSaid) {
  SaveWhileAFolderTakesTheSideFilesName();
  EXPECT_TRUE(Texts().value(0).contains("could not be written to " + side)) << Texts().value(0).toStdString();
}

// The page shown through the batch folder held open, as a run holds its
// job's folders: the batch's text of the page is renewed all the same, and
// a side file that cannot be written is named as the job does.
TEST_F(RedactedText, ThePageShownThroughAHeldFolderHasItsTextRenewedAndNamedAsTheJobDoes) {
  const JobFolderHold hold(qm, Dir("batch"), QStringLiteral("input"));
  ASSERT_EQ(hold.refusal(), "");
  const common::HeldFile held = qm.Held(file);
  ASSERT_TRUE(held.ToOpen().startsWith("/proc/self/fd/"));
  w->SetCurrentFile(held);
  ASSERT_TRUE(view().imageDisplayed());
  SaveWhileAFolderTakesTheSideFilesName();
  EXPECT_TRUE(Texts().value(0).contains("The text read again from " + file + " could not be written to " + side))
      << Texts().value(0).toStdString();
}

// The released searchable PDF carries the text read after the redaction.
TEST_F(RedactedText, TheReleasedPdfHasNoHiddenWord) {
  InstallRelease(qm);
  for (const char* folder : {"out", "log"}) QDir().mkpath(Dir(folder));
  SetField(0, "Text");
  SetAttribute(0, Field::FieldInFilename, "1");
  qm.job.OutputFileType = "PDF";
  qm.overrides.OutputFileType = "TIF";
  qm.overrides.OutputIsPdf = true;
  qm.program.OutputOcrText = true;
  qm.program.OcrFileType = "TEXT";
  qm.batch.BatchStartTime = QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9));
  qm.batch.CurrentBatchId = "B1";
  RedactTheSecret();
  w->SaveShownPage();
  Finalize(qm);
  const QString pdf = Dir("out/Smith.PDF");
  ASSERT_TRUE(QFile::exists(pdf)) << QDir(Dir("out")).entryList().join(' ').toStdString();
  const QString layer = Tool("pdftotext", {pdf, "-"});
  EXPECT_FALSE(layer.contains("SECRET")) << layer.toStdString();
  EXPECT_TRUE(layer.contains("PUBLIC")) << layer.toStdString();
  const QString textOutput = common::FindPathNoCase(Dir("out/Smith.txt"));
  EXPECT_FALSE(common::ReadTextFile(textOutput).contains("SECRET"));
}

}  // namespace
