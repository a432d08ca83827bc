// Page edits written back at once and checked by libtiff's and ImageMagick's
// tools; printing through QPrinter's PDF output checked by poppler's tools
// and tesseract.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>

#include "common/event_pump.h"
#include "platform/imaging/page_document.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/print_options.h"
#include "tests/quillmark/engine/driver/driver_fixture.h"
#include "tests/quillmark/mainwindow/viewer_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using mainwindow_testing::ViewerTest;
using testing_support::Tool;

namespace {

class ViewerEdits : public ViewerTest {
 protected:
  void Show(const QString& path) {
    qm.form.DisplayImages = true;
    w->SetCurrentFile(qm.Held(path));
    ASSERT_TRUE(view().imageDisplayed());
  }
  void Trigger(const char* name) { qobject_cast<QAction*>(Control(QString::fromLatin1(name)))->trigger(); }
  // The width tiffinfo gives the first page ("Image Width: 300 Image Length: 400").
  static int Width(const QString& path) {
    return testing_support::TiffInfoField(path, "Image Width").value(0).section(' ', 0, 0).toInt();
  }
  double DeskewAngle(const QString& path) {
    return Tool("convert", {path, "-deskew", "40%", "-format", "%[deskew:angle]", "info:"}).toDouble();
  }
  QString PdfInfo(const QString& pdf, const QString& field) {
    for (const QString& line : Tool("pdfinfo", {pdf}).split('\n'))
      if (line.startsWith(field + ":")) return line.mid(field.size() + 1).trimmed();
    return {};
  }
};

TEST_F(ViewerEdits, FourLeftTurnsLeaveTheG4PageAsItWasEachSavedAtOnce) {
  const QString page = MakePage("batch/turn.tif", "TURN", 400, 300);
  QFile::copy(page, Dir("original.tif"));
  Show(page);
  const auto turnFour = [&] {
    for (int turn = 1; turn <= 4; ++turn) {
      Trigger("mLeft");
      EXPECT_EQ(Width(page), turn % 2 == 1 ? 300 : 400) << turn;  // on disk at once
      EXPECT_EQ(testing_support::TiffInfoField(page, "Compression Scheme"), QStringList{"CCITT Group 4"});
    }
  };
  turnFour();
  EXPECT_TRUE(testing_support::SamePixels(page, Dir("original.tif")));
  // Our own writes of the same page are identical, tags and all.
  QFile::copy(page, Dir("four.tif"));
  turnFour();
  EXPECT_TRUE(testing_support::SameTiff(page, Dir("four.tif")));
  // A right turn is a left turn undone.
  w->RotateRight();
  EXPECT_EQ(Width(page), 300);
  w->RotateLeft();
  EXPECT_TRUE(testing_support::SameTiff(page, Dir("four.tif")));
}

TEST_F(ViewerEdits, RotateWithoutACurrentFileDoesNothing) {
  const QString page = MakePage("batch/still.tif", "STILL");
  view().SetImagePath(page);
  view().Display();
  qm.batch.CurrentFile = {};
  w->RotateLeft();
  EXPECT_EQ(Width(page), 400);
}

TEST_F(ViewerEdits, DeskewStraightensATiltedPage) {
  const QString page = Dir("batch/tilted.tif");
  Tool("convert", {"-size", "1200x900", "xc:white", "-fill", "black", "-draw", "rectangle 100,200 1100,215", "-draw",
                   "rectangle 100,400 1100,415", "-draw", "rectangle 100,600 1100,615", "-background", "white",
                   "-rotate", "4", "-monochrome", "-compress", "Group4", page});
  ASSERT_GT(std::abs(DeskewAngle(page)), 2.0);
  Show(page);
  Trigger("mDeskew");
  EXPECT_LT(std::abs(DeskewAngle(page)), 0.5);
}

TEST_F(ViewerEdits, DespeckleAtStrengthThreeRemovesSpecksTheDefaultKeeps) {
  const QString page = Dir("batch/specks.tif");
  Tool("convert",
       {"-size", "300x200", "xc:white", "-fill", "black", "-draw", "rectangle 50,50 52,52", "-draw",
        "rectangle 150,100 152,102", "-draw", "rectangle 200,20 280,180", "-monochrome", "-compress", "Group4", page});
  ASSERT_EQ(testing_support::MagickBlackPixels(page, 0, 40, 40, 130, 70), 18);
  // The engine's clean-up (the default strength) keeps 3 x 3 specks.
  {
    QFile::copy(page, Dir("default.tif"));
    platform::imaging::PageDocument document;
    document.Open(Dir("default.tif"));
    document.Despeckle();
    document.Save();
    EXPECT_EQ(testing_support::MagickBlackPixels(Dir("default.tif"), 0, 40, 40, 130, 70), 18);
  }
  Show(page);
  Trigger("mDespeckle");
  EXPECT_EQ(testing_support::MagickBlackPixels(page, 0, 40, 40, 130, 70), 0);
  EXPECT_EQ(testing_support::MagickBlackPixels(page, 0, 200, 20, 81, 161), 81 * 161);  // no speck: kept
}

TEST_F(ViewerEdits, PrintWithoutTheDialogUsesTheKeptChoices) {
  // Three A4 pages at 200 dpi, the second one the page to read back.
  const QString file = Dir("batch/pages.tif");
  QStringList args{"-units", "PixelsPerInch", "-density", "200"};
  for (const char* text : {"FIRST PAGE", "QUARTERLY REPORT", "THIRD PAGE"})
    args << "("
         << "-size"
         << "1654x2339"
         << "xc:white"
         << "-fill"
         << "black"
         << "-font"
         << "DejaVu-Sans"
         << "-pointsize"
         << "30"
         << "-annotate"
         << "+200+400" << text << ")";
  Tool("convert", args << "-monochrome"
                       << "-compress"
                       << "Group4" << file);
  Show(file);
  qobject_cast<QAction*>(Control("mShowPrintSettings"))->setChecked(false);
  const QString pdf = Dir("printed.pdf");
  QPrinter& printer = w->Printer();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  printer.setPageSize(QPageSize(QPageSize::A4));
  w->printChoices().allPages = false;
  w->printChoices().firstPage = 2;
  w->printChoices().lastPage = 2;
  Trigger("mPrint");
  EXPECT_TRUE(prompter.calls().empty());
  ASSERT_TRUE(QFile::exists(pdf));
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "1");
  EXPECT_TRUE(PdfInfo(pdf, "Page size").contains("(A4)")) << PdfInfo(pdf, "Page size").toStdString();
  Tool("pdftoppm", {"-r", "150", "-gray", "-singlefile", pdf, Dir("render")});
  const QString text = Tool("tesseract", {Dir("render.pgm"), "-", "--psm", "6"});
  EXPECT_TRUE(text.contains("QUARTERLY REPORT")) << text.toStdString();

