// The viewer's display routines on the offscreen platform: which surface
// shows a file, the status bar and page commands, re-display keeping the
// zoom, the View menu, Browse and Open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "platform/data/connection.h"
#include "platform/doctext/widgets/document_surface.h"
#include "platform/imaging/widgets/page_view.h"
#include "platform/pdf/widgets/pdf_view.h"
#include "quillmark/engine/database/update_save.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/mainwindow/index_panel.h"
#include "tests/quillmark/mainwindow/viewer_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using mainwindow_testing::ViewerTest;

namespace {

// Puts files, batches and View menu commands through the main window, then reads back which
// surface is showing, what each viewer holds and what was opened outside. The tests set up
// qm.form, qm.job and the batch first, because the display routines consult them when a file is
// shown, and then call SetCurrentFile or start a job. ShownSurface() gives the visible surface's
// name, or an empty string when none shows. Calls to outside programs, dialogs and messages end up
// in the fixture's opened list, dialogs and prompter, so nothing needs a user. The last two tests
// run a batch to its end and check that the viewers are emptied as well as hidden.
class ViewerDisplay : public ViewerTest {};

TEST_F(ViewerDisplay, SurfaceByFileType) {
  QStringList files;
  for (const char* name : {"a.tif", "b.tiff", "c.TIF", "d.jpg", "e.jpeg", "f.gif", "g.bmp"})
    files << MakePage(name, "text");
  files << MakePdf("h.pdf", 2) << MakeDocx("i.docx", "Docx text") << root.Write("j.htm", "<p>page</p>");
  struct Case {
    bool displayImages;
    bool whileProcessing;
    // One entry per file, in the order the list above was built: index 4 is e.jpeg, 7 the PDF, 8
    // the docx and 9 the HTML page. So e.jpeg is expected in OLE1 while d.jpg goes to imgEdit, and
    // the HTML page shows nowhere.
    const char* expected[10];
  };
  const Case cases[] = {
      {true, false, {"imgEdit", "imgEdit", "imgEdit", "imgEdit", "OLE1", "imgEdit", "imgEdit", "PDF", "OLE1", ""}},
      // While processing without DisplayImages: a PDF clears every surface and stays hidden.
      {false, true, {"imgEdit", "imgEdit", "imgEdit", "imgEdit", "OLE1", "imgEdit", "imgEdit", "", "OLE1", ""}},
      // Neither: nothing is shown, images are only loaded.
      {false, false, {"", "", "", "", "", "", "", "", "", ""}},
  };
  // The same window serves all 30 combinations, so each step also checks that the surface of the
  // file before it has been taken down.
  for (const Case& c : cases) {
    for (int i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i].toStdString() + (c.displayImages ? " shown" : " not shown") +
                   (c.whileProcessing ? " while processing" : ""));
      qm.form.DisplayImages = c.displayImages;
      qm.job.DisplayWhileProcessing = c.whileProcessing;
      w->SetCurrentFile(qm.Held(files[i]));
      EXPECT_EQ(ShownSurface(), QString::fromLatin1(c.expected[i]));
      EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);  // the busy pointer is gone
      const bool image = QString::fromLatin1(c.expected[i]) == "imgEdit";
      if (c.displayImages || c.whileProcessing) {
        EXPECT_EQ(Enabled("cmdRotateLeft"), image);
      }
      if (image) {
        EXPECT_TRUE(view().imageDisplayed());
      }
      if (files[i].endsWith(".pdf")) {
        EXPECT_EQ(w->PdfViewer()->src(), c.displayImages ? files[i] : QString());
        // The page count is expected in all three cases, even where the PDF view has been given no
        // source: counting pages does not depend on showing them.
        EXPECT_EQ(w->GetPageCount(), 2);
      }
      if (files[i].endsWith(".docx") && (c.displayImages || c.whileProcessing)) {
        EXPECT_EQ(w->OLE1()->sourceDocument(), files[i]);
        EXPECT_TRUE(w->OLE1()->shownText().contains("Docx text"));
      }
      if (!c.displayImages && !c.whileProcessing && files[i].endsWith(".tif")) {
        EXPECT_EQ(view().imagePath(), files[i]);  // loaded for reading
      }
    }
  }
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ViewerDisplay, TypesAfterTheBarOpenOnceInTheirOwnProgram) {
  // The types after the bar are the ones also opened in their own program. The list says DOC, and
  // letter.docx is still expected to match it.
  qm.job.FileTypesToProcess = "TIF,PDF|DOC,XLS";
  qm.form.DisplayImages = true;
  const QString docx = MakeDocx("letter.docx", "Dear reader");
  w->SetCurrentFile(qm.Held(docx));
  EXPECT_EQ(opened, QStringList{docx});
  EXPECT_EQ(ShownSurface(), "OLE1");
  // Showing the current file again must keep it on its surface without starting the outside
  // program a second time.
  w->SetCurrentFile(qm.Held(docx));  // the same file shown again
  EXPECT_EQ(opened, QStringList{docx});
  EXPECT_EQ(ShownSurface(), "OLE1");
  // An HTML page is not held and not opened.
  w->SetCurrentFile(qm.Held(root.Write("page.htm", "<p>x</p>")));
  EXPECT_EQ(ShownSurface(), "");
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(ViewerDisplay, StatusPanelsAndPageCommandsOfAThreePageTiff) {
  MakeMultiPage("batch/three.tif", 3);
  UseBatch({"three.tif", "one.tif"}, {"A", "B"});
  MakePage("batch/one.tif");
  // With splitting off the three pages stay one batch file, which gives "File 1 of 2" together
  // with "Page 1 of 3".
  qm.job.SplitMultiPageInput = false;
  // A zero-based index: last index 1 means two files.
  qm.batch.LastFileIndex = 1;
  w->show();
  w->SetCurrentFile(qm.Held(Dir("batch/three.tif")));
  // Despite its name it does not switch everything off. On page 1 of 3 the backward commands go
  // off and the forward ones stay on, in the buttons and the menu alike.
  w->PageButtonDisable();
  EXPECT_EQ(w->StatusPanel(1), "Source: " + Dir("batch/three.tif"));
  EXPECT_EQ(w->StatusPanel(2), "File 1 of 2");
  EXPECT_EQ(w->StatusPanel(3), "Page 1 of 3");
  EXPECT_EQ(w->frmIndex()->txtImageFile()->text(), Dir("batch/three.tif"));
  for (const char* name : {"cmdMoveFirst", "cmdMoveBack", "mMoveFirst", "mPrevious"})
    EXPECT_FALSE(Enabled(name)) << name;
  for (const char* name : {"cmdMoveNext", "cmdMoveLast", "mNext", "mMoveLast", "cmdRotateLeft", "mLeft"})
    EXPECT_TRUE(Enabled(name)) << name;

  w->ClearStatusBar();
  for (int panel = 1; panel <= 3; ++panel) EXPECT_EQ(w->StatusPanel(panel), "");
  EXPECT_EQ(w->frmIndex()->txtImageFile()->text(), "");

  // A PDF shown: the page commands are off while the window is visible.
  w->SetCurrentFile(qm.Held(MakePdf("doc.pdf", 1)));
  view().SetImagePath(Dir("batch/one.tif"));
  view().Display();  // an image displayed, but the page view hidden
  w->PageButtonDisable();
  EXPECT_FALSE(Enabled("cmdMoveNext"));
  EXPECT_FALSE(Enabled("mNext"));
}

TEST_F(ViewerDisplay, ZoomAndScrollAreKeptOnTheNextPageUntilAFitCommand) {
  MakeBatch({"A", "B"});
  w->show();
  w->SetCurrentFile(qm.Held(Dir("batch/page0.tif")));
  // The operator zooms to 250 percent and scrolls (Zoom In records the zoom).
  view().SetZoom(250);
  view().SetScroll(40, 30);
  // If the scroll position did not take, the comparisons after the page change would prove
  // nothing, so the test stops here and prints the viewport's size and zoom.
  ASSERT_EQ(view().scrollX(), 40) << view().viewport()->width() << " " << view().zoom();
  ASSERT_EQ(view().scrollY(), 30) << view().viewport()->height();
  qm.form.ViewerZoom.percent = 250;
  w->SetCurrentFile(qm.Held(Dir("batch/page1.tif")));
  EXPECT_EQ(view().zoom(), 250);
  EXPECT_EQ(view().scrollX(), 40);
  EXPECT_EQ(view().scrollY(), 30);
  EXPECT_EQ(view().displayScaling(), platform::imaging::kOptimisedScaling);

  qobject_cast<QAction*>(Control("mWidth"))->trigger();
  // A fit command replaces the fixed zoom: percent goes back to 0 and fitMode says how the next
  // page is fitted. The checks here tie 1 to the width, 0 to the whole page and 3 to the actual
  // size.
  EXPECT_EQ(qm.form.ViewerZoom.fitMode, 1);
  EXPECT_EQ(qm.form.ViewerZoom.percent, 0);
  EXPECT_NEAR(view().displayedWidth(), view().viewport()->width(), 1);
  w->SetCurrentFile(qm.Held(Dir("batch/page0.tif")));  // fitted again, by width
  EXPECT_NEAR(view().displayedWidth(), view().viewport()->width(), 1);

  qobject_cast<QAction*>(Control("mFull"))->trigger();
  EXPECT_EQ(qm.form.ViewerZoom.fitMode, 0);
  EXPECT_LE(view().displayedWidth(), view().viewport()->width());
  EXPECT_LE(view().displayedHeight(), view().viewport()->height());
  // Actual Size: an inch of the 200 dpi page is an inch of the 96 dpi screen.
  qobject_cast<QAction*>(Control("mActual"))->trigger();
  EXPECT_EQ(qm.form.ViewerZoom.fitMode, 3);
  // 96 / 200 = 0.48, so actual size is a zoom of 48 percent.
  EXPECT_NEAR(view().zoom(), 48, 0.5);

  // The layout re-fits the page to the viewer's new size.
  qobject_cast<QAction*>(Control("mFull"))->trigger();
  // Taken after Full has fitted the page to the window's first size. Without that step the view
  // would still be at 48 percent and the comparison would not measure the re-fit.
  const int before = view().displayedHeight();
  w->resize(800, 500);
  // Called directly, so the check does not depend on when the resize event is delivered.
  w->Form_Resize();
  EXPECT_LT(view().displayedHeight(), before);
  EXPECT_LE(view().displayedHeight(), view().viewport()->height());
}

TEST_F(ViewerDisplay, EnableFieldZoomingFlipsTheSetting) {
  // The check mark is the opposite of this flag, so true and unchecked are a matching start. The
  // later direct call to the handler shows that the handler flips the mark itself, without help
  // from QAction::trigger().
  qm.job.DisableZoomLocking = true;
  auto* item = qobject_cast<QAction*>(Control("mEnableFieldZoom"));
  item->setChecked(false);
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  EXPECT_FALSE(qm.job.DisableZoomLocking);
  w->mEnableFieldZoom_Click();
  EXPECT_FALSE(item->isChecked());
  EXPECT_TRUE(qm.job.DisableZoomLocking);
}

TEST_F(ViewerDisplay, OcrTextOpensTheSideTextOfTheBatchFileOnly) {
  MakeBatch({"A"});
  (*qm.batch.BatchFiles)[0][BatchFile::SideText] = "recognised words";
  w->SetCurrentFile(qm.Held(Dir("batch/page0.tif")));
  qobject_cast<QAction*>(Control("mViewOCR"))->trigger();
  // The text goes beside the image under the same base name, page0.tif giving page0.TXT, and that
  // file is what gets opened.
  ASSERT_EQ(opened, QStringList{Dir("batch/page0.TXT")});
  EXPECT_EQ(testing_support::ReadAll(opened[0]), "recognised words");
  // After Browse shows another file, OCR Text writes nothing beside it.
  opened.clear();
  dialogs.nextOpen = MakePage("other.tif");
  w->cmdImageFile_Click();
  qobject_cast<QAction*>(Control("mViewOCR"))->trigger();
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_FALSE(QFile::exists(Dir("other.TXT")));
}

TEST_F(ViewerDisplay, BrowseShowsTheChosenFileAndLeavesTheBatch) {
  MakeBatch({"A", "B"});
  w->SetCurrentFile(qm.Held(Dir("batch/page0.tif")));
  // Switched off first, so the test can see Browse switch it on again.
  qm.form.DisplayImages = false;
  const QString other = MakePage("elsewhere.jpg", "picked");
  dialogs.nextOpen = other;
  w->cmdImageFile_Click();
  ASSERT_TRUE(dialogs.lastOpen);
  EXPECT_EQ(dialogs.lastOpen->filter,
            "TIFF Image Files (*.TIF)|*.TIF|JPEG Image Files (*.JPG)|*.JPG|All Files (*.*)|*.*");
  EXPECT_EQ(dialogs.lastOpen->fileName, Dir("batch/page0.tif"));
  EXPECT_TRUE(qm.form.DisplayImages);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), other);
  EXPECT_EQ(ShownSurface(), "imgEdit");
  // Browse changes the current file only: the batch keeps its two files and its position, though
  // the file on screen belongs to neither.
  EXPECT_EQ(qm.batch.BatchFiles->size(), 2u);
  EXPECT_EQ(qm.batch.CurrentFileIndex, 0);
  // A cancelled dialog changes nothing and says nothing.
  w->cmdImageFile_Click();
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), other);
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(ViewerDisplay, OpenSaysWhenNoProgramIsRegistered) {
  w->cmdImageOpen_Click();  // no current file: nothing
  EXPECT_TRUE(opened.isEmpty());
  const QString page = MakePage("page.tif");
  w->SetCurrentFile(qm.Held(page));
  struct Case {
    int result;
    const char* title;
  };
  // The opener's result picks the message: 42 is silent, while 31 and 2 each give a box with its
  // own title. The opener is called in all three cases, so opened.last() is checked before the
  // message.
  for (const Case& c : {Case{42, ""}, Case{31, "Default Viewer Not Found"}, Case{2, "File Not Found"}}) {
    prompter.Clear();
    openResult = c.result;
    w->cmdImageOpen_Click();
    EXPECT_EQ(opened.last(), page);
    if (*c.title == 0) {
      EXPECT_TRUE(prompter.calls().empty());
      continue;
    }
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].message.title, c.title);
  }
  prompter.Clear();
  openResult = 31;
  w->cmdImageOpen_Click();
  EXPECT_EQ(prompter.calls()[0].message.text,
            "No default viewer is configured for this file type.  Go to Control Panel->Folder Options->File "
            "Types to select a default viewer for this file.");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Information);
}

