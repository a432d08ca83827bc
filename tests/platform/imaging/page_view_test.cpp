/*
 * Drives a page-viewing widget as its callers would and judges it by the pixels it paints.
 * ImageMagick draws small pages with shapes at known places, the fixture loads and displays one,
 * and the tests grab the view and compare pixels or counts with positions worked out by hand.
 * Loading comes before displaying, and zoom before scroll, because the scroll range depends on the
 * zoom. Marks and deskewing go to the document behind the view, which shows them after Refresh.
 */
#include "platform/imaging/widgets/page_view.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "common/qm_error.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using platform::imaging::FitMode;
using platform::imaging::FitZoom;
using platform::imaging::kFastScaling;
using platform::imaging::kMaxZoom;
using platform::imaging::kMinZoom;
using platform::imaging::kOptimisedScaling;
using platform::imaging::PageDocument;
using platform::imaging::PageView;
using testing_support::TempFolder;
using testing_support::Tool;

// A 1000 x 800 black-and-white G4 page with a 40 x 40 black square whose
// top-left corner is at (300, 200), drawn by ImageMagick.
QString SquarePage(const TempFolder& dir, const QString& name = "square.tif", int dpi = 200,
                   const QStringList& more = {}, const QString& size = "1000x800") {
  const QString path = dir.file(name);
  QStringList args = {"-size", size, "xc:white", "-fill", "black", "-draw", "rectangle 300,200 339,239"};
  for (const QString& d : more) args << "-draw" << d;
  // With dpi 0 no density is passed, which gives the Actual Size test a page without a resolution.
  if (dpi > 0)
    args << "-density" << QString::number(dpi) << "-units"
         << "PixelsPerInch";
  args << "-monochrome"
       << "-compress"
       << "Group4" << path;
  Tool("/usr/bin/convert", args);
  return path;
}

int Grey(const QImage& image, int x, int y) {
  return qGray(image.pixel(x, y));
}