  // All pages.
  w->printChoices().allPages = true;
  Trigger("mPrint");
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "3");
}

TEST_F(ViewerEdits, TheDialogsChoicesAreKeptAndACancelPrintsNothing) {
  MakeMultiPage("batch/three.tif", 3);
  Show(Dir("batch/three.tif"));
  const QString pdf = Dir("dialog.pdf");
  w->Printer().setOutputFormat(QPrinter::PdfFormat);
  w->Printer().setOutputFileName(pdf);
  int shown = 0;
  bool accept = false;
  w->ShowPrintDialog = [&](QPrinter&, PrintChoices& choices, int pageCount) {
    ++shown;
    EXPECT_EQ(pageCount, 3);
    if (!accept) return false;
    choices.allPages = false;
    choices.firstPage = 2;
    choices.lastPage = 3;
    choices.format = PrintFormat::ActualSize;
    return true;
  };
  Trigger("mPrint");  // Show Print Settings is checked at start: the dialog, cancelled
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(QFile::exists(pdf));
  EXPECT_TRUE(prompter.calls().empty());
  accept = true;
  Trigger("mPrint");
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "2");
  EXPECT_EQ(w->printChoices().format, PrintFormat::ActualSize);
  // Unchecked, the kept choices print without the dialog.
  QFile::remove(pdf);
  qobject_cast<QAction*>(Control("mShowPrintSettings"))->setChecked(false);
  Trigger("mPrint");
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "2");
}

TEST_F(ViewerEdits, PrintWhileAPdfIsShownDoesNothingAndAFailedPrintSaysSo) {
  qobject_cast<QAction*>(Control("mShowPrintSettings"))->setChecked(false);
  w->Printer().setOutputFormat(QPrinter::PdfFormat);
  w->Printer().setOutputFileName(Dir("nothing.pdf"));
  w->SetCurrentFile(qm.Held(MakePdf("shown.pdf", 1)));
  qm.form.DisplayImages = true;
  w->SetCurrentFile(qm.Held(Dir("shown.pdf")));
  Trigger("mPrint");
  EXPECT_FALSE(QFile::exists(Dir("nothing.pdf")));
  EXPECT_TRUE(prompter.calls().empty());

  const QString page = MakePage("batch/page.tif", "x");
  Show(page);
  w->Printer().setOutputFileName(Dir("no such folder/out.pdf"));
  Trigger("mPrint");
  ASSERT_EQ(prompter.calls().size(), 1u);
  const auto& box = prompter.calls()[0].message;
  EXPECT_EQ(box.title, "Error printing image");
  EXPECT_EQ(box.icon, common::MsgIcon::Critical);
  EXPECT_TRUE(box.text.startsWith("Could not print " + page + ": ")) << box.text.toStdString();
}

