// The viewer's image grid: sets, labels, layout and scrolling, the size
// boxes and their timers, selection and marks, the keys, page operations on
// whole files and deleting marked files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "proofloom/windows/image_slot.h"
#include "proofloom/windows/size_box.h"
#include "tests/proofloom/page_fixtures.h"
#include "tests/proofloom/viewer_fixture.h"
#include "tests/support/imaging_tools.h"

namespace {

using proofloom::LabelState;
using proofloom_testing::TiffPageSizes;
using proofloom_testing::ViewerTest;

// Uses isHidden, which reads the thumbnail's own flag. isVisible would also be false while a
// parent window is not on screen, and the count would then depend on how the window is shown.
int VisibleThumbs(const proofloom::frmThumbnail& window) {
  int visible = 0;
  for (int i = 0; i < window.slotCount(); ++i) visible += window.thumb(i)->isHidden() ? 0 : 1;
  return visible;
}

TEST_F(ViewerTest, SetsOfTheFolder) {
  struct Case {
    const char* what;
    int files;
    int nextSets;  // Next Page presses after loading
    int page;
    int pages;
    int visible;
    bool prevEnabled;
    bool nextEnabled;
  };
  // A set holds 16 files here and the title counts sets from 1. With 17 files one press leads to
  // page 2 of 2 with a single image; with 32 files the second press finds no further set and stays
  // on page 2.
  const Case cases[]{
      {"empty folder", 0, 0, 1, 1, 0, false, false},
      {"16 files", 16, 0, 1, 1, 16, false, false},
      {"16 files, Next Page", 16, 1, 1, 1, 16, false, false},
      {"17 files, second set", 17, 1, 2, 2, 1, true, false},
      {"32 files, past the last set", 32, 2, 2, 2, 16, true, false},
      {"31 files, 15 after 16", 31, 1, 2, 2, 15, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The number of presses is part of the folder name because two cases have 16 files and would
    // otherwise share a folder.
    const QString folder = ImageFolder(QStringLiteral("set%1-%2").arg(c.files).arg(c.nextSets), c.files);
    Restart({folder});
    for (int i = 0; i < c.nextSets; ++i) window->action("mNextPage")->trigger();
    EXPECT_EQ(window->windowTitle(),
              QStringLiteral("Proofloom - %1 - Page %2 of %3").arg(folder).arg(c.page).arg(c.pages));
    EXPECT_EQ(VisibleThumbs(*window), c.visible);
    EXPECT_EQ(window->action("prevbatch")->isEnabled(), c.prevEnabled);
    EXPECT_EQ(window->action("nextbatch")->isEnabled(), c.nextEnabled);
    EXPECT_EQ(window->statusText(), "");
    // Slots beyond the set must give up what an earlier set left in them. With 17 files, slots 1
    // to 15 held images before the press and now have to be hidden with an empty path.
    for (int i = c.visible; i < window->slotCount(); ++i) {
      EXPECT_TRUE(window->thumb(i)->isHidden());
      EXPECT_TRUE(window->label(i)->isHidden());
      EXPECT_EQ(window->thumb(i)->FilePath(), "");
    }
  }
}

TEST_F(ViewerTest, LabelsNameFilesAndCountPages) {
  const QString folder = dir.file("labels");
  // The subfolder has to exist before files are written into it.
  QDir().mkpath(folder);
  proofloom_testing::NumberedFile(dir, "labels/three.tif", {1, 2, 3});
  proofloom_testing::NumberedFile(dir, "labels/one.tif", {4});
  testing_support::Tool("convert", {"-size", "240x160", "xc:white", folder + "/photo.jpg"});
  Start({folder});
  ASSERT_EQ(window->fileList()->count(), 3);
  QStringList labels;
  for (int i = 0; i < 3; ++i) labels << window->label(i)->text();
  // The page count in brackets appears for the file with three pages but not for those with one.
  // Slots follow the names, not the order in which the files were made.
  EXPECT_EQ(labels, QStringList({"one.tif", "photo.jpg", "(3) three.tif"}));
  EXPECT_FALSE(window->thumb(1)->picture().isNull());
}

TEST_F(ViewerTest, LayoutMovesThumbnailsWithoutReadingFilesAgain) {
  const QString folder = ImageFolder("layout", 4);
  Start({folder});
  window->resize(1000, 700);
  const QImage before = window->thumb(2)->picture();
  ASSERT_FALSE(before.isNull());
  // The file is spoiled: only a reload that reads it again would notice.
  QFile::resize(folder + "/f03.tif", 10);
  window->resize(900, 650);
  // Slot 2 shows f03.tif. A new layout moves the widgets and keeps their pictures, so the spoiled
  // file goes unnoticed until the refresh below. Reading the ten bytes left then ends in a null
  // picture, not in an error.
  EXPECT_EQ(window->thumb(2)->picture(), before);
  window->RefreshFolder();
  EXPECT_TRUE(window->thumb(2)->picture().isNull());
}

TEST_F(ViewerTest, ScrollingDownOneRowHidesTheFirstRow) {
  Start({ImageFolder("scroll", 16)});
  window->resize(1200, 700);
  // Without a range to scroll, setValue(1) would be held at 0 and the checks below would fail for
  // a reason that has nothing to do with hiding rows.
  ASSERT_GT(window->scrollBar()->maximum(), 0);
  const int columns = state.GridColumns;
  const QPoint firstPlace = window->thumb(0)->pos();
  window->scrollBar()->setValue(1);
  for (int i = 0; i < columns; ++i) EXPECT_TRUE(window->thumb(i)->isHidden());
  // One scroll step is one row. The first thumbnail of the second row has the column count as its
  // index, and it takes the place thumbnail 0 had before the step.
  EXPECT_EQ(window->thumb(columns)->pos(), firstPlace);
  EXPECT_TRUE(window->scrollBar()->isEnabled());
}

TEST_F(ViewerTest, SizeBoxesReloadOnceWhenTheirTimerFires) {
  Start({ImageFolder("sizes", 3)});
  proofloom::SizeBox* width = window->sizeBox("ThumbWidth");
  EXPECT_FALSE(width->timer()->isActive());
  // Typing 200 passes through 2 and 20, so a key just starts the timer and the width stays 153
  // until the timer's handler runs. Applying each key at once would reload the images for widths
  // that were never meant.
  QTest::keyClicks(width->edit(), "2");
  EXPECT_TRUE(width->timer()->isActive());
  width->edit()->clear();
  QTest::keyClicks(width->edit(), "200");
  EXPECT_TRUE(width->timer()->isActive());
  EXPECT_EQ(window->thumb(0)->width(), 153);  // nothing reloaded yet
  // The handler is called directly, so the test does not wait out the 1000 ms interval. The
  // handler also stops the timer, or the same size would be loaded again.
  window->SizeTimerFired(width);
  EXPECT_FALSE(width->timer()->isActive());
  EXPECT_EQ(width->timer()->interval(), 1000);
  EXPECT_EQ(window->thumb(0)->width(), 200);

  // Up-down ranges; typed values beyond them are taken to the nearest end.
  width->edit()->setText("845");
  width->Step(true);
  EXPECT_EQ(width->edit()->text(), "850");
  width->edit()->setText("9999");
  window->SizeTimerFired(width);
  EXPECT_EQ(width->edit()->text(), "850");
  EXPECT_EQ(window->thumb(0)->width(), 850);
  proofloom::SizeBox* maxFiles = window->sizeBox("MaxFiles");
  maxFiles->edit()->setText("1");
  maxFiles->Step(false);
  EXPECT_EQ(maxFiles->edit()->text(), "1");
  window->SizeTimerFired(maxFiles);
  EXPECT_EQ(state.MaxFiles, 1);
  // Three files at one a set fill sets 0 to 2, so the last set is (3 - 1) / 1 = 2.
  EXPECT_EQ(state.LastSet, 2);
}

TEST_F(ViewerTest, RaisingMaxFilesOnALaterSetComesBackToTheLastSet) {
  Start({ImageFolder("raise", 20)});
  window->sizeBox("MaxFiles")->edit()->setText("5");
  window->SizeTimerFired(window->sizeBox("MaxFiles"));
  window->imgThumb_KeyPress(0, 'M');
  // Twenty files at 5 a set fill sets 0 to 3, and M goes to the last of them. At 10 a set the last
  // is set 1. ImagesInSet leaves a set number past the end as it is and reports no images for it,
  // so the viewer has to come back by itself.
  ASSERT_EQ(state.CurrentSet, 3);
  window->sizeBox("MaxFiles")->edit()->setText("10");
  window->SizeTimerFired(window->sizeBox("MaxFiles"));
  EXPECT_EQ(state.CurrentSet, 1);
  EXPECT_TRUE(window->windowTitle().endsWith(" - Page 2 of 2"));
  EXPECT_EQ(VisibleThumbs(*window), 10);
}

TEST_F(ViewerTest, AutosizeTwoByTwoOnAGridNineThousandTwipsWide) {
  Start({ImageFolder("autosize", 2)});
  // 600 x 400 pixels are 9000 x 6000 twips at 15 to the pixel. The width is (9000 - 120) / 2 / 15
  // = 296; the height also gives up two rows of labels, which leaves 5490 / 2 / 15 = 183.
  window->gridArea()->resize(600, 400);
  window->action("mAI2x2")->trigger();
  EXPECT_EQ(window->sizeBox("ThumbWidth")->edit()->text(), "296");
  EXPECT_EQ(window->sizeBox("ThumbHeight")->edit()->text(), QString::number((6000 - 2 * 195 - 120) / 2 / 15));
  // The menu command fills both boxes and applies the sizes at once. A timer started by the new
  // texts would reload the grid a second time for the same sizes.
  EXPECT_FALSE(window->sizeBox("ThumbWidth")->timer()->isActive());
  EXPECT_FALSE(window->sizeBox("ThumbHeight")->timer()->isActive());
  EXPECT_EQ(window->thumb(0)->width(), 296);
}

// Mouse and keys on the thumbnails, as real events.
void Click(proofloom::frmThumbnail& window, int slot, Qt::KeyboardModifiers modifiers = {}) {
  // Press and release come at the same point, so the thumbnail sees a click and not a drawn
  // rectangle.
  QTest::mouseClick(window.thumb(slot), Qt::LeftButton, modifiers, QPoint(5, 5));
}
void Key(proofloom::frmThumbnail& window, int slot, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  QTest::keyClick(window.thumb(slot), key, modifiers);
}

TEST_F(ViewerTest, SelectionAndMarks) {
  Start({ImageFolder("marks", 4)});
  struct Case {
    const char* what;
    std::function<void(proofloom::frmThumbnail&)> steps;
    const char* states;
    int current;
  };
  // One letter stands for each slot: s selected, u unselected, m marked. The number is the current
  // image, which need not be selected: after a Ctrl+click on the selected slot 1 the states are
  // uuuu and the current image is still 1.
  const std::vector<Case> cases{
      {"after a load", [](auto&) {}, "suuu", 0},
      {"click", [](auto& w) { Click(w, 2); }, "uusu", 2},
      {"ctrl+click keeps others", [](auto& w) { Click(w, 1), Click(w, 3, Qt::ControlModifier); }, "usus", 3},
      {"ctrl+click unselects", [](auto& w) { Click(w, 1), Click(w, 1, Qt::ControlModifier); }, "uuuu", 1},
      {"shift+click a range", [](auto& w) { Click(w, 1), Click(w, 3, Qt::ShiftModifier); }, "usss", 3},
      {"ctrl+shift is a plain click",
       [](auto& w) { Click(w, 1), Click(w, 3, Qt::ControlModifier | Qt::ShiftModifier); }, "uuus", 3},
      {"D marks the current image", [](auto& w) { Click(w, 1), Key(w, 1, Qt::Key_D); }, "umuu", 1},
      {"D twice leaves it selected", [](auto& w) { Click(w, 1), Key(w, 1, Qt::Key_D), Key(w, 1, Qt::Key_D); }, "usuu",
       1},
      {"another unmarked is unselected", [](auto& w) { w.ToggleImageMark(2), w.ToggleImageMark(2); }, "suuu", 0},
      {"a red label is never selected",
       [](auto& w) {
         // From suuu the mark gives sumu. The plain click keeps slot 0 selected, and Shift+click
         // on 3 selects 0 to 3 but passes over the mark: ssms. Ctrl+click on 2 makes it the
         // current image without changing its state.
         w.ToggleImageMark(2), Click(w, 0), Click(w, 3, Qt::ShiftModifier), Click(w, 2, Qt::ControlModifier);
       },
       "ssms", 2},
      {"ctrl+D toggles every mark", [](auto& w) { w.ToggleImageMark(1), Key(w, 0, Qt::Key_D, Qt::ControlModifier); },
       "mumm", 0},
      {"cut marks from the current on", [](auto& w) { Click(w, 2), w.tbMain_ButtonClick("cut"); }, "uumm", 2},
      {"the menu's cut does the same", [](auto& w) { Click(w, 1), w.action("mCut")->trigger(); }, "ummm", 1},
      {"reload unmarks", [](auto& w) { w.ToggleImageMark(1), w.tbMain_ButtonClick("reload"); }, "suuu", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A reload puts the four slots back to suuu with image 0 current, so a case does not depend on
    // the ones before it.
    window->ReloadImageGrid();
    c.steps(*window);
    EXPECT_EQ(States(4), c.states);
    EXPECT_EQ(state.CurrentImage, c.current);
  }
  Click(*window, 2);
  EXPECT_EQ(window->statusText(), "Selected Image: f03.tif");
  EXPECT_EQ(window->fileList()->currentRow(), 2);
  // The focus border belongs to the current image alone, so it has to leave slot 0, which was
  // current after the reload.
  EXPECT_TRUE(window->label(2)->hasFocusBorder());
  EXPECT_FALSE(window->label(0)->hasFocusBorder());
}

TEST_F(ViewerTest, KeysMoveBetweenImagesAndSetsAndKeepTheStatus) {
  Start({ImageFolder("keys", 40)});
  window->statusBar()->showMessage("before");
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    int set;
    int current;
  };
  // The cases run on from one another, so their order matters. Forty files make sets 0 to 2 with
  // 16, 16 and 8 images. E goes to slot 15 of set 1, the period then crosses to slot 0 of set 2
  // and the comma comes back to slot 15. A comma on the first image of set 0 stays there.
  const Case cases[]{
      {Qt::Key_N, {}, 1, 0},
      {Qt::Key_E, {}, 1, 15},
      {Qt::Key_Period, {}, 2, 0},
      {Qt::Key_Comma, {}, 1, 15},
      {Qt::Key_S, {}, 1, 0},
      {Qt::Key_M, {}, 2, 0},
      {Qt::Key_Period, {}, 2, 1},
      {Qt::Key_B, {}, 1, 0},
      {Qt::Key_V, {}, 0, 0},
      {Qt::Key_Comma, {}, 0, 0},
      {Qt::Key_J, {}, 2, 0},
      {Qt::Key_Return, {}, 2, 0},
      {Qt::Key_V, Qt::ControlModifier, 0, 0},
      {Qt::Key_C, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    window->statusBar()->showMessage("before");
    // The key goes to the thumbnail that is current after the previous case, as it would for a
    // user moving along.
    Key(*window, state.CurrentImage, Qt::Key(c.key), c.modifiers);
    EXPECT_EQ(state.CurrentSet, c.set);
    EXPECT_EQ(state.CurrentImage, c.current);
    // Clicks write the selected file's name to the status bar; moving by key must leave the text
    // there alone.
    EXPECT_EQ(window->statusText(), "before");
  }
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(ViewerTest, QuestionsBeforePageOperations) {
  Start({ImageFolder("ask", 3)});
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* question;
  };
  // A plain key works on the selected images, here the one that is selected after a load, and the
  // wording for one file leaves out the number of files. With Ctrl the operation covers the whole
  // set of three files.
  const Case cases[]{
      {Qt::Key_R, {}, "This will rotate 1 pages.  Do you wish to continue?"},
      {Qt::Key_P, {}, "This will despeckle 1 pages.  Do you wish to continue?"},
      {Qt::Key_K, Qt::ControlModifier, "This will deskew 3 pages in 3 separate files.  Do you wish to continue?"},
      {Qt::Key_I, {}, "This will invert 1 pages.  Do you wish to continue?"},
      {Qt::Key_F, {}, "This will flip 1 pages.  Do you wish to continue?"},
      {Qt::Key_A, {}, "This will crop 1 pages.  Do you wish to continue?"},
  };
  const QByteArray before = testing_support::ReadAll(window->thumb(0)->FilePath());
  for (const Case& c : cases) {
    // Earlier calls and answers are cleared first, so calls()[0] is the question of this case.
    prompter.Clear();
    prompter.QueueAnswer(common::MsgResult::No);
    Key(*window, 0, c.key, c.modifiers);
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].message.text, c.question);
    EXPECT_EQ(prompter.calls()[0].message.title, "Proofloom");
    EXPECT_EQ(prompter.calls()[0].message.buttons, common::MsgButtons::YesNo);
  }
  // Six operations were answered with No, so the file must still have the same bytes.
  EXPECT_EQ(testing_support::ReadAll(window->thumb(0)->FilePath()), before);

  // Nothing selected: the second form with nothing to do.
  window->ToggleImageMark(0);
  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::Yes);
  Key(*window, 0, Qt::Key_R);
  // Image 0 was the one selected, and marking it took it out of the selection. The question still
  // comes, in its form for several files, and a Yes writes nothing.
  EXPECT_EQ(Asked(), QStringList({"This will rotate 0 pages in 0 separate files.  Do you wish to continue?"}));
  EXPECT_EQ(testing_support::ReadAll(window->thumb(0)->FilePath()), before);
}

