/*
 * Edits pages through PageDocument, saves them and measures the result with outside tools, mostly
 * as counts of black pixels in a region. A document is opened, changed in memory and written back
 * by Save, so the files on disk are inspected after that call. Marks such as stamps and filled
 * rectangles live beside the pixels, in named groups, until they are burnt in. The parameterised
 * tests at the end move a rectangle mark with the page and compare it with ImageMagick moving the
 * same rectangle drawn as ink.
 */
#include "platform/imaging/page_document.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>

#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using platform::imaging::Compression;
using platform::imaging::FileType;
using platform::imaging::PageDocument;
using platform::imaging::PageType;
using testing_support::MagickBlackPixels;
using testing_support::RunTool;
using testing_support::SamePixels;
using testing_support::SameTiff;
using testing_support::TempFolder;
using testing_support::TiffInfoField;
using testing_support::Tool;

// The page is 400 x 300 pixels and bilevel, so black pixels can be counted exactly. An empty
// drawing list gives a blank page.
QString Page(const TempFolder& dir, const QString& name, const QStringList& draw, int dpi = 300) {
  const QString path = dir.file(name);
  QStringList args = {"-size", "400x300", "xc:white", "-fill", "black"};
  for (const QString& d : draw) args << "-draw" << d;
  args << "-density" << QString::number(dpi) << "-units"
       << "PixelsPerInch"
       << "-monochrome"
       << "-compress"
       << "Group4" << path;
  Tool("/usr/bin/convert", args);
  return path;
}

// The pages carry different drawings, so they can be told apart after joining.
QString ThreePages(const TempFolder& dir) {
  const QString path = dir.file("doc.tif");
  Tool("tiffcp", {Page(dir, "1.tif", {"rectangle 10,10 50,50"}), Page(dir, "2.tif", {"rectangle 100,20 300,60"}),
                  Page(dir, "3.tif", {"circle 200,150 200,200"}), path});
  return path;
}

QString PageOf(const TempFolder& dir, const QString& file, int index) {
  const QString path = dir.file(QStringLiteral("page%1.tif").arg(index));
  Tool("tiffcp", {QStringLiteral("%1,%2").arg(file).arg(index), path});
  return path;
}

TEST(PageDocument, FourQuarterTurnsGiveTheOriginal) {
  TempFolder dir;
  const QString bw = Page(dir, "bw.tif", {"rectangle 10,10 50,50", "circle 300,100 320,140"});
  // The grey page has odd, unequal sides and uses LZW, so the turns are also tried away from
  // bilevel Group 4 data.
  const QString grey = dir.file("grey.tif");
  Tool("/usr/bin/convert", {"-size", "123x77", "gradient:black-white", "-depth", "8", "-density", "200", "-units",
                            "PixelsPerInch", "-compress", "LZW", grey});
  for (const QString& file : {bw, grey}) {
    const QString copy = file + ".orig";
    // Save overwrites the opened file, so the original is kept aside for the comparisons.
    QFile::copy(file, copy);
    PageDocument doc;
    doc.Open(file);
    doc.RotateQuarterTurn();
    doc.Save();
    const QStringList turned = TiffInfoField(file, "Image Width");
    EXPECT_EQ(turned.size(), 1);
    EXPECT_NE(turned, TiffInfoField(copy, "Image Width")) << "one turn swaps width and height";
    // Three more turns complete the full circle. Saving in between sends the page through the file
    // at each step, so a loss in writing or reading would add up.
    for (int i = 0; i < 3; ++i) {
      doc.RotateQuarterTurn();
      EXPECT_TRUE(doc.isModified());
      doc.Save();
      EXPECT_FALSE(doc.isModified());
    }
    EXPECT_TRUE(SamePixels(copy, file)) << file.toStdString();
    EXPECT_EQ(TiffInfoField(file, "Compression Scheme"), TiffInfoField(copy, "Compression Scheme"));
    EXPECT_EQ(TiffInfoField(file, "Resolution"), TiffInfoField(copy, "Resolution"));
  }
}

