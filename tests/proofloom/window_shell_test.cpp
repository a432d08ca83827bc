// The viewer window's shell: start-up, placement, layout, the chooser, the
// folder picker and the Help menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QSettings>
#include <QToolButton>
#include <cstdlib>

#include "platform/system/shell_open.h"
#include "proofloom/windows/image_slot.h"
#include "proofloom/windows/page_strip.h"
#include "proofloom/windows/size_box.h"
#include "proofloom/windows/window_layout.h"
#include "tests/proofloom/viewer_fixture.h"

namespace {

using proofloom::LayoutInput;
using proofloom::LayOutWindow;
using proofloom_testing::ViewerTest;

// Checks how the panes meet. With chooser and strip, the grid starts at 3480 and is 4235 wide, so
// the scroll bar runs from 7715 to 7970, where the splitter begins. The splitter ends at 8030 and
// the strip starts at 8060. The panes share one top, 1200 + 60 = 1260, and one height, 9000 - 1170
// - 1200 = 6630.
TEST(WindowLayout, PanesInTwips) {
  struct Case {
    const char* what;
    bool chooser;
    bool pages;
    QRect grid;
    QRect strip;
  };
  // A window 12000 x 9000 twips, cool bar 1200 high, scroll bar 255 wide,
  // splitter at 8000.
  const Case cases[]{
      {"chooser and strip", true, true, QRect(3480, 1260, 8000 - 255 - 3510, 9000 - 1170 - 1200),
       QRect(8060, 1260, 12000 - 8000 - 210, 9000 - 1170 - 1200)},
      {"strip only", false, true, QRect(30, 1260, 8000 - 255 - 60, 6630), QRect(8060, 1260, 3790, 6630)},
      {"chooser only", true, false, QRect(3480, 1260, 12000 - 255 - 3885, 6630), QRect()},
      {"neither", false, false, QRect(30, 1260, 12000 - 255 - 180, 6630), QRect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutInput in;
    in.width = 12000;
    in.height = 9000;
    in.coolBarHeight = 1200;
    in.scrollWidth = 255;
    in.chooserShown = c.chooser;
    in.pagesShown = c.pages;
    in.splitterLeft = 8000;
    const auto out = LayOutWindow(in);
    EXPECT_EQ(out.grid, c.grid);
    // QRect::right() is left + width - 1, so one is added to reach the first position past the
    // grid.
    EXPECT_EQ(out.scroll, QRect(c.grid.right() + 1, 1260, 255, 6630));
    // Without the strip, the positions of strip and splitter are left unchecked.
    if (c.pages) {
      EXPECT_EQ(out.strip, c.strip);
      EXPECT_EQ(out.splitter, QRect(7970, 1260, 60, 6630));
    }
    EXPECT_EQ(out.coolBarWidth, 11880);
  }
  // A height of 3000 is raised to the 5000 minimum. The middle of a grid at 3480 that is 9000 wide
  // is 3480 + 4500 = 7980.
  LayoutInput low;
  low.height = 3000;
  EXPECT_EQ(LayOutWindow(low).height, 5000);
  EXPECT_EQ(proofloom::SplitterAtMiddle(QRect(3480, 0, 9000, 100)), 7980);
}

// An argument counts only if it names an existing folder exactly; otherwise the program folder is
// shown. The rows run in turn on one settings file, so the last row, coming after a valid folder,
// also shows that the fallback is not the folder shown before. The program folder holds no images,
// yet the title still reads page 1 of 1.
TEST_F(ViewerTest, StartFolderFromTheCommandLine) {
  const QString batch = ImageFolder("Batch 12", 2);
  const QString old = ImageFolder("Files -old", 1);
  struct Case {
    const char* what;
    QStringList arguments;
    QString shown;
  };
  const Case cases[]{
      {"no argument", {}, programFolder},
      {"a missing folder", {dir.file("missing")}, programFolder},
      {"a folder with blanks", {batch}, batch},
      {"a blank and a hyphen inside", {old}, old},
      {"a trailing blank", {batch + " "}, programFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart(c.arguments);
    EXPECT_EQ(window->folder(), c.shown);
    EXPECT_EQ(window->folderBox()->text(), c.shown);
    EXPECT_EQ(window->windowTitle(), "Proofloom - " + c.shown + " - Page 1 of 1");
  }
}

// Sizes are kept in twips, 15 to a pixel: 700 x 500 at (40, 30) is stored as 10500, 7500, 600 and
// 450. The first start finds no settings file, which is what makes it a first run.
TEST_F(ViewerTest, FirstRunCentresAtNinetyPercentAndCloseKeepsThePlacement) {
  Start();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_NEAR(window->width(), screen.width() * 0.9, 1);
  EXPECT_NEAR(window->height(), screen.height() * 0.9, 1);
  EXPECT_NEAR(window->x(), (screen.width() - window->width()) / 2, 1);
  EXPECT_NEAR(window->y(), (screen.height() - window->height()) / 2, 1);
  EXPECT_TRUE(window->action("mViewChooser")->isChecked());
  EXPECT_TRUE(window->action("mViewPages")->isChecked());
  EXPECT_TRUE(state.PagesShown && state.ChooserShown);

  window->resize(700, 500);
  window->move(40, 30);
  // Closing writes the placement, so the file is read only after this.
  window->close();
  QSettings settings(state.SettingsFile, QSettings::IniFormat);
  EXPECT_EQ(settings.value("Window/width").toString(), "10500");
  EXPECT_EQ(settings.value("Window/height").toString(), "7500");
  EXPECT_EQ(settings.value("Window/left").toString(), "600");
  EXPECT_EQ(settings.value("Window/top").toString(), "450");

  Restart();
  EXPECT_EQ(window->size(), QSize(700, 500));
  EXPECT_EQ(window->pos(), QPoint(40, 30));
  // The maximized size must not replace the stored one, or the next start would lose the normal
  // size; the width therefore stays 10500.
  window->showMaximized();
  window->close();
  EXPECT_EQ(QSettings(state.SettingsFile, QSettings::IniFormat).value("Window/width").toString(), "10500");
}

// The stored placement is 2560 x 1440 pixels at (300, 200), so the test relies on a screen no
// larger than that.
TEST_F(ViewerTest, PlacementFromABiggerScreenIsFittedIntoThisOne) {
  {
    // The inner scope ends this object, which writes its values to disk before the window reads
    // them.
    QSettings settings(state.SettingsFile, QSettings::IniFormat);
    settings.setValue("Window/left", "4500");
    settings.setValue("Window/top", "3000");
    settings.setValue("Window/width", "38400");
    settings.setValue("Window/height", "21600");
  }
  Start();
  // The frame's size is known only once the window is shown, and the fit has to include the frame.
  window->show();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(area.contains(window->frameGeometry())) << window->frameGeometry().width();
  EXPECT_EQ(window->frameGeometry().size(), area.size());
}

TEST_F(ViewerTest, SizeBoxArrowsStandBesideTheirBoxes) {
  Start();
  window->show();
  // Lets pending layout work finish before positions are read.
  QApplication::processEvents();
  for (const char* name : {"ThumbWidth", "ThumbHeight", "MaxFiles", "PageWidth", "PageHeight"}) {
    SCOPED_TRACE(name);
    proofloom::SizeBox* box = window->sizeBox(name);
    const QRect number = box->edit()->geometry();
    for (const char* arrow : {"Up", "Down"}) {
      // The arrows are found by object name, such as "udThumbWidthUp" for the first box.
      auto* button = box->findChild<QToolButton*>(QStringLiteral("ud%1%2").arg(name, arrow));
      ASSERT_NE(button, nullptr);
      // The arrow should start in the column just right of the number, with one pixel allowed
      // either way.
      EXPECT_LE(std::abs(button->geometry().left() - (number.right() + 1)), 1);
      EXPECT_GE(button->geometry().top(), number.top() - 1);
      EXPECT_LE(button->geometry().bottom(), number.bottom() + 1);
    }
  }
}

// The 200 pixels asked for are only 3000 twips. The limit of 5000 is 333.3 pixels, so the lowest
// whole height is 334 pixels, or 5010 twips, which is why the upper bound is 5015.
TEST_F(ViewerTest, WindowIsNeverLowerThanFiveThousandTwips) {
  Start();
  window->resize(700, 200);
  EXPECT_GE(window->height() * 15, 5000);
  EXPECT_LT(window->height() * 15, 5015);
}

TEST_F(ViewerTest, ChooserToggleAndSplitterLayOutTheGrid) {
  Start();
  window->resize(1200, 800);
  const int withChooser = window->gridArea()->width();
  // Expected positions are the layout's twips divided by 15: 3480 gives 232 with the chooser, and
  // 30 gives 2 without it.
  EXPECT_EQ(window->gridArea()->x(), 3480 / 15);
  window->mViewChooser_Click();
  EXPECT_FALSE(state.ChooserShown);
  EXPECT_TRUE(window->chooser()->isHidden());
  EXPECT_EQ(window->gridArea()->x(), 2);
  EXPECT_GT(window->gridArea()->width(), withChooser);

  // Dragging the splitter 150 pixels to the right widens the grid by as much.
  const int before = window->gridArea()->width();
  window->imgSplitter_MouseDown();
  EXPECT_TRUE(state.SplitterDragging);
  // The handler takes the distance in twips, so 150 pixels are passed as 2250.
  window->imgSplitter_MouseMove(150 * 15);
  window->imgSplitter_MouseUp();
  EXPECT_FALSE(state.SplitterDragging);
  EXPECT_NEAR(window->gridArea()->width(), before + 150, 2);
  // Strip and splitter lie 90 twips apart in the layout (8060 - 7970), which is 6 pixels.
  EXPECT_NEAR(window->pageStrip()->x(), window->splitterGrip()->x() + 6, 1);
}

// A set holds 16 files, so 40 files make three sets and 20 make two. The set index counts from 0
// and the title from 1. Had index 2 been kept on the change of folder, it would lie past the end
// of the second one.
TEST_F(ViewerTest, NewFolderOpensAtItsFirstSet) {
  const QString big = ImageFolder("big", 40);
  const QString other = ImageFolder("other", 20);
  Start({big});
  window->imgThumb_KeyPress(0, 'M');
  ASSERT_EQ(state.CurrentSet, 2);
  EXPECT_EQ(window->windowTitle(), "Proofloom - " + big + " - Page 3 of 3");
  window->Dir1_Change(other);
  EXPECT_EQ(state.CurrentSet, 0);
  EXPECT_EQ(window->windowTitle(), "Proofloom - " + other + " - Page 1 of 2");
}

// Row 19 is 1 x 16 + 3, hence set 1 and slot 3, both counted from 0.
TEST_F(ViewerTest, ClickingTheTwentiethFileShowsSetTwoAtItsFourthThumbnail) {
  Start({ImageFolder("twenty", 20)});
  // The row is set first because the handler is called directly here, without the click that would
  // have moved it.
  window->fileList()->setCurrentRow(19);
  window->filThumbnail_Click(19);
  EXPECT_EQ(state.CurrentSet, 1);
  EXPECT_EQ(state.CurrentImage, 3);
  // The window's own focus widget can be checked although the window is never shown or active.
  EXPECT_EQ(window->focusWidget(), window->thumb(3));
  EXPECT_EQ(States(5), "uuusu");
  EXPECT_EQ(window->fileList()->currentRow(), 19);
}

TEST_F(ViewerTest, FolderPickerAndDriveList) {
  const QString folder = ImageFolder("picked", 3);
  Start();
  // No folder has been scripted yet, so this pick counts as cancelled: the box is emptied, but the
  // folder on show stays.
  window->cmdBrowseFolder_Click();
  EXPECT_EQ(dialogs.lastFolderTitle, "Please select a folder a folder of images.");
  EXPECT_EQ(window->folderBox()->text(), "");  // cancelled
  EXPECT_EQ(window->folder(), programFolder);
  dialogs.nextFolder = folder;
  window->cmdBrowseFolder_Click();
  EXPECT_EQ(window->folder(), folder);
  EXPECT_EQ(window->fileList()->count(), 3);

  EXPECT_EQ(window->driveList()->itemText(0), "/");
  window->Drive1_Change(dir.file("not-mounted"));
  // The list covers the boxes since the start, so it also shows that neither folder pick raised
  // one. A drive that cannot be reached leaves the current folder in place.
  EXPECT_EQ(Asked(), QStringList({"Device unavailable"}));
  EXPECT_EQ(window->folder(), folder);
}

TEST_F(ViewerTest, HelpMenu) {
  Start();
  window->action("mHelpCommands")->trigger();
  ASSERT_EQ(prompter.calls().size(), 1u);
  const common::MessageRequest box = prompter.calls()[0].message;
  EXPECT_EQ(box.title, "Proofloom Help");
  EXPECT_EQ(box.icon, common::MsgIcon::None);
  EXPECT_EQ(box.buttons, common::MsgButtons::OK);
  const QStringList lines = box.text.split('\n');
  // The blank line at index 18 parts the shortcuts from the second heading, which three more lines
  // follow.
  ASSERT_EQ(lines.size(), 23);
  EXPECT_EQ(lines.first(), "Proofloom Keyboard Shortcuts");
  EXPECT_EQ(lines[17], ". - Select next image");
  EXPECT_EQ(lines[18], "");
  EXPECT_EQ(lines[19], "Other Proofloom Functions");
  EXPECT_EQ(lines.last(), "* Right-click a thumbnail to zoom out");
  EXPECT_EQ(window->action("mHelpCommands")->shortcut(), QKeySequence(Qt::Key_F1));
  // The toolbar button must show the same text as the menu entry.
  window->tbMain_ButtonClick("help");
  EXPECT_EQ(prompter.calls().back().message.text, box.text);

  // The manual is never created in the program folder, yet its path still reaches the opener. With
  // no answer set, the opener stays silent and no box follows.
  window->action("mManual")->trigger();
  window->action("mWebPage")->trigger();
  EXPECT_EQ(opened, QStringList({programFolder + "/PLManual.pdf", "https://www.proofloom.example/"}));
  EXPECT_EQ(window->action("mWebPage")->text(), "Proofloom on the &Web");
}

// An opener that gives up, however late, is told with the manual's path.
TEST_F(ViewerTest, ManualThatCannotBeOpenedIsNamed) {
  Start();
  const QString manual = programFolder + "/PLManual.pdf";
  for (const auto& [answer, reason] :
       {std::pair{platform::system::kShellNoAssociation, "No default PDF viewer is configured on this machine."},
        std::pair{platform::system::kShellFileNotFound, "The file was not found."},
        std::pair{platform::system::kShellOpenDone, ""}}) {
    // Drops the previous answer's box, so that the count below belongs to this answer alone.
    prompter.Clear();
    // The recorder reads this value when it is called, so it has to be set before the trigger.
    openerAnswer = answer;
    window->action("mManual")->trigger();
    // Success is answered too, but must raise no box.
    if (answer == platform::system::kShellOpenDone) {
      EXPECT_TRUE(prompter.calls().empty());
      continue;
    }
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].message.text, QString(reason) + "\n" + manual);
    EXPECT_EQ(prompter.calls()[0].message.title, "Proofloom");
  }
}

}  // namespace