// End Job takes every surface down, whatever type the last file was, and
// the idle screen's Open has no file left to open.
TEST_F(ViewerDisplay, EndJobHidesTheLastFileOfEveryType) {
  MakePage("batch/page.tif", "text");
  MakePdf("batch/doc.pdf", 2);
  MakeDocx("batch/letter.docx", "Docx text");
  struct Case {
    const char* name;
    const char* surface;
  };
  for (const Case& c : {Case{"page.tif", "imgEdit"}, Case{"doc.pdf", "PDF"}, Case{"letter.docx", "OLE1"}}) {
    SCOPED_TRACE(c.name);
    UseBatch({c.name}, {"v"});
    w->show();
    w->SetupJobInProgressScreen();
    // The first file appears through LoadIndex, after the in-progress screen is set up. The ASSERT
    // that follows makes sure there is something on screen for End Job to take down.
    LoadIndex(qm);
    ASSERT_EQ(ShownSurface(), c.surface);
    prompter.Clear();
    // Queued before the call, because mEnd_Click asks its question and needs the answer before it
    // returns.
    prompter.QueueAnswer(common::MsgResult::Yes);
    w->mEnd_Click();
    ASSERT_TRUE(qm.batch.JobIdle);
    EXPECT_EQ(ShownSurface(), "");
    // A hidden viewer could still hold its file, so the contents are checked as well as the
    // visibility.
    EXPECT_TRUE(view().imagePath().isEmpty());
    EXPECT_TRUE(w->PdfViewer()->src().isEmpty());
    EXPECT_FALSE(w->OLE1()->holdsDocument());
    opened.clear();
    prompter.Clear();
    w->cmdImageOpen_Click();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(prompter.calls().empty());
  }
}