TEST(PageDocument, MarksAreBurntInExceptTheNamedGroupAndOtherPagesStay) {
  TempFolder dir;
  const QString file = ThreePages(dir);
  const QString before1 = PageOf(dir, file, 0);
  const QString before3 = PageOf(dir, file, 2);

  PageDocument doc;
  doc.Open(file);
  EXPECT_EQ(doc.pageCount(), 3);
  // The document counts pages from 1, while the pixel counter takes an index from 0: page 2 here
  // is index 1 there.
  doc.SetPage(2);
  // Counted before any mark exists; the drawn bar lies in rows 20 to 60, above the places where
  // the stamps go.
  const long long blackBefore = MagickBlackPixels(file, 1, 0, 0, 400, 300);

  // Sets the group that receives the stamps added from here on, until another group is named.
  doc.SetCurrentGroup("DELETE");
  // Code 255 comes out as red, so the lowest byte of a colour code is the red part.
  doc.SetStampStyle({"Arial", 30, true, platform::imaging::ColourFromCode(255)});
  EXPECT_EQ(doc.stampStyle().colour, QColor(Qt::red));
  doc.AddTextStamp({20, 150}, "X");
  doc.SetCurrentGroup("Imprint");
  doc.SetStampStyle({"Arial", 10, true, Qt::black});
  doc.AddTextStamp({220, 200}, "Paid\n\rChecked");
  EXPECT_EQ(doc.groupCount(), 2);
  EXPECT_EQ(doc.groupName(0), "DELETE");

  // The argument names the groups to leave out. The imprint becomes pixels and its group
  // disappears, while the deletion mark stays as a mark.
  doc.BurnInMarks({"DELETE"});
  EXPECT_EQ(doc.groupCount(), 1);
  EXPECT_EQ(doc.stamps("DELETE").size(), 1u);
  doc.Save();

  EXPECT_EQ(TiffInfoField(file, "Compression Scheme").size(), 3);
  EXPECT_EQ(TiffInfoField(file, "Bits/Sample"), QStringList({"1", "1", "1"}));
  // The stamp is in the pixels at its place; the deletion cross is not.
  EXPECT_EQ(MagickBlackPixels(file, 1, 0, 100, 200, 200), 0);
  // The region starts 5 pixels left of and above the stamp position, which allows for glyph edges
  // that reach slightly outside it.
  EXPECT_GT(MagickBlackPixels(file, 1, 215, 195, 185, 105), 100);
  // Rows 0 to 189 end above the stamp, so the count there must be exactly what it was before.
  EXPECT_EQ(MagickBlackPixels(file, 1, 0, 0, 400, 190), blackBefore);
  // Two lines of text: the second line lies below the first.
  EXPECT_GT(MagickBlackPixels(file, 1, 215, 250, 185, 50), 0);
  EXPECT_TRUE(SameTiff(before1, PageOf(dir, file, 0)));
  EXPECT_TRUE(SameTiff(before3, PageOf(dir, file, 2)));
}

TEST(PageDocument, DeskewStraightensATiltedPage) {
  TempFolder dir;
  const QString file = dir.file("tilted.tif");
  Tool("/usr/bin/convert", {"-size", "1200x900", "xc:white", "-fill", "black", "-draw", "rectangle 100,200 1100,215",
                            "-draw", "rectangle 100,400 1100,415", "-draw", "rectangle 100,600 1100,615", "-background",
                            "white", "-rotate", "3", "-monochrome", "-compress", "Group4", file});
  // The tool reports a box such as 1000x16+0+22; the text between the x and the first plus sign is
  // the height, here 16.
  auto barHeight = [&](const QString& path) {
    // The trimmed box of the first bar's band: about 16 pixels when level.
    const QString box =
        Tool("/usr/bin/convert", {path, "-crop", "1000x150+150+120", "+repage", "-format", "%@", "info:"});
    return box.section('x', 1).section('+', 0, 0).toInt();
  };
  // Measured before the document is saved, because Save replaces the tilted file.
  const int before = barHeight(file);
  PageDocument doc;
  doc.Open(file);
  doc.Deskew();
  doc.Save();
  // At 3 degrees a line climbs about 52 pixels over a width of 1000, so a tilted bar needs a far
  // taller box than its own 16 pixels. This makes sure the page was tilted to begin with.
  EXPECT_GT(before, 40);
  // The limit of 24 allows for a small remaining tilt.
  EXPECT_LT(barHeight(file), 24);
}