// Passes over the pale edges of smoothed red text: red at half strength over white is about (255,
// 128, 128) and fails the green and blue limits.
bool IsRed(QRgb c) {
  return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

long long CountPixels(const QImage& image, const std::function<bool(QRgb)>& test) {
  long long n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += test(image.pixel(x, y)) ? 1 : 0;
  return n;
}

// A shown view of 600 x 400 viewport pixels while no scroll bar shows.
class PageViewTest : public testing::Test {
 protected:
  // The fit figures rest on a 600 x 400 viewport, and a frame would take some of that. A fatal
  // failure here makes gtest skip the test body.
  void SetUp() override {
    view_.setFrameShape(QFrame::NoFrame);
    view_.resize(600, 400);
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
  }
  void Show(const QString& path) {
    view_.SetImagePath(path);
    view_.Display();
  }

  // Members are destroyed in reverse order, so the view goes before the folder that holds its
  // files.
  TempFolder dir_;
  PageView view_;
};

// Full Page takes the smaller ratio: 1000 x 800 in 600 x 400 gives min(60, 50) = 50. Page Width
// uses the width alone, 600 / 800 = 75, and Actual Size divides the screen's dpi by the page's, 96
// / 200 = 48. The largest page would need 0.01 percent and the one-pixel page 100000, so both end
// at a limit, while an empty page gives 100.
TEST(FitZoom, FitsByTheMode) {
  struct Case {
    FitMode mode;
    QSize page, view;
    int dpi;
    double screenDpi, zoom;
  } cases[] = {
      {FitMode::FullPage, {1000, 800}, {600, 400}, 200, 96, 50.0},
      {FitMode::FullPage, {800, 1000}, {600, 400}, 200, 96, 40.0},
      {FitMode::PageWidth, {1000, 800}, {600, 400}, 200, 96, 60.0},
      {FitMode::PageWidth, {800, 1000}, {600, 400}, 200, 96, 75.0},
      {FitMode::ActualSize, {1000, 800}, {600, 400}, 200, 96, 48.0},
      {FitMode::ActualSize, {1000, 800}, {600, 400}, 300, 96, 32.0},
      {FitMode::ActualSize, {1000, 800}, {600, 400}, 0, 96, 100.0},  // no resolution: 100 percent
      {FitMode::FullPage, {100000, 100000}, {10, 10}, 200, 96, kMinZoom},
      {FitMode::PageWidth, {1, 1}, {1000, 1000}, 200, 96, kMaxZoom},
      {FitMode::FullPage, {0, 0}, {600, 400}, 200, 96, 100.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(FitZoom(c.mode, c.page, c.view, c.dpi, c.screenDpi), c.zoom)
        << int(c.mode) << " " << c.page.width() << "x" << c.page.height();
  }
}

TEST_F(PageViewTest, LoadsWithoutShowingAndShowsOnDisplay) {
  const QString file = SquarePage(dir_);
  view_.SetImagePath(file);
  EXPECT_EQ(view_.imagePath(), file);
  EXPECT_EQ(view_.page(), 1);
  EXPECT_EQ(view_.pageCount(), 1);
  EXPECT_FALSE(view_.imageDisplayed());
  EXPECT_EQ(CountPixels(view_.Grab(), [](QRgb c) { return qGray(c) < 40; }), 0);

  view_.Display();
  view_.FitTo(FitMode::FullPage);
  EXPECT_TRUE(view_.imageDisplayed());
  EXPECT_DOUBLE_EQ(view_.zoom(), 50.0);
  EXPECT_EQ(view_.displayedWidth(), 500);
  EXPECT_EQ(view_.displayedHeight(), 400);
  // At 50 percent the square covers 150 to 170 across and 100 to 120 down, so (160, 110) is its
  // middle and (140, 110) lies ten pixels to its left.
  const QImage shown = view_.Grab();
  EXPECT_LT(Grey(shown, 160, 110), 60);   // the square, at half size
  EXPECT_GT(Grey(shown, 140, 110), 200);  // the page around it

  view_.ClearDisplay();
  EXPECT_FALSE(view_.imageDisplayed());
  EXPECT_EQ(view_.imagePath(), file);  // still loaded
  EXPECT_EQ(CountPixels(view_.Grab(), [](QRgb c) { return qGray(c) < 40; }), 0);

  view_.SetImagePath(QString());
  EXPECT_FALSE(view_.document().isOpen());
  EXPECT_TRUE(view_.imagePath().isEmpty());
}

TEST_F(PageViewTest, AFileThatIsNoPageIsRefused) {
  const QString text = dir_.Write("note.tif", "not a picture");
  EXPECT_THROW(view_.SetImagePath(text), common::QmError);
  EXPECT_FALSE(view_.imageDisplayed());
  EXPECT_THROW(view_.Display(), common::QmError);
}

// Display pixel = page pixel x zoom / 100 - scroll, whatever the view's size:
// the page hangs from the top-left corner, never centred.
TEST_F(PageViewTest, PagePixelsLandWhereTheFormulaSays) {
  Show(SquarePage(dir_));
  view_.SetDisplayScaling(kFastScaling);  // crisp edges to find
  struct Case {
    double zoom;
    int scrollX, scrollY;
  } cases[] = {{100, 0, 0}, {50, 0, 0}, {37.5, 0, 0}, {250, 500, 300}, {400, 1000, 650}, {100, 120, 40}};
  for (const Case& c : cases) {
    view_.SetZoom(c.zoom);
    // The zoom decides how far the scroll can go: 1000 across is possible at 400 percent but not
    // at 50. The assertions stop the test if a value was cut, as the positions below use the
    // requested one.
    view_.SetScroll(c.scrollX, c.scrollY);
    ASSERT_EQ(view_.scrollX(), c.scrollX) << c.zoom;
    ASSERT_EQ(view_.scrollY(), c.scrollY) << c.zoom;
    const double left = 300 * c.zoom / 100 - c.scrollX, top = 200 * c.zoom / 100 - c.scrollY;
    const double right = 340 * c.zoom / 100 - c.scrollX, bottom = 240 * c.zoom / 100 - c.scrollY;
    EXPECT_EQ(view_.ImageToDisplay(QPointF(300, 200)), QPointF(left, top)) << c.zoom;
    EXPECT_EQ(view_.DisplayToImage(QPointF(left, top)), QPointF(300, 200)) << c.zoom;
    const QImage shown = view_.Grab();
    const int midX = int((left + right) / 2), midY = int((top + bottom) / 2);
    // Samples keep a pixel or two away from the edges, which can fall inside a display pixel: at
    // 37.5 percent the left edge is 112.5, so 114 must be black and 110 white.
    EXPECT_LT(Grey(shown, int(std::ceil(left)) + 1, midY), 60) << c.zoom;
    EXPECT_LT(Grey(shown, int(std::floor(right)) - 2, midY), 60) << c.zoom;
    EXPECT_LT(Grey(shown, midX, int(std::ceil(top)) + 1), 60) << c.zoom;
    EXPECT_GT(Grey(shown, int(std::floor(left)) - 2, midY), 200) << c.zoom;
    EXPECT_GT(Grey(shown, int(std::ceil(right)) + 1, midY), 200) << c.zoom;
    EXPECT_GT(Grey(shown, midX, int(std::floor(top)) - 2), 200) << c.zoom;
  }
}

TEST_F(PageViewTest, ZoomAndScrollStayWithinTheirLimits) {
  Show(SquarePage(dir_));
  QSignalSpy zoomed(&view_, &PageView::zoomChanged);
  view_.SetZoom(0.5);
  EXPECT_DOUBLE_EQ(view_.zoom(), kMinZoom);
  view_.SetZoom(1e6);
  EXPECT_DOUBLE_EQ(view_.zoom(), kMaxZoom);
  EXPECT_EQ(zoomed.count(), 2);
  view_.SetZoom(100);
  view_.SetScroll(-5, 100000);
  EXPECT_EQ(view_.scrollX(), 0);
  // At 100 percent the page is 800 pixels tall. The viewport's height is read live because a
  // horizontal scroll bar takes some of the 400.
  EXPECT_EQ(view_.scrollY(), 800 - view_.viewport()->height());
}

TEST_F(PageViewTest, FitsByEachModeFromTheTopLeft) {
  Show(SquarePage(dir_, "tall.tif", 300, {}, "800x1000"));
  view_.SetZoom(300);
  view_.SetScroll(200, 200);
  view_.FitTo(FitMode::FullPage);
  EXPECT_DOUBLE_EQ(view_.zoom(), 40.0);
  EXPECT_EQ(view_.scrollX(), 0);
  EXPECT_EQ(view_.scrollY(), 0);

  // Page Width of a page taller than the view: the vertical scroll bar's
  // room is left out, so no horizontal scrolling is needed.
  view_.FitTo(FitMode::PageWidth);
  QCoreApplication::processEvents();  // the scroll bars come and go a turn later
  EXPECT_LE(view_.displayedWidth(), view_.viewport()->width());
  EXPECT_GE(view_.displayedWidth(), view_.viewport()->width() - 1);
  EXPECT_EQ(view_.horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(view_.verticalScrollBar()->maximum(), 0);

  // Actual Size: an inch of the 300 dpi page is an inch of a 96 dpi screen.
  view_.SetScreenDpi(96);
  // Setting the screen's dpi first makes the result independent of the machine: 96 / 300 gives 32
  // percent, and 800 pixels become 256.
  view_.FitTo(FitMode::ActualSize);
  EXPECT_DOUBLE_EQ(view_.zoom(), 32.0);
  EXPECT_EQ(view_.displayedWidth(), 256);

  Show(SquarePage(dir_, "nodpi.tif", 0));
  view_.FitTo(FitMode::ActualSize);
  EXPECT_DOUBLE_EQ(view_.zoom(), 100.0);
}

TEST_F(PageViewTest, SmoothScalingTurnsBlackAndWhiteToGrey) {
  // Stripes one pixel wide: halved, they are grey when smoothed and black or
  // white when each display pixel takes one page pixel.
  QStringList stripes;
  // The stripes fill 600 to 898 across and 500 to 700 down, which at half size covers the 130 x 80
  // sample taken from (310, 260) with room on every side.
  for (int x = 600; x < 900; x += 2) stripes << QStringLiteral("line %1,500 %1,700").arg(x);
  Show(SquarePage(dir_, "stripes.tif", 200, stripes));
  view_.SetZoom(50);
  auto greys = [&] {
    const QImage shown = view_.Grab();
    return CountPixels(shown.copy(310, 260, 130, 80), [](QRgb c) { return qGray(c) > 60 && qGray(c) < 200; });
  };
  view_.SetDisplayScaling(kOptimisedScaling);
  EXPECT_GT(greys(), 130 * 80 * 9 / 10);
  view_.SetDisplayScaling(kFastScaling);
  EXPECT_EQ(greys(), 0);
}

TEST_F(PageViewTest, MarksAreDrawnOverThePage) {
  Show(SquarePage(dir_));
  view_.FitTo(FitMode::FullPage);
  EXPECT_EQ(CountPixels(view_.Grab(), IsRed), 0);

  // The engine marks the document it holds; the view shows it on refresh.
  PageDocument& doc = view_.document();
  doc.AddGroup("DELETE");
  // The group must be current before the stamp is added, so that the stamp joins it and
  // DeleteGroup below takes it away.
  doc.SetCurrentGroup("DELETE");
  doc.SetStampStyle({QStringLiteral("DejaVu Sans"), 72, true, Qt::red});
  doc.AddTextStamp(QPoint(600, 400), QStringLiteral("X"));
  view_.Refresh();
  const QImage marked = view_.Grab();
  const QRect stampArea = view_.ImageToDisplay(QRect(600, 400, 200, 250));
  EXPECT_GT(CountPixels(marked.copy(stampArea), IsRed), 100);
  EXPECT_EQ(CountPixels(marked, IsRed), CountPixels(marked.copy(stampArea), IsRed));

  // Zoomed and scrolled, the mark moves with the page.
  view_.SetZoom(200);
  view_.SetScroll(1100, 700);
  const QImage zoomed = view_.Grab();
  // The mark's corner is now at 600 x 2 - 1100 = 100 across and 400 x 2 - 700 = 100 down. The
  // rectangle, 400 x 500 here, runs past the bottom of the grab, where QImage::copy fills in zeros
  // that IsRed does not count.
  EXPECT_GT(CountPixels(zoomed.copy(view_.ImageToDisplay(QRect(600, 400, 200, 250))), IsRed), 400);

  doc.DeleteGroup("DELETE");
  view_.Refresh();
  EXPECT_EQ(CountPixels(view_.Grab(), IsRed), 0);
}

// The viewer's Deskew: the page straightened in the view, saved into its
// file, and ImageMagick finds no tilt left.
TEST_F(PageViewTest, DeskewOfTheShownPageIsSavedStraight) {
  const QString file = dir_.file("tilted.tif");
  Tool("/usr/bin/convert", {"-size", "1200x900", "xc:white", "-fill", "black", "-draw", "rectangle 100,200 1100,215",
                            "-draw", "rectangle 100,400 1100,415", "-draw", "rectangle 100,600 1100,615", "-background",
                            "white", "-rotate", "3", "-monochrome", "-compress", "Group4", file});
  // Measures the file on disk, not the view, so the second reading depends on Save.
  auto angle = [&] {
    return Tool("/usr/bin/convert", {file, "-deskew", "40%", "-format", "%[deskew:angle]", "info:"}).toDouble();
  };
  // Without a known tilt to begin with, a final angle near zero would prove nothing.
  ASSERT_NEAR(angle(), -3.0, 0.5);
  Show(file);
  view_.FitTo(FitMode::FullPage);
  view_.document().Deskew();
  view_.document().Save();
  view_.Refresh();
  EXPECT_NEAR(angle(), 0.0, 0.3);
  EXPECT_EQ(view_.displayedWidth(), int(std::lround(view_.document().imageWidth() * view_.zoom() / 100)));
}

TEST_F(PageViewTest, ShowsADocumentOwnedElsewhere) {
  PageDocument doc;
  PageView shared(doc);
  shared.resize(300, 200);
  doc.Open(SquarePage(dir_));
  shared.Display();
  EXPECT_EQ(shared.imagePath(), doc.path());
  doc.AddTextStamp(QPoint(10, 10), QStringLiteral("mark"));
  EXPECT_EQ(&shared.document(), &doc);
  EXPECT_EQ(shared.document().stamps("Default").size(), 1u);
  // The test does not tell the view, which must still stop reporting a page.
  doc.Close();  // its owner lets go of the file
  EXPECT_FALSE(shared.imageDisplayed());
  EXPECT_EQ(shared.displayedWidth(), 0);
}

TEST_F(PageViewTest, PagesOfAFile) {
  // The second page has a black band over its top 100 rows. At 50 percent that is 50 rows, so the
  // pixel (100, 20) tells the two pages apart.
  const QString a = SquarePage(dir_, "a.tif"), b = SquarePage(dir_, "b.tif", 200, {"rectangle 0,0 999,99"});
  const QString both = dir_.file("both.tif");
  Tool("tiffcp", {a, b, both});
  Show(both);
  EXPECT_EQ(view_.pageCount(), 2);
  view_.FitTo(FitMode::FullPage);
  EXPECT_GT(Grey(view_.Grab(), 100, 20), 200);
  view_.SetPage(2);
  EXPECT_EQ(view_.page(), 2);
  EXPECT_LT(Grey(view_.Grab(), 100, 20), 60);
}

// Only the part of the page in view is scaled: what one paint renders never
// outgrows the view by more than a page pixel on each side, so no zoom can
// exhaust memory (at the highest zoom the whole page would be 3.3 billion
// pixels).
TEST_F(PageViewTest, WhatIsRenderedNeverOutgrowsTheView) {
  Show(SquarePage(dir_));
  for (double zoom : {10.0, 50.0, 100.0, 800.0, 3000.0, kMaxZoom}) {
    view_.SetZoom(zoom);
    // Half the maximum puts the view in the middle of a large page, with page left over on all
    // sides; where the page fits, the maximum is 0.
    view_.SetScroll(view_.horizontalScrollBar()->maximum() / 2, view_.verticalScrollBar()->maximum() / 2);
    view_.Grab();
    // A page pixel spans zoom / 100 display pixels, so at 800 percent the margin is 8 + 1 = 9.
    const int margin = int(std::ceil(zoom / 100)) + 1;
    const QRect bound = view_.viewport()->rect().adjusted(-margin, -margin, margin, margin);
    EXPECT_TRUE(bound.contains(view_.lastRenderedRect())) << zoom;
    EXPECT_LE(view_.lastRenderedBytes(), qsizetype(bound.width()) * bound.height() * 4) << zoom;
    EXPECT_GT(view_.lastRenderedBytes(), 0) << zoom;
  }
}

TEST_F(PageViewTest, ZoomsOntoARectangleOfThePage) {
  Show(SquarePage(dir_));
  view_.ZoomOnto(QRect(300, 200, 40, 40));
  // The 40 x 40 square would fill the 400-pixel height at 1000 percent; scroll bars lower that, so
  // the check asks for no more than 800 to be passed.
  EXPECT_GT(view_.zoom(), 800.0);
  const QPointF corner = view_.ImageToDisplay(QPointF(300, 200));
  EXPECT_NEAR(corner.x(), 0, 1);
  EXPECT_NEAR(corner.y(), 0, 1);
  const QPointF far = view_.ImageToDisplay(QPointF(340, 240));
  EXPECT_LE(far.x(), view_.viewport()->width() + 1);
  EXPECT_LE(far.y(), view_.viewport()->height() + 1);
}

TEST_F(PageViewTest, SelectionIsKeptAndAnnounced) {
  Show(SquarePage(dir_));
  QSignalSpy drawn(&view_, &PageView::selectionDrawn);
  view_.DrawSelectionRect(QRect(50, 60, 100, 80));
  EXPECT_EQ(view_.selectionRect(), QRect(50, 60, 100, 80));
  view_.DrawSelectionRect(QRect(0, 0, 0, 0));
  // A null rectangle clears the selection and is announced too, hence the count of two.
  EXPECT_TRUE(view_.selectionRect().isNull());
  ASSERT_EQ(drawn.count(), 2);
  EXPECT_EQ(drawn.at(0).at(0).toRect(), QRect(50, 60, 100, 80));
}

TEST_F(PageViewTest, PaintsThePageForPrintingWithOrWithoutMarks) {
  Show(SquarePage(dir_));
  view_.document().SetStampStyle({QStringLiteral("DejaVu Sans"), 72, true, Qt::red});
  view_.document().AddTextStamp(QPoint(600, 400), QStringLiteral("X"));
  for (bool marks : {true, false}) {
    QImage out(200, 160, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    platform::imaging::PaintPage(painter, view_.document(), QRectF(0, 0, 200, 160), marks);
    painter.end();
    EXPECT_LT(Grey(out, 64, 44), 60);  // the square at a fifth
    EXPECT_GT(Grey(out, 56, 44), 200);
    // One comparison serves both passes: more than 20 red pixels with marks, at most 20 without.
    EXPECT_EQ(CountPixels(out, IsRed) > 20, marks);
  }
}

}  // namespace

namespace {

struct ScrollCase {
  int direction;
  QPoint after;
};

class ScrollBy : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollBy, MovesTheViewByTheAmountInTheDirection) {
  TempFolder dir;
  PageView view;
  view.resize(300, 200);
  view.SetImagePath(SquarePage(dir));
  view.Display();
  view.SetZoom(100);
  // Starting away from the edges leaves room for 30 pixels in all four directions, so no limit
  // hides a wrong move.
  view.SetScroll(100, 100);
  view.Scroll(GetParam().direction, 30);
  EXPECT_EQ(QPoint(view.scrollX(), view.scrollY()), GetParam().after);
}

// 0 adds the amount to the vertical scroll, 100 + 30 = 130, and 1 takes it away; 2 and 3 do the
// same to the horizontal.
INSTANTIATE_TEST_SUITE_P(Directions, ScrollBy,
                         ::testing::Values(ScrollCase{0, {100, 130}}, ScrollCase{1, {100, 70}},
                                           ScrollCase{2, {130, 100}}, ScrollCase{3, {70, 100}}));

}  // namespace