// Another process appends a page to the shown file: the question counts the
// page the slot shows, and the file, no longer the one shown, is left alone.
TEST_F(ViewerTest, TheQuestionCountsThePagesShown) {
  const QString folder = dir.file("shown");
  QDir().mkpath(folder);
  const QString file = proofloom_testing::NumberedFile(dir, "shown/one.tif", {1});
  Start({folder});
  testing_support::Tool("tiffcp", {"-a", proofloom_testing::NumberedPage(dir, 2), file});
  // Read after the append, because these are the bytes the refused rotation has to leave in place.
  const QByteArray appended = testing_support::ReadAll(file);
  prompter.QueueAnswer(common::MsgResult::Yes);
  Key(*window, 0, Qt::Key_R);
  const QStringList asked = Asked();
  // The first text is the question, with the count of one page from loading time. The second comes
  // after the Yes and names the file that was passed over.
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked[0], "This will rotate 1 pages.  Do you wish to continue?");
  EXPECT_TRUE(asked[1].contains("one.tif")) << asked[1].toStdString();
  EXPECT_EQ(testing_support::ReadAll(file), appended);
}

TEST_F(ViewerTest, CtrlRTurnsEveryPageOfSixteenFilesAndRNeverTouchesAMarkedOne) {
  const QString folder = dir.file("turn");
  QDir().mkpath(folder);
  // Two digits with a leading zero make name order equal number order, so slot i holds file i + 1.
  for (int i = 1; i <= 16; ++i)
    proofloom_testing::NumberedFile(dir, QStringLiteral("turn/t%1.tif").arg(i, 2, 10, QChar('0')), {1, 2});
  Start({folder});
  window->ToggleImageMark(5);
  prompter.QueueAnswer(common::MsgResult::Yes);
  Key(*window, 0, Qt::Key_R, Qt::ControlModifier);
  // Ctrl takes in the marked file too: 16 files of two pages make 32. Each page goes from 240 x
  // 160 to 160 x 240.
  EXPECT_EQ(Asked(), QStringList({"This will rotate 32 pages in 16 separate files.  Do you wish to continue?"}));
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(TiffPageSizes(window->thumb(i)->FilePath()), QList<QSize>({QSize(160, 240), QSize(160, 240)})) << i;
  EXPECT_EQ(window->label(5)->state(), LabelState::Marked);  // marks survive a page operation

  // Every image selected but the marked one; R turns them back, not it.
  Click(*window, 0);
  // The range runs from slot 0 to 15 but skips the marked slot 5, which leaves 15 files and 30
  // pages for the button.
  Click(*window, 15, Qt::ShiftModifier);
  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::Yes);
  window->tbMain_ButtonClick("rotateleft");
  EXPECT_EQ(Asked(), QStringList({"This will rotate 30 pages in 15 separate files.  Do you wish to continue?"}));
  for (int i = 0; i < 16; ++i) {
    // The marked file keeps the turn from Ctrl+R, while the others are back at their first size.
    const QSize page = i == 5 ? QSize(160, 240) : QSize(240, 160);
    EXPECT_EQ(TiffPageSizes(window->thumb(i)->FilePath()), QList<QSize>({page, page})) << i;
  }
  // The text comes from the click on slot 15; the rotation has to put it back if it showed
  // anything of its own.
  EXPECT_EQ(window->statusText(), "Selected Image: t16.tif");
}