TEST(PageDocument, DespeckleRemovesDotsAndKeepsShapes) {
  TempFolder dir;
  const QString file = Page(dir, "specks.tif",
                            {"rectangle 100,100 199,149", "point 20,20", "point 300,40", "rectangle 350,250 351,251"});
  PageDocument doc;
  doc.Open(file);
  doc.Despeckle();
  doc.Save();
  // The block spans columns 100 to 199 and rows 100 to 149, both ends included, which is 100 x 50
  // pixels. The single dots and the 2 x 2 speck must be gone.
  EXPECT_EQ(MagickBlackPixels(file, 0, 0, 0, 400, 300), 100 * 50);
}

// Specks of 2 x 2 and 3 x 3 beside a 100 x 50 block: the strength says up to
// which size a dot goes; the default is the engine's clean-up as it was.
TEST(PageDocument, DespeckleStrengthSetsTheLargestSpeckRemoved) {
  struct Case {
    int strength;  // 0: the default
    long long black;
  } cases[] = {{0, 5000 + 2 * 9}, {1, 5000 + 4 + 2 * 9}, {2, 5000 + 2 * 9}, {3, 5000}, {4, 5000}};
  // The block has 5000 pixels, the small speck 4 and the two larger ones 9 each. Strength 1 leaves
  // all 5022, strength 2 takes the small speck and leaves 5018, and from 3 on the block alone
  // remains. The default gives the same result as 2.
  for (const Case& c : cases) {
    TempFolder dir;
    const QString file = Page(
        dir, "specks.tif",
        {"rectangle 100,100 199,149", "rectangle 20,20 21,21", "rectangle 300,40 302,42", "rectangle 350,250 352,252"});
    // Confirms the drawing itself, so that a wrong count later can be put down to the clean-up.
    ASSERT_EQ(MagickBlackPixels(file, 0, 0, 0, 400, 300), 5000 + 4 + 2 * 9);
    PageDocument doc;
    doc.Open(file);
    // Zero is just this table's sign for the call without an argument; passed as a real strength
    // it is refused, as checked after the loop.
    if (c.strength == 0) {
      doc.Despeckle();
    } else {
      doc.Despeckle(c.strength);
    }
    doc.Save();
    EXPECT_EQ(MagickBlackPixels(file, 0, 0, 0, 400, 300), c.black) << c.strength;
  }
  TempFolder dir;
  PageDocument doc;
  doc.Open(Page(dir, "p.tif", {"point 5,5"}));
  EXPECT_THROW(doc.Despeckle(0), common::QmError);

  // A grey page: of a 3 x 3 speck the default median leaves a plus sign of
  // five pixels, strength 3 nothing.
  for (int strength : {0, 3}) {
    const QString grey = dir.file(QStringLiteral("grey%1.tif").arg(strength));
    Tool("/usr/bin/convert",
         {"-size", "200x100", "xc:white", "-fill", "black", "-draw", "rectangle 50,50 52,52", "-draw",
          "rectangle 100,20 179,79", "-depth", "8", "-type", "Grayscale", "-compress", "LZW", grey});
    PageDocument g;
    g.Open(grey);
    if (strength == 0) {
      g.Despeckle();
    } else {
      g.Despeckle(strength);
    }
    g.Save();
    // With a 3 x 3 median, a corner of the speck sees 4 black pixels of 9 and turns white, the
    // middle of a side sees 6 and stays, and so does the centre. That leaves 4 + 1 = 5.
    EXPECT_EQ(MagickBlackPixels(grey, 0, 40, 40, 20, 20), strength == 0 ? 5 : 0) << strength;
    // The filter may round off the corners of the block, so fewer than 40 of its 4800 pixels may
    // be missing.
    EXPECT_GT(MagickBlackPixels(grey, 0, 100, 20, 80, 60), 80 * 60 - 40) << strength;  // the block stays
  }
}

