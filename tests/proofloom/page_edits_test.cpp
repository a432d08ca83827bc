#include "proofloom/engine/page_edits.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <functional>

#include "common/prompter.h"
#include "platform/imaging/page_file.h"
#include "tests/proofloom/page_fixtures.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using proofloom::PageOperation;
using proofloom_testing::Kind;
using proofloom_testing::NumberedFile;
using proofloom_testing::PageNumbers;
using proofloom_testing::PageOf;
using proofloom_testing::SamePage;
using testing_support::ReadAll;
using testing_support::TempFolder;
using testing_support::TiffInfoField;
using testing_support::Tool;

TEST(GridQuestion, BothFormsForEveryVerb) {
  struct Case {
    char letter;
    int files, pages;
    const char* expected;
  };
  const std::vector<Case> cases{
      {'R', 1, 1, "This will rotate 1 pages.  Do you wish to continue?"},
      {'L', 1, 3, "This will rotate 3 pages.  Do you wish to continue?"},
      {'P', 2, 5, "This will despeckle 5 pages in 2 separate files.  Do you wish to continue?"},
      {'K', 16, 40, "This will deskew 40 pages in 16 separate files.  Do you wish to continue?"},
      {'I', 1, 2, "This will invert 2 pages.  Do you wish to continue?"},
      {'A', 3, 3, "This will crop 3 pages in 3 separate files.  Do you wish to continue?"},
      {'F', 1, 1, "This will flip 1 pages.  Do you wish to continue?"},
      {'R', 0, 0, "This will rotate 0 pages in 0 separate files.  Do you wish to continue?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proofloom::ConfirmQuestion(proofloom::OperationOfLetter(QChar(c.letter)), c.files, c.pages), c.expected);
  }
}

TEST(GridQuestion, StatusTexts) {
  const QString path = "/scans/a.tif";
  const std::vector<std::pair<char, QString>> cases{
      {'R', "Rotating /scans/a.tif 90 degrees clockwise (Page 2 of 12)"},
      {'L', "Rotating /scans/a.tif 90 degrees counterclockwise (Page 2 of 12)"},
      {'P', "Despeckling /scans/a.tif (Page 2 of 12)"},
      {'K', "Straightening /scans/a.tif (Page 2 of 12)"},
      {'I', "Inverting /scans/a.tif (Page 2 of 12)"},
      {'A', "Cropping /scans/a.tif (Page 2 of 12)"},
      {'F', "Flipping /scans/a.tif (Page 2 of 12)"},
      {'C', ""},
  };
  for (const auto& [letter, text] : cases) {
    EXPECT_EQ(proofloom::OperationStatusText(proofloom::OperationOfLetter(QChar(letter)), path, 2, 12), text);
  }
}

TEST(GridQuestion, KeysAndTheirControlForms) {
  struct Case {
    int code;
    char letter;
    bool ctrl;
  };
  for (const Case& c : std::vector<Case>{
           {'r', 'R', false}, {'R', 'R', false}, {18, 'R', true}, {13, 'M', true}, {4, 'D', true}, {'.', '.', false}}) {
    const proofloom::GridKey key = proofloom::ReadGridKey(c.code);
    EXPECT_EQ(key.letter, QChar(c.letter)) << c.code;
    EXPECT_EQ(key.withCtrl, c.ctrl) << c.code;
  }
}

TEST(GridQuestion, AsksWithPageCountsAndOnlyForPageOperations) {
  TempFolder dir;
  const QString two = NumberedFile(dir, "two.tif", {1, 2});
  const QString one = NumberedFile(dir, "one.tif", {3});
  common::ScriptedPrompter prompter;
  prompter.QueueAnswer(common::MsgResult::Yes);
  EXPECT_TRUE(proofloom::ConfirmImageOperation(prompter, 'p', {two, one, dir.file("unreadable.tif")}));
  prompter.QueueAnswer(common::MsgResult::No);
  EXPECT_FALSE(proofloom::ConfirmImageOperation(prompter, 18, {two}));
  EXPECT_TRUE(proofloom::ConfirmImageOperation(prompter, 'c', {two}));
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(prompter.calls()[0].message.text,
            "This will despeckle 3 pages in 3 separate files.  Do you wish to continue?");
  EXPECT_EQ(prompter.calls()[0].message.title, "Proofloom");
  EXPECT_EQ(prompter.calls()[0].message.buttons, common::MsgButtons::YesNo);
  EXPECT_EQ(prompter.calls()[1].message.text, "This will rotate 2 pages.  Do you wish to continue?");
}

QStringList Applied(const QString& path, const QList<char>& letters) {
  QStringList statuses;
  for (char letter : letters) {
    const proofloom::FileChange change = proofloom::ApplyToAllPages(proofloom::OperationOfLetter(QChar(letter)), path,
                                                                    [&](const QString& text) { statuses << text; });
    EXPECT_FALSE(change.failed()) << letter << " " << (change.failure ? change.failure->description() : QString())
                                                         .toStdString()
                                  << change.reasons.join("; ").toStdString();
  }
  return statuses;
}

class PageOperationsOnKind : public testing::TestWithParam<Kind> {};

TEST_P(PageOperationsOnKind, KeepTypeCompressionAndResolution) {
  TempFolder dir;
  const QString file = NumberedFile(dir, "doc.tif", {1, 2}, GetParam());
  const QStringList compression = TiffInfoField(file, "Compression Scheme");
  const QStringList bits = TiffInfoField(file, "Bits/Sample");
  const QStringList resolution = TiffInfoField(file, "Resolution");
  Applied(file, {'R', 'I', 'F', 'L'});
  EXPECT_EQ(TiffInfoField(file, "Compression Scheme"), compression);
  EXPECT_EQ(TiffInfoField(file, "Bits/Sample"), bits);
  EXPECT_EQ(TiffInfoField(file, "Resolution"), resolution);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PageOperationsOnKind, testing::Values(Kind::G4, Kind::Lzw, Kind::Jpeg));

class LosslessOnKind : public testing::TestWithParam<Kind> {};

TEST_P(LosslessOnKind, TurnsFlipsAndInvertsUndoThemselves) {
  TempFolder dir;
  const std::vector<QList<char>> sequences{{'R', 'R', 'R', 'R'}, {'R', 'L'}, {'F', 'F'}, {'I', 'I'}};
  for (const QList<char>& sequence : sequences) {
    const QString file = NumberedFile(dir, "doc.tif", {1, 2, 3}, GetParam());
    // The baseline is a page as our writer writes it, so tiffcmp compares
    // the pixels and not how ImageMagick cut its strips.
    Applied(file, {'I'});
    const QString before = dir.file("before.tif");
    QFile::remove(before);
    ASSERT_TRUE(QFile::copy(file, before));
    Applied(file, sequence);
    for (int page = 1; page <= 3; ++page) {
      EXPECT_TRUE(SamePage(PageOf(dir, file, page), PageOf(dir, before, page))) << sequence.size() << " " << page;
    }
    QFile::remove(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LosslessOnKind, testing::Values(Kind::G4, Kind::Lzw));

TEST(PageOperations, StatusPageByPageAndOneWrite) {
  TempFolder dir;
  const QString file = NumberedFile(dir, "doc.tif", {1, 2, 3});
  EXPECT_EQ(Applied(file, {'R'}), QStringList({"Rotating " + file + " 90 degrees clockwise (Page 1 of 3)",
                                               "Rotating " + file + " 90 degrees clockwise (Page 2 of 3)",
                                               "Rotating " + file + " 90 degrees clockwise (Page 3 of 3)"}));
  EXPECT_EQ(TiffInfoField(file, "Image Width"),
            QStringList({"160 Image Length: 240", "160 Image Length: 240", "160 Image Length: 240"}));
}

TEST(PageOperations, SelectedPagesOnlyOthersUntouched) {
  TempFolder dir;
  const QString file = NumberedFile(dir, "doc.tif", {1, 2, 3, 4});
  const proofloom::FileChange change = proofloom::ApplyToPages(PageOperation::Flip, file, {3, 1});
  EXPECT_TRUE(change.written);
  EXPECT_EQ(PageNumbers(dir, file), QList<int>({0, 2, 0, 4}));
  proofloom::RotateCurrentRight(file, 1);
  proofloom::RotateCurrentLeft(file, 1);
  proofloom::ApplyToPages(PageOperation::Flip, file, {1, 3});
  EXPECT_EQ(PageNumbers(dir, file), QList<int>({1, 2, 3, 4}));
  EXPECT_THROW(proofloom::RotateCurrentRight(file, 5), common::QmError);
}

TEST(PageOperations, CleanDeskewCropWriteOnlyWhenChanged) {
  TempFolder dir;
  // A page whose content already reaches its edges: nothing to trim.
  const QString full = dir.file("full.tif");
  Tool("convert", {"-size", "120x90", "xc:black", "-monochrome", "-compress", "Group4", full});
  const QByteArray before = ReadAll(full);
  for (char letter : {'A', 'P'}) {
    const proofloom::FileChange change =
        proofloom::ApplyToAllPages(proofloom::OperationOfLetter(QChar(letter)), full, {});
    EXPECT_FALSE(change.written) << letter;
    EXPECT_FALSE(change.failed()) << letter;
  }
  EXPECT_EQ(ReadAll(full), before);

  // A small mark in the middle of a white page: cropped to it and a margin.
  const QString framed = dir.file("framed.tif");
  Tool("convert", {"-size", "600x600", "xc:white", "-fill", "black", "-draw", "rectangle 250,260 349,339", "-density",
                   "100", "-units", "PixelsPerInch", "-monochrome", "-compress", "Group4", framed});
  EXPECT_TRUE(proofloom::ApplyToAllPages(PageOperation::Crop, framed, {}).written);
  EXPECT_EQ(TiffInfoField(framed, "Image Width"), QStringList({"120 Image Length: 100"}));
  EXPECT_EQ(TiffInfoField(framed, "Compression Scheme"), QStringList({"CCITT Group 4"}));
}

// The skew ImageMagick measures on a page, in degrees.
double MeasuredSkew(const QString& page) {
  return Tool("convert", {page, "-deskew", "40%", "-format", "%[deskew:angle]", "info:"}).toDouble();
}

// Four bars across a page, drawn straight or turned by `degrees`.
QString BarsPage(const TempFolder& dir, const QString& name, double degrees) {
  const QString path = dir.file(name);
  Tool("convert",
       {"-size", "1000x1300", "xc:white", "-fill", "black", "-draw", "rectangle 100,100 900,130", "-draw",
        "rectangle 100,300 900,330", "-draw", "rectangle 100,500 900,530", "-draw", "rectangle 100,700 900,730",
        "-rotate", QString::number(degrees), "-monochrome", "-compress", "Group4", path});
  return path;
}

TEST(PageOperations, DeskewStraightensATiltedPageAndLeavesAStraightOne) {
  TempFolder dir;
  const QString tilted = BarsPage(dir, "tilted.tif", 3);
  const QString straight = BarsPage(dir, "straight.tif", 0);
  ASSERT_GT(std::abs(MeasuredSkew(tilted)), 2.5);
  const QString both = dir.file("both.tif");
  Tool("tiffcp", {tilted, straight, both});
  const QString straightBefore = PageOf(dir, both, 2);

  const proofloom::FileChange change = proofloom::ApplyToAllPages(PageOperation::Straighten, both, {});
  EXPECT_TRUE(change.written);
  EXPECT_FALSE(change.failed());
  EXPECT_LT(std::abs(MeasuredSkew(PageOf(dir, both, 1))), 0.5);
  EXPECT_TRUE(SamePage(PageOf(dir, both, 2), straightBefore));
  EXPECT_EQ(TiffInfoField(both, "Compression Scheme"), QStringList({"CCITT Group 4", "CCITT Group 4"}));

  // A file of straight pages only is not written at all.
  const QByteArray before = ReadAll(straight);
  const proofloom::FileChange none = proofloom::ApplyToAllPages(PageOperation::Straighten, straight, {});
  EXPECT_FALSE(none.written);
  EXPECT_FALSE(none.failed());
  EXPECT_EQ(ReadAll(straight), before);
}

TEST(PageOperations, JpegFileTurnsLosslesslyWhereItsSizeAllows) {
  TempFolder dir;
  const QString photo = dir.file("photo.jpg");
  Tool("convert", {"-size", "64x48", "plasma:fractal", "-seed", "7", "-quality", "90", photo});
  const QString copy = dir.file("original.jpg");
  ASSERT_TRUE(QFile::copy(photo, copy));
  Applied(photo, {'R', 'R', 'R', 'R'});
  const testing_support::ToolResult same = testing_support::RunTool("compare", {"-metric", "AE", photo, copy, "null:"});
  EXPECT_EQ(same.err.trimmed(), "0");
  Applied(photo, {'R'});
  EXPECT_EQ(Tool("identify", {"-format", "%wx%h", photo}), "48x64");

  // Not a whole number of blocks: decoded, turned and encoded again.
  const QString odd = dir.file("odd.jpg");
  Tool("convert", {"-size", "61x45", "plasma:fractal", odd});
  Applied(odd, {'L'});
  EXPECT_EQ(Tool("identify", {"-format", "%wx%h", odd}), "45x61");
}

TEST(PageOperations, UnreadableFileIsNamedAndOthersGoOn) {
  TempFolder dir;
  const QString good = NumberedFile(dir, "good.tif", {1});
  const QString bad = dir.Write("bad.tif", "not an image");
  const QStringList failed = proofloom::ApplyToFiles(PageOperation::Invert, {bad, good}, {});
  EXPECT_EQ(failed, QStringList({bad}));
  EXPECT_EQ(PageNumbers(dir, good), QList<int>({0}));
}

TEST(StripPages, DeleteSelectedPagesInOneWrite) {
  TempFolder dir;
  const QString file = NumberedFile(dir, "doc.tif", {1, 2, 3, 4, 5});
  proofloom::DeleteSelectedPages(file, {4, 2});
  EXPECT_EQ(PageNumbers(dir, file), QList<int>({1, 3, 5}));
  proofloom::DeleteSelectedPages(file, {1});
  EXPECT_EQ(PageNumbers(dir, file), QList<int>({3, 5}));
  const QByteArray before = ReadAll(file);
  EXPECT_THROW(proofloom::DeleteSelectedPages(file, {1, 2}), common::QmError);
  EXPECT_THROW(proofloom::DeleteSelectedPages(file, {3}), common::QmError);
  EXPECT_EQ(ReadAll(file), before);
}

TEST(StripPages, NewOrderAfterADrop) {
  struct Case {
    std::vector<int> dragged;
    int at;
    std::vector<int> expected;
  };
  const std::vector<Case> cases{
      {{5}, 1, {5, 1, 2, 3, 4}},                                   // the worked examples
      {{1, 2}, 4, {3, 1, 2, 4, 5}}, {{1, 2}, 1, {1, 2, 3, 4, 5}},  // a dragged page at the insert position
      {{2, 3}, 2, {1, 2, 3, 4, 5}}, {{3, 2}, 3, {1, 3, 2, 4, 5}}, {{2, 4}, 4, {1, 3, 2, 4, 5}},
      {{1}, 6, {2, 3, 4, 5, 1}},    {{4, 1}, 3, {2, 4, 1, 3, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proofloom::NewPageOrder(5, c.dragged, c.at), c.expected) << c.at;
  }
  EXPECT_THROW(proofloom::NewPageOrder(5, {6}, 1), common::QmError);
  EXPECT_THROW(proofloom::NewPageOrder(5, {2, 2}, 1), common::QmError);
  EXPECT_THROW(proofloom::NewPageOrder(5, {2}, 7), common::QmError);
}

TEST(StripPages, ReorderWritesTheNewOrder) {
  TempFolder dir;
  const QString file = NumberedFile(dir, "doc.tif", {1, 2, 3, 4, 5});
  proofloom::ReorderPages(file, {5}, 1);
  EXPECT_EQ(PageNumbers(dir, file), QList<int>({5, 1, 2, 3, 4}));
  proofloom::ReorderPages(file, {1, 2}, 1);  // old pages 5 and 1 to the front again
  EXPECT_EQ(PageNumbers(dir, file), QList<int>({5, 1, 2, 3, 4}));
  proofloom::ReorderPages(file, {1, 2}, 4);
  EXPECT_EQ(PageNumbers(dir, file), QList<int>({2, 5, 1, 3, 4}));
}

// A write stopped part-way (the file size limit of a full disk) leaves the
// file byte for byte as it was.
TEST(StripPages, FailedWritesLeaveTheFile) {
  TempFolder dir;
  const QString file = NumberedFile(dir, "doc.tif", {1, 2, 3, 4, 5, 6});
  const QByteArray before = ReadAll(file);
  const rlim_t limit = rlim_t(before.size() / 2);
  const std::vector<std::pair<const char*, std::function<void()>>> writes{
      {"reorder", [&] { proofloom::ReorderPages(file, {6}, 1); }},
      {"delete", [&] { proofloom::DeleteSelectedPages(file, {1}); }},
      {"turn", [&] { proofloom::RotateCurrentRight(file, 2); }},
  };
  for (const auto& [what, write] : writes) {
    testing_support::WithFileSizeLimit(limit, [&] { EXPECT_THROW(write(), common::QmError) << what; });
    EXPECT_EQ(ReadAll(file), before) << what;
  }
  proofloom::FileChange change;
  testing_support::WithFileSizeLimit(limit,
                                     [&] { change = proofloom::ApplyToAllPages(PageOperation::Invert, file, {}); });
  EXPECT_TRUE(change.failure.has_value());
  EXPECT_FALSE(change.written);
  EXPECT_EQ(ReadAll(file), before);
  EXPECT_EQ(testing_support::HiddenFilesIn(dir.path()).size(), 0);
}

}  // namespace

namespace {

// A picture of w x h pixels with edges and gradients in every direction, so
// a page turned the wrong way or shifted shows: P6 colour, P5 grey or P4
// black and white.
QString Picture(const TempFolder& dir, const QString& name, char kind, int w, int h) {
  QByteArray data = (QStringLiteral("P%1\n%2 %3\n").arg(kind).arg(w).arg(h) + (kind == '4' ? "" : "255\n")).toLatin1();
  const int rowBytes = (w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    QByteArray bits(rowBytes, '\0');
    for (int x = 0; x < w; ++x) {
      const bool square = ((x / 24) + (y / 16)) % 2 == 0;
      if (kind == '6') {
        data.append(char(x * 255 / w));
        data.append(char(y * 255 / h));
        data.append(char(square ? (x + 2 * y) % 256 : 40));
      } else if (kind == '5') {
        data.append(char(square ? (x * x / 5 + y) % 256 : (x + y) % 256));
      } else if (square && (x + y) % 3 != 0) {
        bits[x / 8] = char(bits[x / 8] | (0x80 >> (x % 8)));
      }
    }
    if (kind == '4') data.append(bits);
  }
  const QString path = dir.file(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
  return path;
}

// The stored data of every page, strip by strip, as tiffdump places them.
QList<QByteArray> StoredPageData(const QString& path) {
  const QString dump = Tool("tiffdump", {path});
  const QByteArray file = ReadAll(path);
  QList<QByteArray> pages;
  const auto values = [](const QString& block, const QString& tag) {
    const QRegularExpression line(tag + QStringLiteral(R"( \(\d+\) \w+ \(\d+\) \d+<([^>]*)>)"));
    QList<qint64> numbers;
    for (const QString& n : line.match(block).captured(1).split(' ', Qt::SkipEmptyParts)) numbers << n.toLongLong();
    return numbers;
  };
  for (const QString& block :
       dump.split(QRegularExpression(QStringLiteral("\\nDirectory \\d+:")), Qt::SkipEmptyParts).mid(1)) {
    const QList<qint64> offsets = values(block, "StripOffsets");
    const QList<qint64> counts = values(block, "StripByteCounts");
    EXPECT_EQ(offsets.size(), counts.size());
    QByteArray data;
    for (qsizetype i = 0; i < offsets.size() && i < counts.size(); ++i) data += file.mid(offsets[i], counts[i]);
    pages << data;
  }
  return pages;
}

// What tiffinfo says of every page that a turn and its inverse must keep.
std::string KeptFields(const QString& path) {
  QStringList kept;
  for (const char* field :
       {"Image Width", "Resolution", "Bits/Sample", "Compression Scheme", "Photometric Interpretation", "Samples/Pixel",
        "Rows/Strip", "Predictor", "YCbCr Subsampling", "DocumentName", "Software", "Artist", "Page Number"}) {
    kept << QString(field) + ": " + TiffInfoField(path, field).join(" | ");
  }
  return kept.join('\n').toStdString();
}

// A right turn and a left turn of one page, from the page strip, over the
// kinds of page scanners write, alone and together in one file, each page
// with its own DocumentName, Software and Artist: afterwards every page has
// the compression, predictor, colour space, strips, tags and pixels it had,
// and the pages not turned have the very data they had.
TEST(RewriteKeepsPages, TurnAndInverseOverPageKinds) {
  TempFolder dir;
  const QString colour = dir.file("colour.tif");
  const QString grey = dir.file("grey.tif");
  Tool("ppm2tiff", {"-c", "none", "-R", "200x200", Picture(dir, "c.ppm", '6', 320, 240), colour});
  Tool("ppm2tiff", {"-c", "none", "-R", "200x200", Picture(dir, "g.pgm", '5', 320, 240), grey});
  const QString g4 = dir.file("g4.tif");
  Tool("ppm2tiff", {"-c", "g4", "-R", "300x300", Picture(dir, "b.pbm", '4', 850, 1100), g4});
  const QString lzwColour = dir.file("lzw-colour.tif");
  const QString lzwGrey = dir.file("lzw-grey.tif");
  const QString jpeg = dir.file("jpeg-ycbcr.tif");
  Tool("tiffcp", {"-c", "lzw:2", "-r", "16", colour, lzwColour});
  Tool("tiffcp", {"-c", "lzw:2", "-r", "16", grey, lzwGrey});
  Tool("tiffcp", {"-c", "jpeg:75", "-r", "240", colour, jpeg});
  const QString multi = dir.file("multi.tif");
  Tool("tiffcp", {g4, lzwColour, lzwGrey, jpeg, multi});
  for (const QString& file : {g4, lzwColour, lzwGrey, jpeg, multi}) {
    for (int page = 0; page < platform::imaging::PageCount(file); ++page) {
      Tool("tiffset", {"-d", QString::number(page), "-s", "269", QStringLiteral("Batch 7 page %1").arg(page), file});
      Tool("tiffset", {"-d", QString::number(page), "-s", "305", "ScanStation 4.2", file});
      Tool("tiffset", {"-d", QString::number(page), "-s", "315", "A. Operator", file});
    }
  }
  EXPECT_EQ(TiffInfoField(lzwColour, "Predictor"), QStringList{"horizontal differencing 2 (0x2)"});
  EXPECT_EQ(TiffInfoField(jpeg, "Photometric Interpretation"), QStringList{"YCbCr"});

  for (const QString& file : {g4, lzwColour, lzwGrey, jpeg, multi}) {
    const int pages = platform::imaging::PageCount(file);
    for (int turned = 1; turned <= pages; ++turned) {
      SCOPED_TRACE(QStringLiteral("%1, page %2").arg(QFileInfo(file).fileName()).arg(turned).toStdString());
      const QString original = dir.file("original.tif");
      QFile::remove(original);
      ASSERT_TRUE(QFile::copy(file, original));
      const std::string fields = KeptFields(file);
      const QList<QByteArray> data = StoredPageData(file);

      for (PageOperation turn : {PageOperation::TurnRight, PageOperation::TurnLeft}) {
        const proofloom::FileChange change = proofloom::ApplyToPages(turn, file, {turned});
        ASSERT_TRUE(change.written && !change.failed());
      }
      EXPECT_NE(ReadAll(file), ReadAll(original)) << "the turned page was written";
      EXPECT_EQ(KeptFields(file), fields);
      const QList<QByteArray> after = StoredPageData(file);
      ASSERT_EQ(after.size(), pages);
      for (int page = 1; page <= pages; ++page) {
        const QString index = QStringLiteral("[%1]").arg(page - 1);
        EXPECT_TRUE(testing_support::SamePixels(original + index, file + index)) << "page " << page;
        if (page != turned) {
          EXPECT_TRUE(after[page - 1] == data[page - 1]) << "page " << page;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Every sample of a page as ImageMagick lists it, 16 bits each, with the
// page's colour type in the heading ("graya", "srgba"); `turn` degrees
// clockwise first.
std::string Samples(const QString& page, int turn = 0) {
  return Tool("/usr/bin/convert", {page, "-rotate", QString::number(turn), "-depth", "16", "txt:-"}).toStdString();
}

// A 16-bit page with an unassociated alpha that ImageMagick makes from the
// colour gradient, the alpha gradient, and `space` (such as "-colorspace
// Gray") after the alpha is put in.
void PageWithAlpha(const QString& path, const QString& colours, const QString& alpha, const QStringList& space) {
  Tool("/usr/bin/convert",
       QStringList{"-size", "7x5", colours, "(", "-size", "5x7", alpha, "-rotate", "90", ")", "-alpha", "off",
                   "-compose", "CopyOpacity", "-composite"} +
           space + QStringList{"-depth", "16", "-compress", "LZW", "-define", "tiff:alpha=unassociated", path});
}

// 16-bit colour with alpha and 16-bit grey with alpha, both LZW with
// differencing, as ImageMagick writes them (with white point and primaries
// for the colour page), each marked as a page of a document.
QString WidePages(const TempFolder& dir) {
  const QString colour = dir.file("rgba16.tif");
  const QString grey = dir.file("greya16.tif");
  PageWithAlpha(colour, "gradient:red-blue", "gradient:white-black", {});
  PageWithAlpha(grey, "gradient:gray90-gray10", "gradient:white-gray40", {"-colorspace", "Gray"});
  const QString file = dir.file("wide.tif");
  Tool("tiffcp", {colour, grey, file});
  for (const char* page : {"0", "1"}) Tool("tiffset", {"-d", page, "-s", "254", "2", file});
  return file;
}

}  // namespace

// A turned page keeps its samples whole: depth, alpha, colour type and the
// tags that describe it; the page not turned keeps its tags too; and both
// turned back are the pages they were.
TEST(PageEdits, TurnsKeepSixteenBitSamplesAlphaAndTags) {
  TempFolder dir;
  const QString file = WidePages(dir);
  const QString original = dir.file("original.tif");
  ASSERT_TRUE(QFile::copy(file, original));
  const auto page = [](const QString& path, int index) { return QStringLiteral("%1[%2]").arg(path).arg(index); };

  ASSERT_FALSE(proofloom::ApplyToPages(PageOperation::TurnRight, file, {1}).failed());
  EXPECT_EQ(Samples(page(file, 0)), Samples(page(original, 0), 90));
  EXPECT_EQ(Samples(page(file, 1)), Samples(page(original, 1)));
  ASSERT_FALSE(proofloom::ApplyToPages(PageOperation::TurnRight, file, {2}).failed());
  EXPECT_EQ(Samples(page(file, 1)), Samples(page(original, 1), 90));
  EXPECT_EQ(Samples(page(file, 0)).rfind("# ImageMagick pixel enumeration: 5,7,65535,srgba\n", 0), 0u);
  EXPECT_EQ(Samples(page(file, 1)).rfind("# ImageMagick pixel enumeration: 5,7,65535,graya\n", 0), 0u);

  const struct {
    const char* field;
    QStringList values;  // page 1, page 2
  } fields[] = {
      {"Bits/Sample", {"16", "16"}},
      {"Samples/Pixel", {"4", "2"}},
      {"Extra Samples", {"1<unassoc-alpha>", "1<unassoc-alpha>"}},
      {"Photometric Interpretation", {"RGB color", "min-is-black"}},
      {"Compression Scheme", {"LZW", "LZW"}},
      {"Subfile Type", {"multi-page document (2 = 0x2)", "multi-page document (2 = 0x2)"}},
      {"White Point", TiffInfoField(original, "White Point")},
      {"PrimaryChromaticities", TiffInfoField(original, "PrimaryChromaticities")},
  };
  for (const auto& f : fields)
    EXPECT_EQ(TiffInfoField(file, f.field).join(" | ").toStdString(), f.values.join(" | ").toStdString()) << f.field;
  EXPECT_EQ(TiffInfoField(original, "White Point").size(), 1);

  ASSERT_FALSE(proofloom::ApplyToPages(PageOperation::TurnLeft, file, {}).failed());
  for (int i : {0, 1}) EXPECT_EQ(Samples(page(file, i)), Samples(page(original, i))) << i;
}

// A JPEG file whose size is no whole number of its blocks is encoded again
// at the quality it was stored with, as ImageMagick estimates it; also when
// an APP segment ahead of its tables holds a thumbnail (as EXIF keeps one)
// made at another quality.
TEST(PageEdits, AJpegEncodedAgainKeepsItsQuality) {
  for (const bool thumbnail : {false, true}) {
    SCOPED_TRACE(thumbnail ? "with a thumbnail" : "plain");
    TempFolder dir;
    const QString jpeg = dir.file("odd.jpg");
    Tool("/usr/bin/convert", {"-seed", "7", "-size", "101x77", "plasma:fractal", "-quality", "80", jpeg});
    if (thumbnail) {
      const QString small = dir.file("small.jpg");
      Tool("/usr/bin/convert", {"-size", "16x12", "gradient:red-blue", "-quality", "30", small});
      const QByteArray inner = "Exif" + QByteArray(2, '\0') + ReadAll(small);
      const QByteArray whole = ReadAll(jpeg);
      QByteArray segment("\xFF\xE1", 2);
      segment += char((inner.size() + 2) >> 8);
      segment += char((inner.size() + 2) & 0xFF);
      dir.Write("odd.jpg", whole.left(2) + segment + inner + whole.mid(2));
    }
    ASSERT_EQ(Tool("/usr/bin/identify", {"-format", "%Q", jpeg}).trimmed(), "80");
    const QByteArray before = ReadAll(jpeg);
    ASSERT_FALSE(proofloom::ApplyToPages(PageOperation::TurnRight, jpeg, {}).failed());
    ASSERT_NE(ReadAll(jpeg), before);
    EXPECT_EQ(Tool("/usr/bin/identify", {"-format", "%wx%h %Q", jpeg}).trimmed().toStdString(), "77x101 80");
  }
}

namespace {

// The page as a viewer shows it, each sample at 16 bits, then turned `turn`
// degrees clockwise: decoded by libtiff's own tiffcp into plain strips (so
// ImageMagick reads every kind alike) and put upright by ImageMagick from
// its Orientation tag.
QString ShownImage(const TempFolder& dir, const QString& path, int turn, const QString& name) {
  const QString plain = dir.file(name + "-plain.tif");
  const QString shown = dir.file(name + "-shown.tif");
  // tiffcp interleaves planes of 8 bits only; ImageMagick misreads 8-bit
  // grey with alpha in planes but reads 16-bit planes itself.
  const bool eightBits = TiffInfoField(path, "Bits/Sample").value(0) == "8";
  Tool("tiffcp", QStringList{"-c", "none", "-s"} + (eightBits ? QStringList{"-p", "contig"} : QStringList{}) +
                     QStringList{path, plain});
  Tool("/usr/bin/convert", {plain, "-auto-orient", "-rotate", QString::number(turn), "-depth", "16", shown});
  return shown;
}

// Empty when ImageMagick lists the same samples for both images, else the
// first line where they part.
std::string SampleDifference(const QString& a, const QString& b) {
  const QStringList left = Tool("/usr/bin/convert", {a, "txt:-"}).split('\n');
  const QStringList right = Tool("/usr/bin/convert", {b, "txt:-"}).split('\n');
  for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
    const QString l = left.value(i), r = right.value(i);
    if (l != r) return (l + "  instead of  " + r).toStdString();
  }
  return {};
}

// Root mean square difference of two images, 0 to 1, as ImageMagick finds it.
double Difference(const QString& a, const QString& b) {
  const testing_support::ToolResult result =
      testing_support::RunTool("/usr/bin/compare", {"-metric", "RMSE", a, b, "null:"});
  const QRegularExpressionMatch m = QRegularExpression("\\(([0-9.e+-]+)\\)").match(result.err);
  return m.hasMatch() ? m.captured(1).toDouble() : 1.0;
}

// The colour map tiffinfo lists, one entry a line.
QStringList ColourMap(const QString& path) {
  QStringList entries;
  for (const QString& line : Tool("tiffinfo", {"-c", path}).split('\n')) {
    if (QRegularExpression("^\\s+\\d+:\\s+\\d+\\s+\\d+\\s+\\d+\\s*$").match(line).hasMatch()) entries << line.trimmed();
  }
  return entries;
}

// The decoded data of every strip or tile as tiffinfo dumps them.
QString StoredData(const QString& path) {
  const QString out = Tool("tiffinfo", {"-d", path});
  return out.mid(out.indexOf(QRegularExpression("\\n(Strip|Tile) ")));
}

struct PageKindCase {
  const char* kind;
  std::function<void(const TempFolder& dir, const QString& path)> make;
  bool jpeg = false;
  bool palette = false;
};

void Convert(const QStringList& args) {
  Tool("/usr/bin/convert", args);
}

void WithOrientation(const QString& path, int orientation) {
  Tool("tiffset", {"-s", "274", QString::number(orientation), path});
}

// 32 x 24 colour with an alpha gradient at right angles, as ImageMagick makes it.
QStringList ColourWithAlpha() {
  return {"-size", "32x24", "gradient:red-blue", "(", "-size", "24x32", "gradient:white-gray20", "-rotate", "90", ")",
          "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-define", "tiff:alpha=unassociated"};
}

std::vector<PageKindCase> PageKindCases() {
  std::vector<PageKindCase> cases{
      {"bottom-up 16-bit colour, LZW",
       [](const TempFolder&, const QString& path) {
         Convert({"-size", "9x5", "gradient:red-blue", "-depth", "16", "-orient", "BottomLeft", "-compress", "LZW",
                  path});
       }},
      {"bottom-up 8-bit grey",
       [](const TempFolder&, const QString& path) {
         Convert({"-size", "9x5", "gradient:gray90-gray10", "-colorspace", "Gray", "-depth", "8", path});
         WithOrientation(path, 4);
       }},
      {"bottom-up black and white, G4",
       [](const TempFolder&, const QString& path) {
         Convert({"-seed", "5", "-size", "23x17", "plasma:fractal", "-monochrome", "-compress", "Group4", path});
         WithOrientation(path, 4);
       }},
      {"bottom-up colour table, 4 bits",
       [](const TempFolder&, const QString& path) {
         Convert({"-seed", "3", "-size", "9x7", "plasma:fractal", "-colors", "11", "-type", "Palette", path});
         WithOrientation(path, 4);
       },
       false, true},
      {"colour table, 2 bits",
       [](const TempFolder&, const QString& path) {
         Convert({"-seed", "4", "-size", "11x6", "plasma:fractal", "-colors", "3", "-type", "Palette", path});
       },
       false, true},
      {"colour table, 8 bits, LZW",
       [](const TempFolder&, const QString& path) {
         Convert({"-seed", "6", "-size", "13x9", "plasma:fractal", "-colors", "60", "-type", "Palette", "-compress",
                  "LZW", path});
       },
       false, true},
      {"tiled 16-bit colour with alpha, LZW",
       [](const TempFolder&, const QString& path) {
         Convert(ColourWithAlpha() + QStringList{"-depth", "16", "-define", "tiff:tile-geometry=16x16", "-compress",
                                                 "LZW", path});
       }},
      {"16-bit colour with alpha in separate planes, orientation 8",
       [](const TempFolder&, const QString& path) {
         Convert(ColourWithAlpha() + QStringList{"-depth", "16", "-interlace", "plane", path});
         WithOrientation(path, 8);
       }},
      {"tiled 8-bit grey with alpha in separate planes, bottom-up",
       [](const TempFolder& dir, const QString& path) {
         const QString interleaved = dir.file("interleaved.tif");
         Convert(ColourWithAlpha() + QStringList{"-colorspace", "Gray", "-depth", "8", interleaved});
         Tool("tiffcp", {"-p", "separate", "-t", "-w", "16", "-l", "16", interleaved, path});
         WithOrientation(path, 4);
       }},
      {"JPEG YCbCr, bottom-up",
       [](const TempFolder& dir, const QString& path) {
         const QString plain = dir.file("plain-source.tif");
         Convert({"-seed", "8", "-size", "32x24", "plasma:fractal", "-depth", "8", plain});
         WithOrientation(plain, 4);
         Tool("tiffcp", {"-c", "jpeg:90", plain, path});
       },
       true},
      {"JPEG colour in tiles",
       [](const TempFolder& dir, const QString& path) {
         const QString plain = dir.file("plain-source.tif");
         Convert({"-seed", "9", "-size", "40x24", "plasma:fractal", "-depth", "8", plain});
         Tool("tiffcp", {"-c", "jpeg:90", "-t", "-w", "16", "-l", "16", plain, path});
       },
       true},
      {"JPEG grey of an odd size, turned on its side (orientation 6)",
       [](const TempFolder& dir, const QString& path) {
         const QString plain = dir.file("plain-source.tif");
         Convert({"-size", "30x21", "gradient:gray95-gray5", "-colorspace", "Gray", "-depth", "8", plain});
         WithOrientation(plain, 6);
         Tool("tiffcp", {"-c", "jpeg:90", plain, path});
       },
       true},
  };
  // Every other orientation, on a colour page.
  for (const int orientation : {2, 3, 5, 7, 8}) {
    static const char* names[] = {"", "", "orientation 2", "orientation 3", "", "orientation 5", "",
                                  "orientation 7", "orientation 8"};
    cases.push_back({names[orientation], [orientation](const TempFolder&, const QString& path) {
                       Convert({"-seed", "2", "-size", "11x7", "plasma:fractal", "-depth", "8", path});
                       WithOrientation(path, orientation);
                     }});
  }
  return cases;
}

}  // namespace

// Every kind of page libtiff reads, turned right and then left: as a viewer
// shows it, the page is ImageMagick's own turn of it and then the page it
// was; its orientation, bits, samples, alpha, compression, tiles and colour
// table stay as tiffinfo read them; a colour table's indexes come back as
// they were. JPEG pages are decoded, so they match within the codec's loss.
TEST(PageEdits, TurnsKeepEveryKindOfPage) {
  for (const PageKindCase& c : PageKindCases()) {
    SCOPED_TRACE(c.kind);
    TempFolder dir;
    const QString file = dir.file("page.tif");
    c.make(dir, file);
    const QString original = dir.file("original.tif");
    ASSERT_TRUE(QFile::copy(file, original));

    const auto expectShownAs = [&](const QString& expected, const QString& name) {
      const QString got = ShownImage(dir, file, 0, name);
      if (c.jpeg) {
        EXPECT_LT(Difference(got, expected), 0.03);
        EXPECT_EQ(Tool("/usr/bin/identify", {"-format", "%wx%h", got}), Tool("/usr/bin/identify", {"-format", "%wx%h", expected}));
      } else {
        EXPECT_EQ(SampleDifference(got, expected), "");
      }
    };
    const QStringList fields{"Bits/Sample",        "Samples/Pixel", "Extra Samples", "Photometric Interpretation",
                             "Compression Scheme", "Orientation",   "Tile Width"};
    const auto expectFieldsKept = [&] {
      for (const QString& field : fields) EXPECT_EQ(TiffInfoField(file, field), TiffInfoField(original, field)) << field.toStdString();
      EXPECT_EQ(ColourMap(file), ColourMap(original));
    };

    ASSERT_FALSE(proofloom::ApplyToPages(PageOperation::TurnRight, file, {}).failed());
    expectShownAs(ShownImage(dir, original, 90, "expected-right"), "right");
    expectFieldsKept();
    ASSERT_FALSE(proofloom::ApplyToPages(PageOperation::TurnLeft, file, {}).failed());
    expectShownAs(ShownImage(dir, original, 0, "expected-back"), "back");
    expectFieldsKept();
    if (c.palette) {
      EXPECT_FALSE(ColourMap(file).isEmpty());
      EXPECT_EQ(StoredData(file), StoredData(original));
    }
  }
}

// Despeckle and deskew cannot keep 16-bit samples or alpha: such a page is
// left as it is, with a reason that names its kind; the file is not written.
TEST(PageEdits, CleanUpsRefusePagesWhoseSamplesTheyWouldCut) {
  const struct {
    const char* kind;
    QStringList make;
    const char* named;
  } cases[] = {
      {"16-bit colour", {"-size", "16x12", "gradient:red-blue", "-depth", "16"}, "a 16-bit colour page"},
      {"8-bit grey with alpha",
       ColourWithAlpha() + QStringList{"-colorspace", "Gray", "-depth", "8"},
       "an 8-bit grey page with alpha"},
      {"tiled 16-bit colour with alpha",
       ColourWithAlpha() + QStringList{"-depth", "16", "-define", "tiff:tile-geometry=16x16"},
       "a 16-bit colour page with alpha"},
  };
  for (const auto& c : cases) {
    for (const PageOperation operation : {PageOperation::Clean, PageOperation::Straighten}) {
      SCOPED_TRACE(std::string(c.kind) + (operation == PageOperation::Clean ? ", despeckle" : ", deskew"));
      TempFolder dir;
      const QString file = dir.file("page.tif");
      Convert(c.make + QStringList{file});
      const QByteArray before = ReadAll(file);
      const proofloom::FileChange change = proofloom::ApplyToPages(operation, file, {});
      EXPECT_FALSE(change.written);
      EXPECT_EQ(change.failedPages, std::vector<int>{1});
      ASSERT_EQ(change.reasons.size(), 1);
      EXPECT_TRUE(change.reasons[0].startsWith("page 1: ")) << change.reasons[0].toStdString();
      EXPECT_TRUE(change.reasons[0].contains(c.named)) << change.reasons[0].toStdString();
      EXPECT_EQ(ReadAll(file), before);
    }
  }
}

namespace {

// A colour-table page as libtiff holds it: its bits a pixel, its table's
// 16-bit entries (all reds, then greens, then blues) and one index a pixel.
struct PalettePage {
  int width = 0, height = 0, bits = 0;
  std::vector<uint16_t> map;
  std::vector<std::vector<uint8_t>> indexes;  // by row
};

void WritePalettePage(const QString& path, const PalettePage& page, uint16_t compression) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(page.bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint16_t> map = page.map;
  const size_t entries = map.size() / 3;
  TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
  for (int y = 0; y < page.height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < page.width; ++x) {
      const size_t bit = size_t(x) * page.bits;
      row[bit / 8] |= uint8_t(page.indexes[size_t(y)][size_t(x)] << (8 - page.bits - bit % 8));
    }
    ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 1);
  }
  TIFFClose(tif);
}

PalettePage ReadPalettePage(const QString& path) {
  PalettePage page;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif) {
    ADD_FAILURE() << "libtiff cannot open " << path.toStdString();
    return page;
  }
  uint32_t w = 0, h = 0;
  uint16_t bits = 0, photometric = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  page.width = int(w);
  page.height = int(h);
  page.bits = bits;
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
    for (const uint16_t* colour : {r, g, b}) page.map.insert(page.map.end(), colour, colour + (1 << bits));
  }
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(tif, row.data(), y, 0) != 1) ADD_FAILURE() << "row " << y << " of " << path.toStdString();
    std::vector<uint8_t> indexes;
    for (uint32_t x = 0; x < w; ++x) {
      const size_t bit = size_t(x) * bits;
      indexes.push_back(uint8_t((row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1)));
    }
    page.indexes.push_back(indexes);
  }
  TIFFClose(tif);
  return page;
}

// The indexes of `page` that differ from those of `original` at the same
// place offset by (dx, dy); all of them when the page does not fit there.
int DifferingIndexes(const PalettePage& page, const PalettePage& original, int dx = 0, int dy = 0) {
  if (page.width + dx > original.width || page.height + dy > original.height) return page.width * page.height;
  int differ = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (page.indexes[size_t(y)][size_t(x)] != original.indexes[size_t(y + dy)][size_t(x + dx)]) ++differ;
    }
  }
  return differ;
}

// A 64 x 48 page at 100 dpi: a light ground (entry 0) round a 20 x 15 block
// at (20, 15) of every other entry, all dark. The entries use their low
// bytes, so an entry cut to 8 bits and widened again shows.
PalettePage PaletteFixture(int bits) {
  PalettePage page{64, 48, bits, {}, {}};
  const int entries = 1 << bits;
  for (const uint16_t ground : {0xF0E1, 0xD2C3, 0xB4A5}) {
    page.map.push_back(ground);
    for (int i = 1; i < entries; ++i) page.map.push_back(uint16_t(0x0100 + i * 0x0021 + ground % 7));
  }
  page.indexes.assign(48, std::vector<uint8_t>(64, 0));
  for (int y = 15; y < 30; ++y) {
    for (int x = 20; x < 40; ++x) page.indexes[size_t(y)][size_t(x)] = uint8_t(1 + (x * 7 + y * 3) % (entries - 1));
  }
  return page;
}

}  // namespace