TEST_F(ViewerTest, ImageMenuTurnsOnlyTheShownPageWithoutAQuestion) {
  const QString folder = dir.file("menu");
  QDir().mkpath(folder);
  const QString file = proofloom_testing::NumberedFile(dir, "menu/a.tif", {1, 2});
  Start({folder});
  window->action("mRotateRight")->trigger();
  // Page 1 is the page shown. Page 2 keeps 240 x 160, and turning left afterwards brings page 1
  // back to the same size.
  EXPECT_EQ(TiffPageSizes(file), QList<QSize>({QSize(160, 240), QSize(240, 160)}));
  window->action("mRotateLeft")->trigger();
  EXPECT_EQ(TiffPageSizes(file), QList<QSize>({QSize(240, 160), QSize(240, 160)}));
  EXPECT_TRUE(prompter.calls().empty());
}

// An edit of a file another station holds waits for it with the window
// alive (its events run: here a timer that lets the other station go) and
// the status bar saying which file it waits for; then the edit is made.
TEST_F(ViewerTest, AnEditOfAHeldFileWaitsWithTheWindowAliveAndSaysWhich) {
  const QString folder = dir.file("held");
  QDir().mkpath(folder);
  const QString file = proofloom_testing::NumberedFile(dir, "held/a.tif", {1, 2});
  Start({folder});
  QProcess station;
  station.start(QStringLiteral(LOCK_CHILD), {"hold", file});
  // The helper's first output is awaited before the edit starts, so the file is already held when
  // the edit asks for it.
  ASSERT_TRUE(station.waitForReadyRead(-1));
  QString shownWhileWaiting;
  // This can run only if the edit lets events through while it waits. Closing the helper's input
  // is what makes it let go, so an edit that blocked the event loop would keep the file held
  // against itself.
  QTimer::singleShot(100, window.get(), [&] {
    shownWhileWaiting = window->statusText();
    window->repaint();
    station.closeWriteChannel();
  });
  window->action("mRotateRight")->trigger();
  // (Its end may have been seen already while the edit ran the events.)
  station.waitForFinished(-1);
  EXPECT_EQ(station.state(), QProcess::NotRunning);
  EXPECT_EQ(shownWhileWaiting.toStdString(),
            ("Waiting for " + file + ": another station or program is writing it (at most 60 seconds).").toStdString());
  EXPECT_EQ(TiffPageSizes(file), QList<QSize>({QSize(160, 240), QSize(240, 160)}));
  EXPECT_TRUE(prompter.calls().empty());
  // The waiting text must not stay behind once the edit is done.
  EXPECT_FALSE(window->statusText().startsWith("Waiting for"));
}

