// A page the window shows through a folder the batch holds open: what the
// window shows and says names it as the job does, and the system's viewer
// gets a name it can open that leads to the very file.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <optional>

#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/state/job_folder_hold.h"
#include "quillmark/mainwindow/index_panel.h"
#include "tests/quillmark/mainwindow/viewer_fixture.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using mainwindow_testing::ViewerTest;

namespace {

class HeldPage : public ViewerTest {
 protected:
  // The batch folder held as a run holds its job's folders.
  void HoldBatchFolder() {
    hold.emplace(qm, Dir("batch"), QStringLiteral("input"));
    ASSERT_EQ(hold->refusal(), "");
  }
  void ShowHeld(const QString& path) {
    qm.form.DisplayImages = true;
    w->SetCurrentFile(qm.Held(path));
    ASSERT_TRUE(view().imageDisplayed());
  }
  void Trigger(const char* name) { qobject_cast<QAction*>(Control(QString::fromLatin1(name)))->trigger(); }

  std::optional<JobFolderHold> hold;
};

TEST_F(HeldPage, TheWindowNamesThePageAsTheJobDoesPrintsItAndHandsTheViewerItsName) {
  const QString page = MakePage("batch/page.tif", "x");
  ASSERT_NO_FATAL_FAILURE(HoldBatchFolder());
  ASSERT_TRUE(qm.Held(page).ToOpen().startsWith("/proc/self/fd/"));
  ShowHeld(page);
  EXPECT_EQ(qm.AsNamed(qm.batch.CurrentFile), page);
  EXPECT_EQ(w->StatusPanel(1), "Source: " + page);
  EXPECT_EQ(w->frmIndex()->txtImageFile()->text(), page);

  // A print that fails names the page as the job does.
  qobject_cast<QAction*>(Control("mShowPrintSettings"))->setChecked(false);
  w->Printer().setOutputFormat(QPrinter::PdfFormat);
  w->Printer().setOutputFileName(Dir("no such folder/out.pdf"));
  Trigger("mPrint");
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error printing image");
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("Could not print " + page + ": "))
      << prompter.calls()[0].message.text.toStdString();

  // The system's viewer is another process: it gets the job's name, which
  // still leads to the page shown.
  prompter.Clear();
  w->cmdImageOpen_Click();
  EXPECT_EQ(opened, QStringList{page});
  EXPECT_TRUE(prompter.calls().empty());
}

// OCR Text of a batch page shown through the held folder: the batch list
// names the page as the job does, and the viewer is handed the text file
// by that name.
TEST_F(HeldPage, OcrTextOfAPageShownThroughTheHeldFolderOpensItsTextByTheJobsName) {
  MakeBatch({"A"});
  (*qm.batch.BatchFiles)[0][BatchFile::SideText] = "recognised words";
  ASSERT_NO_FATAL_FAILURE(HoldBatchFolder());
  ShowHeld(Dir("batch/page0.tif"));
  Trigger("mViewOCR");
  ASSERT_EQ(opened, QStringList{Dir("batch/page0.TXT")});
  EXPECT_EQ(testing_support::ReadAll(opened[0]), "recognised words");
  EXPECT_TRUE(prompter.calls().empty());
}

// The batch folder named through a link that is pointed elsewhere once the
// folder is held: the name no longer leads to the text file, so the viewer
// is handed nothing and the command says why.
TEST_F(HeldPage, OcrTextWhoseNameLeadsElsewhereIsNotHandedToTheViewer) {
  MakeBatch({"A"});
  (*qm.batch.BatchFiles)[0][BatchFile::SideText] = "recognised words";
  ASSERT_TRUE(QDir().mkpath(Dir("elsewhere")));
  ASSERT_TRUE(QFile::link(Dir("batch"), Dir("linked")));
  qm.batch.BatchFolder = Dir("linked");
  hold.emplace(qm, Dir("linked"), QStringLiteral("input"));
  ASSERT_EQ(hold->refusal(), "");
  ASSERT_TRUE(QFile::remove(Dir("linked")));
  ASSERT_TRUE(QFile::link(Dir("elsewhere"), Dir("linked")));
  ShowHeld(Dir("linked/page0.tif"));
  Trigger("mViewOCR");
  EXPECT_TRUE(opened.isEmpty()) << opened.join('|').toStdString();
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error opening text");
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("Could not open " + Dir("linked/page0.TXT") +
                                                          " in the default viewer: "))
      << prompter.calls()[0].message.text.toStdString();
  EXPECT_EQ(testing_support::ReadAll(Dir("batch/page0.TXT")), "recognised words");
  EXPECT_FALSE(QFile::exists(Dir("elsewhere/page0.TXT")));
}

}  // namespace
