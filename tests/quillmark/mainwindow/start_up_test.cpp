// The window's start: placement from the per-user settings, the engine's
// start inside it, the deferred run at the first show, and closing with the
// placement kept only from the normal state.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>

#include "quillmark/engine/panel/field_entry.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/windows/twips.h"
#include "tests/quillmark/mainwindow/main_window_fixture.h"

using namespace quillmark;
using common::MsgResult;

namespace {

// Each test prepares settings and a job, starts the window through Form_Load with an argument
// list, and checks what the start leaves: geometry, messages, screen state, releases and whether
// the window is closed. The preparation has to come first because Form_Load reads the placement
// and can run a whole batch before it returns. A job goes in as the path that SaveJob returns,
// after the program name. The placement is stored in twips under the Window/ keys, and the helpers
// turn it into pixels for comparison. Later tests also show, resize or close the window to reach a
// deferred run, the layout and the saving of the placement.
class StartUp : public mainwindow_testing::MainWindowTest {
 protected:
  // A pre-indexed job splitting at cover pages, two documents in the input.
  void PreIndexedJob() {
    driver_testing::MakeCoverPage(Dir("in/p01.tif"), "ACC-1");
    driver_testing::MakeCoverPage(Dir("in/p02.tif"), "ACC-2");
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    SetField(0, "Barcode");
  }
  void PutPlacement(int left, int top, int width, int height) {
    // The values are stored as text, so these keys can also hold something that is not a number,
    // as one of the tests below needs.
    settings.setValue("Window/left", QString::number(left));
    settings.setValue("Window/top", QString::number(top));
    settings.setValue("Window/width", QString::number(width));
    settings.setValue("Window/height", QString::number(height));
  }
  // A twip is 1/1440 inch, so the result depends on the resolution of the window's screen. At 96
  // dots per inch 15 twips make one pixel, and 1500, 750, 9000, 6000 become 100, 50, 600, 400.
  // Multiples of 15 survive the way there and back without rounding at that resolution.
  QRect Pixels(int left, int top, int width, int height) const {
    return QRect(TwipsToPixels(left, *w), TwipsToPixels(top, *w), TwipsToPixels(width, *w), TwipsToPixels(height, *w));
  }
  // A missing key reads as an empty string, so a placement that was never saved gives ",,,".
  QString Placement() const {
    QStringList values;
    for (const char* key : {"left", "top", "width", "height"})
      values << settings.value(QString("Window/") + key).toString();
    return values.join(',');
  }
};

TEST_F(StartUp, WindowIsPlacedFromTheSettingsInTwips) {
  PutPlacement(1500, 750, 9000, 6000);
  w->Form_Load({"quillmark"});
  EXPECT_EQ(w->geometry(), Pixels(1500, 750, 9000, 6000));
  // The layout has already run during Form_Load, before any show, and it keeps the window's height
  // in twips and not in pixels.
  EXPECT_EQ(w->LastLayoutHeight(), PixelsToTwips(w->height(), *w));
}

TEST_F(StartUp, APlacementLargerThanTheScreenIsFittedIntoIt) {
  // The available area leaves out space reserved for taskbars and docks. The default size without
  // settings is measured against the full screen geometry instead.
  const QRect area = w->screen()->availableGeometry();
  // Saved on a monitor four times this screen's size, far to the right.
  PutPlacement(PixelsToTwips(area.width() * 3, *w), 0, PixelsToTwips(area.width() * 4, *w),
               PixelsToTwips(area.height() * 4, *w));
  w->Form_Load({"quillmark"});
  EXPECT_TRUE(area.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().width();
}

TEST_F(StartUp, WithoutSettingsTheWindowTakesNinePartsOfTheScreenAtTheTopLeft) {
  w->Form_Load({"quillmark"});
  const QRect screen = w->screen()->geometry();
  EXPECT_EQ(w->geometry().topLeft(), QPoint(0, 0));
  // Nine tenths of the screen is often no whole number of pixels: 1366 gives 1229.4. The tolerance
  // of one pixel allows for the rounding.
  EXPECT_NEAR(w->width(), screen.width() * 0.9, 1);
  EXPECT_NEAR(w->height(), screen.height() * 0.9, 1);
}

TEST_F(StartUp, NoArgumentsAsksForAJobAndShowsTheIdleScreen) {
  w->Form_Load({"quillmark"});
  // With only the program name there is no job to load, so the start asks through the open dialog.
  // lastOpen stays empty when the start ends earlier, which the next test relies on.
  ASSERT_TRUE(dialogs.lastOpen.has_value());
  EXPECT_FALSE(qm.batch.AutomaticProcessing);
  EXPECT_FALSE(Shown("imgEdit"));
  EXPECT_TRUE(ScreenEnabled("mFile"));
  EXPECT_FALSE(w->Closed());
}

TEST_F(StartUp, PlacementThatIsNotANumberStopsStartUpWithItsMessage) {
  // Missing keys lead to the default size, but a key that is present and cannot be read as a
  // number ends the start.
  settings.setValue("Window/left", "wide");
  w->Form_Load({"quillmark"});
  EXPECT_EQ(Titles(), QStringList({"Error loading Quillmark"}));
  EXPECT_TRUE(Texts().front().endsWith(" during program start.  Double-check your settings before starting a batch."));
  EXPECT_FALSE(dialogs.lastOpen.has_value());  // start-up stopped before the job
  EXPECT_FALSE(w->Closed());
}

struct CloseCase {
  const char* name;
  Qt::WindowState state;
  bool written;
};

// The written member says whether closing in that state may replace the stored placement.
class PlacementOnClose : public StartUp, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(PlacementOnClose, IsSavedOnlyInTheNormalState) {
  PutPlacement(15, 30, 9000, 6000);
  w->Form_Load({"quillmark"});
  // The window is moved away from its stored placement, so the two possible results differ: the
  // new numbers can appear only if closing wrote them.
  w->setGeometry(Pixels(1500, 750, 7500, 4500));
  w->setWindowState(GetParam().state);
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(w->Closed());
  // QSettings::sync also takes in changes made through other instances, so the placement read next
  // is the one now in the store.
  settings.sync();
  EXPECT_EQ(Placement(), GetParam().written ? "1500,750,7500,4500" : "15,30,9000,6000");
}

INSTANTIATE_TEST_SUITE_P(StartUp, PlacementOnClose,
                         ::testing::Values(CloseCase{"normal", Qt::WindowNoState, true},
                                           CloseCase{"maximised", Qt::WindowMaximized, false},
                                           CloseCase{"minimised", Qt::WindowMinimized, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUp, RefusedCloseKeepsTheWindowAndThePlacement) {
  PutPlacement(15, 30, 9000, 6000);
  w->Form_Load({"quillmark"});
  // The flag is set after Form_Load, so the question comes up at the close and not during the
  // start. The answer No makes close() return false.
  qm.batch.SettingsChanged = true;
  prompter.QueueAnswer(MsgResult::No);
  EXPECT_FALSE(w->close());
  EXPECT_FALSE(w->Closed());
  EXPECT_EQ(Placement(), "15,30,9000,6000");
}

TEST_F(StartUp, PreIndexedRunIsReleasedInsideStartUpAndClosesTheWindow) {
  PreIndexedJob();
  const QString job = SaveJob();
  w->Form_Load({"quillmark", job, "/q"});
  EXPECT_EQ(releases, 1) << Texts().join('\n').toStdString();
  EXPECT_TRUE(w->Closed());
  EXPECT_EQ(w->Run().exitStatus, 0);
  // No placement was put in beforehand, so a first value that is not empty shows that this run
  // saved one.
  EXPECT_FALSE(Placement().startsWith(','));  // closed through the closing path
}

TEST_F(StartUp, DeferredRunStartsAtTheFirstShowOnce) {
  PreIndexedJob();
  // This setting makes the difference to the test above: Form_Load returns with the run still
  // pending and nothing released, and the first show sets it going.
  qm.job.DisplayWhileProcessing = true;
  const QString job = SaveJob();
  w->Form_Load({"quillmark", job});
  EXPECT_TRUE(w->RunOnActivate());
  EXPECT_EQ(releases, 0);

  w->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(releases, 1) << Texts().join('\n').toStdString();
  EXPECT_TRUE(Texts().contains("Batch processing finished!"));
  EXPECT_TRUE(w->Closed());

  // Showing the window again must not start the batch a second time, so the count stays at one.
  w->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(releases, 1);
}

TEST_F(StartUp, BatchLeftForTheOperatorIsNoFailureInTheWindow) {
  // Unlike PreIndexedJob, this job is not indexed beforehand, so Form_Load returns with the batch
  // still open and waiting for input.
  driver_testing::MakeTextPage(Dir("in/p01.tif"), {"text"});
  SetField(0, "Text", "tmpl");
  const QString job = SaveJob();
  w->Form_Load({"quillmark", job, "/q"});
  EXPECT_EQ(w->Run().exitStatus, 0) << w->Run().failure.toStdString();
  EXPECT_FALSE(w->Closed());
  EXPECT_FALSE(qm.batch.JobIdle);  // the indexing screen with the first document
  EXPECT_EQ(CaptionOf("cmdSetIndex"), "Save Index");
  EXPECT_TRUE(ScreenEnabled("cmdSetIndex"));
  EXPECT_EQ(qm.panel.box(0).text, "tmpl");
  EXPECT_EQ(w->StatusPanel(2), "File 1 of 1");
}

// A value given on the command line for a field stands in that field's box
// on the first document, blue as typed and not yet saved, in place of what
// the document brought; Save Index stores what the box shows.
TEST_F(StartUp, CommandLineValuesStandInTheBoxesOnScreen) {
  InstallFieldEntryChecks(qm);  // as the program does
  driver_testing::MakeTextPage(Dir("in/p01.tif"), {"text"});
  SetField(0, "Text", "tmpl");
  SetField(2, "Text", "tmpl");
  const QString job = SaveJob();
  w->show();
  // Field numbers on the command line count from 1 and the boxes from 0, so /3 fills box 2. Field
  // 0 gets no value here and keeps its template.
  w->Form_Load({"quillmark", job, "/3:12345"});
  ASSERT_FALSE(qm.batch.JobIdle) << Texts().join('\n').toStdString();
  QComboBox* given = w->frmIndex()->cboIndex(2);
  EXPECT_EQ(given->currentText(), "12345");
  EXPECT_EQ(given->palette().color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_EQ(w->frmIndex()->cboIndex(0)->currentText(), "tmpl");
  // The answer must be queued before the click, because click() runs the whole save, including
  // this question, before it returns.
  prompter.QueueAnswer(MsgResult::No);  // Release this batch?
  w->frmIndex()->cmdSetIndex()->click();
  EXPECT_EQ(Titles(), QStringList{"Batch Complete!"});
  EXPECT_EQ(Values(0).value(2), "12345");
  EXPECT_EQ(Values(0).value(0), "tmpl");
}

}  // namespace

namespace {

TEST_F(StartUp, LayoutFillsTheSpaceBetweenTheBarsAtEverySize) {
  w->Form_Load({"quillmark"});
  w->show();
  // The very small size comes before the last one, so the layout must also recover after the
  // viewer had little or no room.
  for (const QSize size : {QSize(1000, 700), QSize(1200, 800), QSize(150, 120), QSize(900, 650)}) {
    w->resize(size);
    QCoreApplication::processEvents();
    const QWidget* viewer = qobject_cast<QWidget*>(Control("imgEdit"));
    const QWidget* panel = w->frmIndex();
    const QWidget* central = w->centralWidget();
    // The panel takes 30 percent of the width but at least 2800 twips. At 96 dots per inch a width
    // of 1000 pixels is 15000 twips, which gives 4500 twips or 300 pixels and leaves 700 for the
    // viewer. At 150 pixels the minimum of about 187 is wider than the window, so the viewer's
    // expected width is held at 0.
    const int panelTwips = std::max(qRound(PixelsToTwips(w->width(), *w) * 0.3), 2800);
    EXPECT_NEAR(panel->width(), TwipsToPixels(panelTwips, *w), 1) << size.width();
    EXPECT_NEAR(viewer->width(), std::max(w->width() - panel->width(), 0), 2) << size.width();
    EXPECT_NEAR(panel->height(), central->height(), 1) << size.height();
    EXPECT_EQ(panel->y(), 0);
    EXPECT_EQ(w->LastLayoutHeight(), PixelsToTwips(w->height(), *w));
    // The smallest size is left out because a window's minimum size can keep it from shrinking
    // that far.
    if (size.width() >= 900) {
      EXPECT_EQ(w->size(), size);  // the status bar's panels never widen it
    }
  }
}

}  // namespace

namespace {

TEST_F(StartUp, AnyErrorOfTheEnginesStartEndsStartUpWithItsMessage) {
  qm.job.RequireLogon = true;
  const QString job = SaveJob();
  // RequireLogon makes the start call this hook, so the exception arises in the middle of it.
  // Form_Load has to catch it and turn it into a message, and the window stays open.
  qm.seams.ShowLogin = [](QuillmarkState&) -> bool { throw std::runtime_error("the login dialog broke"); };
  w->Form_Load({"quillmark", job, "/m"});
  EXPECT_EQ(Titles(), QStringList({"Error loading Quillmark"}));
  EXPECT_FALSE(w->Closed());
  EXPECT_EQ(qm.batch.JobFilePath, job);  // what was set so far stays
}

}  // namespace