TEST_F(ViewerTest, DeletingMarkedFilesKeepsAReadOnlyOneAndNamesIt) {
  const QString folder = ImageFolder("delete", 5);
  ASSERT_TRUE(QFile::setPermissions(folder + "/f03.tif", QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  Start({folder});
  // Slots 1, 2 and 4 are f02, f03 and f05, and f03 is the read-only one.
  for (int slot : {1, 2, 4}) window->ToggleImageMark(slot);
  prompter.QueueAnswer(common::MsgResult::No);
  window->action("mDelete")->trigger();
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 5);
  // Answering No keeps the marks as well as the files, so the same choice can be confirmed later.
  EXPECT_EQ(States(5), "smmum");

  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::Yes);
  window->tbMain_ButtonClick("deletemarked");
  // The second message is the report on the file that could not be deleted.
  ASSERT_EQ(prompter.calls().size(), 2u);
  const auto& question = prompter.calls()[0].message;
  EXPECT_EQ(question.text, "Delete all marked images?  WARNING: This cannot be undone!");
  EXPECT_EQ(question.title, "Confirm Delete");
  EXPECT_EQ(question.icon, common::MsgIcon::Exclamation);
  EXPECT_TRUE(prompter.calls()[1].message.text.contains("f03.tif"));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"f01.tif", "f03.tif", "f04.tif"}));
  EXPECT_EQ(window->fileList()->count(), 3);
  // The reload after the deletion starts afresh: the first image is selected, and f03.tif, though
  // still there, has lost its mark.
  EXPECT_EQ(States(3), "suu");
  EXPECT_TRUE(window->thumb(3)->isHidden());

  // None marked: the question, then only a reload.
  prompter.Clear();
  prompter.QueueAnswer(common::MsgResult::Yes);
  window->DeleteMarkedImages();
  EXPECT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
}