// Saving the last record of an "Update" batch ends the batch: its file has
// just been renamed, and no surface shows it or any other file.
TEST_F(ViewerDisplay, TheEndOfAnUpdateBatchLeavesNoFileShown) {
  // Declared before db, so it is destroyed after it and the connection closes while its database
  // still exists.
  const auto backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
  ASSERT_TRUE(backend);
  platform::data::Connection db;
  db.Open(backend->ConnectionString());
  db.Execute("CREATE TABLE docs (id INTEGER PRIMARY KEY, name VARCHAR(40), image VARCHAR(200))");
  InstallUpdateModeRecords(qm);  // as the program does
  qm.job.DbMode = "Update";
  // The job uses the same connection string as db, so the rows the test inserts are the ones the
  // job reads.
  qm.job.DbSource = backend->ConnectionString();
  qm.job.DbTable = "docs";
  qm.job.DbImageColumn = "image";
  qm.job.DbRenameFiles = true;
  SetField(0, "Text");
  SetAttribute(0, Field::FieldDbColumn, "name");
  SetAttribute(0, Field::FieldDbEditable, "True");
  // Field 0 is tied to the name column, may be edited and forms part of the file name. Changing
  // its value therefore changes both the record and the file's name on disk.
  SetAttribute(0, Field::FieldInFilename, "True");
  QDir().mkpath(Dir("in"));
  QDir().mkpath(Dir("out"));
  MakePage("in/page.tif", "text");
  MakePdf("in/doc.pdf", 2);
  MakeDocx("in/letter.docx", "Docx text");
  w->show();
  QApplication::setActiveWindow(w.get());
  struct Case {
    const char* file;
    const char* surface;
  };
  for (const Case& c : {Case{"page.tif", "imgEdit"}, Case{"doc.pdf", "PDF"}, Case{"letter.docx", "OLE1"}}) {
    SCOPED_TRACE(c.file);
    // Each round leaves exactly one row in the table, so one save finishes the batch. The image
    // column holds a slash and the name, such as "/page.tif", for the file in the in folder.
    db.Execute("DELETE FROM docs");
    db.Execute("INSERT INTO docs (id, name, image) VALUES (1, 'old', ?)", {QString("/") + c.file});
    w->RefreshIndex();
    w->SetupJobEndScreen();
    prompter.Clear();
    w->mGo_Click();
    ASSERT_FALSE(qm.batch.JobIdle) << Texts().join('\n').toStdString();
    ASSERT_EQ(ShownSurface(), c.surface);
    // The new value, such as "Saved-imgEdit", differs from the stored 'old', so the save has a
    // change to write and a new name to give.
    w->frmIndex()->cboIndex(0)->setEditText(QString("Saved-") + c.surface);
    prompter.QueueAnswer(common::MsgResult::Yes);  // Release this batch?
    w->frmIndex()->cmdSetIndex()->click();
    EXPECT_EQ(Titles(), QStringList{"Batch Complete!"});
    ASSERT_TRUE(qm.batch.JobIdle);
    // The old path must be gone after the rename. A viewer still holding it would point at a file
    // that no longer exists, which is why each one is checked for being empty.
    EXPECT_FALSE(QFile::exists(Dir("in/") + c.file));
    EXPECT_EQ(ShownSurface(), "");
    EXPECT_FALSE(view().imageDisplayed());
    EXPECT_TRUE(view().imagePath().isEmpty());
    EXPECT_TRUE(w->PdfViewer()->src().isEmpty());
    EXPECT_FALSE(w->OLE1()->holdsDocument());
  }
}

}  // namespace