TEST_F(ViewerEdits, OptionsTabReadsAndWritesTheFormatAndMarks) {
  PrintChoices choices;
  PrintOptionsTab tab(choices);
  EXPECT_TRUE(tab.findChild<QRadioButton*>("optFitToPage")->isChecked());
  tab.findChild<QRadioButton*>("optPixelToPixel")->setChecked(true);
  tab.SetMarks(false);
  tab.Apply(choices);
  EXPECT_EQ(choices.format, PrintFormat::PixelToPixel);
  EXPECT_FALSE(choices.marks);
}

TEST_F(ViewerEdits, ProcessPageReadsTheShownPage) {
  const QString page = MakePage("batch/page.tif", "x");
  Show(page);
  qm.seams.FieldBoxChanged = nullptr;
  Trigger("mProcessPage");  // a job without reading fields: nothing to fill, no error
  EXPECT_TRUE(prompter.calls().empty());
}

// A batch that is not split, its one file of two pages shown on page 2.
class ProcessShownPage : public ViewerEdits {
 protected:
  void OpenOnPage2(const QString& file) {
    UseBatch({file.section('/', -1)}, {""});
    qm.job.SplitMultiPageInput = false;
    w->RefreshIndex();
    w->show();
    QApplication::setActiveWindow(w.get());
    w->SetupJobInProgressScreen();
    LoadIndex(qm);
    w->MoveNext();
    ASSERT_EQ(view().page(), 2);
  }
  QString Shown(int field) const { return w->frmIndex()->cboIndex(field)->currentText(); }
};

// Page 1 carries ALPHA, page 2 ACC-777: the box on screen shows page 2's
// code, and Save Index stores what it shows.
TEST_F(ProcessShownPage, ABarcodeFieldTakesTheShownPagesCode) {
  driver_testing::MakeCoverPage(Dir("batch/p1.tif"), "ALPHA");
  driver_testing::MakeCoverPage(Dir("batch/p2.tif"), "ACC-777");
  Tool("tiffcp", {Dir("batch/p1.tif"), Dir("batch/p2.tif"), Dir("batch/two.tif")});
  qm.job.BarcodeEnabled = true;
  SetField(0, "Barcode");
  OpenOnPage2(Dir("batch/two.tif"));
  Trigger("mProcessPage");
  EXPECT_EQ(Shown(0), "ACC-777");
  prompter.QueueAnswer(common::MsgResult::No);  // not released yet
  w->frmIndex()->cmdSetIndex()->click();
  EXPECT_EQ(Values(0).value(0), "ACC-777");
}

// A zone is read on the page shown: Tesseract reads "page 2" there.
TEST_F(ProcessShownPage, AnOcrZoneIsReadOnTheShownPage) {
  const QString file = MakeMultiPage("batch/two.tif", 2);
  QDir().mkpath(qm.job.TempFolder);  // where the recognition writes its text
  common::EventPump events;  // the recognition's result arrives as an event
  qm.services.Use(events);
  qm.job.OcrEnabled = true;
  SetField(0, "OCR");
  SetAttribute(0, Field::ZoneWidth, "400");
  SetAttribute(0, Field::ZoneHeight, "300");
  OpenOnPage2(file);
  Trigger("mProcessPage");
  EXPECT_EQ(Shown(0).simplified(), "page 2") << Texts().join("|").toStdString();
}

// The job turns back pages by a quarter: page 2 is turned in its file and
// the viewer shows the turned page, so a later save of that page (a
// redaction burnt in on leaving it) keeps the turn.
TEST_F(ProcessShownPage, AJobRotationTurnsTheShownPageInFileAndView) {
  const QString file = MakeMultiPage("batch/two.tif", 2);
  qm.job.RotateEvenPages = 90;
  OpenOnPage2(file);
  Trigger("mProcessPage");
  EXPECT_EQ(view().page(), 2);
  EXPECT_EQ(view().document().imageWidth(), 300);
  EXPECT_EQ(testing_support::TiffInfoField(file, "Image Width").value(1).section(' ', 0, 0), "300");
  view().document().AddFilledRect("Redaction", QRect(10, 10, 20, 20));
  w->MoveBack();
  EXPECT_EQ(testing_support::TiffInfoField(file, "Image Width").value(1).section(' ', 0, 0), "300");
  EXPECT_EQ(testing_support::TiffInfoField(file, "Image Width").value(0).section(' ', 0, 0), "400");
  EXPECT_EQ(testing_support::MagickBlackPixels(file, 1, 10, 10, 20, 20), 400);
}

}  // namespace