// A colour-table page inverted keeps its indexes and has its table's 16-bit
// entries inverted, so inverting twice gives back the page exactly; cropped,
// it keeps its table and the indexes of the part kept (the dark block with a
// tenth of an inch round it), at its own bits a pixel.
TEST(PageEdits, InvertAndCropKeepAColourTableAndItsIndexes) {
  const struct {
    int bits;
    uint16_t compression;
  } cases[] = {{2, COMPRESSION_NONE}, {4, COMPRESSION_LZW}, {8, COMPRESSION_LZW}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits a pixel");
    TempFolder dir;
    const PalettePage original = PaletteFixture(c.bits);
    const QString inverted = dir.file("inverted.tif");
    WritePalettePage(inverted, original, c.compression);
    const QString cropped = dir.file("cropped.tif");
    WritePalettePage(cropped, original, c.compression);

    ASSERT_FALSE(proofloom::ApplyToPages(PageOperation::Invert, inverted, {}).failed());
    const PalettePage once = ReadPalettePage(inverted);
    EXPECT_EQ(once.bits, c.bits);
    EXPECT_EQ(DifferingIndexes(once, original), 0);
    std::vector<uint16_t> negative;
    for (const uint16_t entry : original.map) negative.push_back(uint16_t(0xffff - entry));
    EXPECT_EQ(once.map, negative);

    ASSERT_FALSE(proofloom::ApplyToPages(PageOperation::Invert, inverted, {}).failed());
    const PalettePage twice = ReadPalettePage(inverted);
    EXPECT_EQ(twice.bits, c.bits);
    EXPECT_EQ(twice.map, original.map);
    EXPECT_EQ(DifferingIndexes(twice, original), 0);

    const proofloom::FileChange crop = proofloom::ApplyToPages(PageOperation::Crop, cropped, {});
    ASSERT_FALSE(crop.failed());
    EXPECT_TRUE(crop.written);
    const PalettePage part = ReadPalettePage(cropped);
    EXPECT_EQ(part.bits, c.bits);
    EXPECT_EQ(part.map, original.map);
    EXPECT_EQ(part.width, 40);
    EXPECT_EQ(part.height, 35);
    EXPECT_EQ(DifferingIndexes(part, original, 10, 5), 0);
  }
}