TEST(PageDocument, ConvertCropAndSaveAs) {
  TempFolder dir;
  const QString jpeg = dir.file("grey.tif");
  Tool("/usr/bin/convert",
       {"-size", "300x200", "xc:white", "-fill", "gray(40)", "-draw", "rectangle 20,20 120,120", "-depth", "8", "-type",
        "Grayscale", "-density", "200", "-units", "PixelsPerInch", "-compress", "JPEG", jpeg});
  PageDocument doc;
  doc.Open(jpeg);
  EXPECT_EQ(doc.compression(), Compression::Jpeg);
  EXPECT_EQ(doc.pageType(), PageType::Gray8);
  // The compression has to change along with the type, because Group 4 holds bilevel pages.
  doc.ConvertToBlackAndWhite();
  EXPECT_EQ(doc.pageType(), PageType::BlackAndWhite);
  EXPECT_EQ(doc.compression(), Compression::CcittGroup4);
  doc.Crop(QRect(10, 10, 150, 100));
  doc.Save();
  EXPECT_EQ(TiffInfoField(jpeg, "Compression Scheme"), QStringList({"CCITT Group 4"}));
  // The tool prints the length on the same line as the width, so this one string checks both sides
  // of the crop.
  EXPECT_EQ(TiffInfoField(jpeg, "Image Width"), QStringList({"150 Image Length: 100"}));
  // The square covers 20 to 120 both ways, which is 101 pixels. After cutting 10 from the left and
  // top it starts at 10, fits across the 150 columns, but has just rows 10 to 99 left, which is
  // 90.
  EXPECT_EQ(MagickBlackPixels(jpeg, 0, 0, 0, 150, 100), 101 * 90);  // the square, cut at the bottom

  const QString out = dir.file("out.jpg");
  // The page in memory is bilevel at this point; the requested type makes it a colour page for the
  // JPEG file.
  doc.SaveAs(out, FileType::Jpeg, PageType::Rgb24, Compression::Jpeg);
  EXPECT_EQ(Tool("identify", {"-format", "%m %wx%h", out}).trimmed(), "JPEG 150x100");
}

TEST(PageDocument, GroupsAndReleasingTheFile) {
  TempFolder dir;
  const QString file = Page(dir, "p.tif", {"rectangle 10,10 50,50"});
  PageDocument doc;
  doc.Open(file);
  doc.AddTextStamp({10, 10}, "A");  // no current group: a default one
  EXPECT_EQ(doc.groupCount(), 1);
  doc.DeleteGroup("DELETE");  // absent: nothing happens
  doc.AddGroup("DELETE");
  // The default group was created first, so it is at index 0 and is the one that goes.
  doc.DeleteGroup(doc.groupName(0));
  EXPECT_EQ(doc.groupCount(), 1);
  EXPECT_EQ(doc.groupName(0), "DELETE");
  doc.SetPage(1);  // a page shown again starts without marks
  EXPECT_EQ(doc.groupCount(), 0);
  doc.Close();
  EXPECT_FALSE(doc.isOpen());
  EXPECT_TRUE(QFile::remove(file));
  EXPECT_THROW(doc.RotateQuarterTurn(), std::exception);
  // The file was removed just above, so opening it again must fail.
  EXPECT_THROW(doc.Open(file), std::exception);
}

}  // namespace

