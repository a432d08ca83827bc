// What the window does for the shown file until the viewer draws it: the
// status bar, the file name box and the page count of TIFF and PDF files,
// checked against libtiff's and poppler's own tools.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>

#include "quillmark/mainwindow/index_panel.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using testing_support::Tool;

namespace {

class DisplayServices : public mainwindow_testing::MainWindowTest {
 protected:
  // The writer opens with its first page ready, so newPage is called only from the second page on;
  // calling it each time would add a blank page. The painter is declared after the writer and so
  // ends first, and the file is complete when the function returns.
  QString Pdf(const QString& name, int pages) {
    const QString path = Dir(name);
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
      if (page > 1) writer.newPage();
      painter.drawText(100, 100, QString("page %1").arg(page));
    }
    return path;
  }
  // Cuts the six characters of "Pages:" off the line and reads the rest, so "Pages:   4" gives 4.
  // Without such a line the result is -1, which matches no page count.
  int PdfInfoPages(const QString& path) {
    for (const QString& line : Tool("pdfinfo", {path}).split('\n'))
      if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    return -1;
  }
};

// The TIFF tool lists one "Image Width" for each page, so the length of that list is the page
// count. The fixed numbers beside it catch a sample file that was made with the wrong number of
// pages.
TEST_F(DisplayServices, PageCountOfTiffAndPdfAsTheirToolsCountThem) {
  const QString tiff = Dir("three.tif");
  Tool("convert", {"-size", "40x30", "xc:white", "xc:black", "xc:white", tiff});
  w->SetCurrentFile(qm.Held(tiff));
  EXPECT_EQ(w->GetPageCount(), testing_support::TiffInfoField(tiff, "Image Width").size());
  EXPECT_EQ(w->GetPageCount(), 3);

  const QString pdf = Pdf("four.pdf", 4);
  w->SetCurrentFile(qm.Held(pdf));
  EXPECT_EQ(w->GetPageCount(), PdfInfoPages(pdf));
  EXPECT_EQ(w->GetPageCount(), 4);
}

TEST_F(DisplayServices, UnreadableFilesCountAsOnePage) {
  for (const char* name : {"cut.pdf", "cut.tif", "note.txt"}) {
    w->SetCurrentFile(qm.Held(root.Write(name, "not what its name says")));
    EXPECT_EQ(w->GetPageCount(), 1) << name;
  }
  w->SetCurrentFile(qm.Held(Dir("missing.tif")));
  EXPECT_EQ(w->GetPageCount(), 1);
}

TEST_F(DisplayServices, CurrentFileGoesToTheStatusBarAndTheFileNameBox) {
  // The indexes count from 0 and the status bar from 1, so index 1 with a last index of 4 reads
  // "File 2 of 5".
  qm.batch.CurrentFileIndex = 1;
  qm.batch.LastFileIndex = 4;
  w->SetCurrentFile(qm.Held("/batch/p02.tif"));
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), "/batch/p02.tif");
  EXPECT_EQ(w->StatusPanel(1), "Source: /batch/p02.tif");
  EXPECT_EQ(w->StatusPanel(2), "File 2 of 5");
  EXPECT_EQ(w->frmIndex()->txtImageFile()->text(), "/batch/p02.tif");

  // In this mode a new current file leaves the file name box as it was, so it still shows p02.
  // Clearing the status bar empties the box even so.
  qm.job.DbMode = "Retrieve";
  w->SetCurrentFile(qm.Held("/batch/p03.tif"));
  EXPECT_EQ(w->frmIndex()->txtImageFile()->text(), "/batch/p02.tif");

  w->ClearStatusBar();
  for (int panel = 1; panel <= 3; ++panel) EXPECT_EQ(w->StatusPanel(panel), "") << panel;
  EXPECT_EQ(w->frmIndex()->txtImageFile()->text(), "");
}

// The range and value are fractions on purpose: a display that stored whole numbers would give
// back 2 and 1 instead of 2.5 and 1.5.
TEST_F(DisplayServices, ProgressDisplayKeepsTheEnginesValues) {
  w->SetProgressRange(0, 2.5);
  w->SetProgressValue(1.5);
  EXPECT_EQ(w->ProgressMaximum(), 2.5);
  EXPECT_EQ(w->ProgressValue(), 1.5);
  w->SetProgressCaption("Reading page 2", true);
  EXPECT_TRUE(Shown("lblProgress"));
  EXPECT_EQ(qobject_cast<QLabel*>(Control("lblProgress"))->text(), "Reading page 2");
}

}  // namespace
