// The image grid on its own, under a host that records what it is told: it
// loads a set, moves between sets and selects images without any window,
// and reports its caption, status and current image to its host alone.

#include "proofloom/windows/image_grid.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QWidget>
#include <memory>

#include "proofloom/windows/image_slot.h"
#include "proofloom/windows/size_box.h"
#include "tests/proofloom/page_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using proofloom::FileStamp;

// Stands in for the viewer window: texts are kept as last set, calls are counted or listed, and
// the test reads the public fields afterwards.
class RecordingHost : public proofloom::GridHost {
 public:
  void ShowGridStatus(const QString& text) override { status = text; }
  QString GridStatusText() const override { return status; }
  void ShowGridCaption(const QString& text) override { caption = text; }
  void ServeGridEvents() override {}
  void ShowPagesOfCurrentImage() override { ++stripRefreshes; }
  void ShowCommandsHelp() override { ++helpShown; }
  // Answering true lets the grid treat its files as unchanged, so the stamp check plays no part in
  // this test.
  bool StillAsShown(const QString&, const FileStamp&) override { return true; }
  void RefreshViewOf(const QString& path) override { refreshed << path; }
  void RestampAfterOwnWrite(const QString& path, const FileStamp&) override { restamped << path; }
  void ReportEditFailure(const common::QmError& error) override { failures << error.description(); }

  QString status;
  QString caption;
  int stripRefreshes = 0;
  int helpShown = 0;
  QStringList refreshed;
  QStringList restamped;
  QStringList failures;
};

// Builds the controls the grid works on and then the grid itself. The actions and size boxes are
// children of area, which deletes them; the two hashes hold plain pointers to them.
struct LoneGrid {
  LoneGrid() {
    area.resize(800, 600);
    for (const char* name : {"prevbatch", "nextbatch", "mSpeed", "mQuality"}) {
      auto* action = new QAction(&area);
      actions.insert(QString::fromLatin1(name), action);
    }
    boxes.insert("ThumbWidth", new proofloom::SizeBox("ThumbWidth", "153", 85, 850, 10, &area));
    boxes.insert("ThumbHeight", new proofloom::SizeBox("ThumbHeight", "198", 110, 1100, 10, &area));
    // Two images a set make three files enough to need a second set.
    boxes.insert("MaxFiles", new proofloom::SizeBox("MaxFiles", "2", 1, 250, 1, &area));
    grid = std::make_unique<proofloom::ImageGrid>(
        state, prompter, host,
        proofloom::GridControls{&area, &scroll, &fileList, &folderBox, &actions, &boxes});
  }

  QWidget area;
  QScrollBar scroll;
  QListWidget fileList;
  QLineEdit folderBox;
  QHash<QString, QAction*> actions;
  QHash<QString, proofloom::SizeBox*> boxes;
  proofloom::ProofloomState state;
  common::ScriptedPrompter prompter;
  RecordingHost host;
  // Declared last so that it is destroyed first, while the controls, state and host it was given
  // still exist.
  std::unique_ptr<proofloom::ImageGrid> grid;
};

TEST(ImageGridOnItsOwn, TellsItsHostWhatHappened) {
  testing_support::TempFolder dir;
  const QString folder = dir.file("images");
  // The grid gets a folder of its own holding just the three copies, so page files made directly
  // in dir do not show up in its list.
  ASSERT_TRUE(QDir().mkpath(folder));
  for (int i = 1; i <= 3; ++i) {
    const QString page = proofloom_testing::NumberedPage(dir, i);
    ASSERT_TRUE(QFile::copy(page, folder + QStringLiteral("/f%1.tif").arg(i)));
  }
  LoneGrid lone;
  lone.state.PagesShown = true;
  lone.grid->SetFolder(folder);
  EXPECT_EQ(lone.fileList.count(), 3);
  lone.grid->ReloadImageGrid();
  // Three files at two a set give sets 0 and 1, which the caption counts from 1. The last slot in
  // use is therefore 1.
  EXPECT_EQ(lone.host.caption, "Proofloom - " + folder + " - Page 1 of 2");
  EXPECT_EQ(lone.folderBox.text(), folder);
  EXPECT_EQ(lone.state.LastThumb, 1);
  EXPECT_TRUE(lone.grid->CurrentImagePath().endsWith("/f1.tif"));
  EXPECT_FALSE(lone.actions["prevbatch"]->isEnabled());
  EXPECT_TRUE(lone.actions["nextbatch"]->isEnabled());

  // Loading may already have refreshed the strip, so the click is measured as a difference from
  // this count.
  const int before = lone.host.stripRefreshes;
  lone.grid->imgThumb_Click(1);
  EXPECT_EQ(lone.host.status, "Selected Image: f2.tif");
  EXPECT_EQ(lone.host.stripRefreshes, before + 1);
  // Slots count from 0 within the set, so slot 1 is the second file.
  EXPECT_TRUE(lone.grid->CurrentImagePath().endsWith("/f2.tif"));

  lone.grid->NextImageSet();
  EXPECT_EQ(lone.host.caption, "Proofloom - " + folder + " - Page 2 of 2");
  // The second set holds the one remaining file, and the current image goes back to slot 0, not to
  // the slot 1 selected before.
  EXPECT_TRUE(lone.grid->CurrentImagePath().endsWith("/f3.tif"));
  lone.grid->tbMain_ButtonClick("help");
  EXPECT_EQ(lone.host.helpShown, 1);
  EXPECT_TRUE(lone.host.failures.isEmpty());
}

}  // namespace