namespace {

// One operation on the page, as the document does it and as ImageMagick's
// arguments do it.
struct PageMove {
  const char* name;
  std::function<void(PageDocument&)> apply;
  QStringList magick;
};

class RectMarksMove : public ::testing::TestWithParam<PageMove> {};

TEST_P(RectMarksMove, WithThePageAsImageMagickMovesADrawnRectangle) {
  const PageMove& move = GetParam();
  TempFolder dir;
  const QString blank = Page(dir, "blank.tif", {});
  // ImageMagick's rectangle includes both corners: 60 x 40 pixels at (20, 30).
  QStringList args = {blank, "-fill", "black", "-draw", "rectangle 20,30 79,69"};
  // The move comes after the drawing in the argument list, so ImageMagick turns or crops a page
  // that already has the rectangle.
  args << move.magick << "-monochrome" << dir.file("expected.tif");
  Tool("/usr/bin/convert", args);
  PageDocument doc;
  doc.Open(blank);
  // The width and height of a QRect count pixels, so 60 x 40 at (20, 30) covers columns 20 to 79
  // and rows 30 to 69, the same as the drawn rectangle.
  doc.AddFilledRect("Redaction", QRect(20, 30, 60, 40));
  move.apply(doc);
  // The mark must still be a mark after the move; had the move burnt it in, the pixels alone could
  // not tell.
  EXPECT_TRUE(doc.hasFilledRects());
  doc.BurnInMarks();
  doc.SaveAs(dir.file("ours.tif"), FileType::Tiff, PageType::BlackAndWhite, Compression::CcittGroup4);
  EXPECT_TRUE(SamePixels(dir.file("ours.tif"), dir.file("expected.tif"))) << move.name;
}

// The right angles and the half turn keep the whole rectangle. The first crop leaves its lower
// right part of 30 x 20 pixels in the new corner, and the second leaves columns 20 to 39, so the
// marks must be clipped as well as shifted.
INSTANTIATE_TEST_SUITE_P(
    Moves, RectMarksMove,
    ::testing::Values(PageMove{"right", [](PageDocument& d) { d.RotateQuarterTurn(); }, {"-rotate", "90"}},
                      PageMove{"left", [](PageDocument& d) { d.RotateQuarterTurnLeft(); }, {"-rotate", "-90"}},
                      PageMove{"half", [](PageDocument& d) { d.HalfTurn(); }, {"-rotate", "180"}},
                      PageMove{"crop",
                               [](PageDocument& d) { d.Crop(QRect(50, 50, 300, 200)); },
                               {"-crop", "300x200+50+50", "+repage"}},
                      PageMove{"crop through it",
                               [](PageDocument& d) { d.Crop(QRect(0, 0, 40, 300)); },
                               {"-crop", "40x300+0+0", "+repage"}}),
    [](const auto& info) {
      QString name = QString::fromLatin1(info.param.name);
      // GoogleTest does not accept spaces in the names of parameterised tests, so "crop through
      // it" becomes crop_through_it.
      return name.replace(' ', '_').toStdString();
    });

TEST(RectMarks, TheClickedMarkIsSelectedAndDeletedUnburnt) {
  TempFolder dir;
  PageDocument doc;
  doc.Open(Page(dir, "p.tif", {}));
  doc.AddFilledRect("Redaction", QRect(10, 10, 50, 50));
  EXPECT_EQ(doc.selectedMark(), QRect(10, 10, 50, 50));  // the one just drawn
  doc.AddFilledRect("Redaction", QRect(200, 100, 40, 40));
  doc.SelectMarkAt(QPoint(30, 30));
  EXPECT_EQ(doc.selectedMark(), QRect(10, 10, 50, 50));
  // A click beside both marks clears the selection and does not keep the previous one.
  doc.SelectMarkAt(QPoint(150, 30));
  EXPECT_TRUE(doc.selectedMark().isEmpty());
  doc.DeleteSelectedMarks();  // nothing selected: nothing goes
  EXPECT_EQ(doc.filledRects("Redaction").size(), 2u);
  doc.SelectMarkAt(QPoint(30, 30));
  doc.DeleteSelectedMarks();
  EXPECT_EQ(doc.filledRects("Redaction"), std::vector<QRect>{QRect(200, 100, 40, 40)});
  doc.Save();
  EXPECT_EQ(MagickBlackPixels(doc.path(), 0, 0, 0, 400, 300), 0);  // marks are never saved unburnt
  doc.BurnInMarks();
  doc.Save();
  // The first mark was deleted, so the 40 x 40 pixels of the second are the only ink on the page;
  // the next count shows that they lie in its place.
  EXPECT_EQ(MagickBlackPixels(doc.path(), 0, 0, 0, 400, 300), 40 * 40);
  EXPECT_EQ(MagickBlackPixels(doc.path(), 0, 200, 100, 40, 40), 40 * 40);
}

TEST(RectMarks, StayOutOfTheCurrentGroupAndAreBurntBeforeADeskew) {
  TempFolder dir;
  PageDocument doc;
  doc.Open(Page(dir, "p.tif", {}));
  doc.SetCurrentGroup("DELETE");
  doc.AddTextStamp(QPoint(5, 5), "X");
  // The rectangle names its own group while DELETE is current, so deleting DELETE below must take
  // the stamp and leave the rectangle.
  doc.AddFilledRect("Redaction", QRect(100, 100, 30, 20));
  doc.DeleteGroup("DELETE");
  EXPECT_EQ(doc.filledRects("Redaction").size(), 1u);
  // Straightening turns the pixels by a free angle, which a plain rectangle mark could not follow,
  // so the mark is in the page before it starts.
  doc.Deskew();
  EXPECT_FALSE(doc.hasFilledRects());
  doc.Save();
  // The burnt rectangle is level and is the only ink on the page, so the deskew must leave it
  // where it was: 600 black pixels.
  EXPECT_EQ(MagickBlackPixels(doc.path(), 0, 100, 100, 30, 20), 30 * 20);
}

}  // namespace