TEST_F(ViewerTest, DoubleClickOpensTheFileAndRightClickFitsThePageAgain) {
  Start({ImageFolder("open", 2)});
  // QTest sends the ordinary click before the double click, so a single entry in opened also shows
  // that one click does not open the file.
  QTest::mouseDClick(window->thumb(1), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(opened, QStringList({window->thumb(1)->FilePath()}));
  // The handler is given the rectangle directly, as if it had just been drawn on the thumbnail
  // with the mouse.
  window->imgThumb_RectangleDrawn(0, QRect(10, 70, 40, 30));
  EXPECT_FALSE(window->thumb(0)->zoom().isEmpty());
  window->imgThumb_RectangleDrawn(0, QRect(10, 70, 0, 30));  // no area: no zoom
  // A right click takes the zoom away, and an empty zoom means that the whole page is fitted
  // again.
  QTest::mouseClick(window->thumb(0), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_TRUE(window->thumb(0)->zoom().isEmpty());
}

TEST_F(ViewerTest, ScaleChoice) {
  Start({ImageFolder("scale", 2)});
  // The two actions exclude each other and decide the number kept in state.ScaleChoice: 0 for
  // mSpeed, which is the start value, and 4 for mQuality.
  EXPECT_TRUE(window->action("mSpeed")->isChecked());
  window->action("mQuality")->trigger();
  EXPECT_EQ(state.ScaleChoice, 4);
  EXPECT_TRUE(window->action("mQuality")->isChecked());
  EXPECT_FALSE(window->action("mSpeed")->isChecked());
  // Changing the scale must leave the slots with pictures, including one that is not the current
  // image.
  EXPECT_FALSE(window->thumb(1)->picture().isNull());
  window->action("mSpeed")->trigger();
  EXPECT_EQ(state.ScaleChoice, 0);
}

}  // namespace
