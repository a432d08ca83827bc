/*
 * Runs the page-file functions on real files and judges the results mostly with outside programs,
 * so that a mistake shared by the reader and the writer cannot cancel itself out. ImageMagick
 * draws pages of different widths, tiffcp joins them into documents, the functions under test
 * change these, and tiffinfo reads them back; the list of widths then tells which pages a document
 * holds and in what order. Where pages must stay as they were, strip sizes, decoded pixels or the
 * bytes of the whole file are compared. Later tests bring in a killed process, a file size limit,
 * threads and forked processes, to show that a change cut short or met by another writer loses no
 * page.
 */
#include "platform/imaging/page_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "common/qm_error.h"
#include "platform/imaging/detail/tiff_io.h"
#include "platform/system/document_lock.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

namespace {

using platform::imaging::Compression;
using platform::imaging::FileType;
using platform::imaging::PageType;
using testing_support::TempFolder;
using testing_support::TiffInfoField;
using testing_support::Tool;

// Pages made by ImageMagick, each told apart by its width.
QString BlackAndWhitePage(const TempFolder& dir, const QString& name, int width, int dpi) {
  const QString path = dir.file(name);
  // The rectangle makes pixel (20,20) black and leaves (2,2) white, which the reading test looks
  // up. Group 4 codes only one-bit pixels, so the image is reduced with -monochrome first.
  Tool("/usr/bin/convert", {"-size", QStringLiteral("%1x80").arg(width), "xc:white", "-fill", "black", "-draw",
                            "rectangle 10,10 40,60", "-draw", "circle 70,40 80,50", "-density", QString::number(dpi),
                            "-units", "PixelsPerInch", "-monochrome", "-compress", "Group4", path});
  return path;
}

// An eight-bit gradient, 70 rows high. The compression is passed on in ImageMagick's spelling,
// which need not be tiffinfo's: a page asked for as "ZIP" is listed as "AdobeDeflate".
QString GreyPage(const TempFolder& dir, const QString& name, int width, int dpi, const QString& compression) {
  const QString path = dir.file(name);
  Tool("/usr/bin/convert",
       {"-size", QStringLiteral("%1x70").arg(width), "gradient:black-white", "-depth", "8", "-density",
        QString::number(dpi), "-units", "PixelsPerInch", "-compress", compression, path});
  return path;
}

// tiffcp takes its inputs first and the output last, so the path is added to a copy of the list.
// The pages keep the order given and their own compression.
QString Join(const TempFolder& dir, const QString& name, const QStringList& pages) {
  const QString path = dir.file(name);
  Tool("tiffcp", QStringList(pages) << path);
  return path;
}

// One entry for each page, in file order. tiffinfo prints the length on the same line as the
// width, so only the first word of the value is kept.
QStringList Widths(const QString& path) {
  QStringList widths;
  for (const QString& v : TiffInfoField(path, "Image Width")) widths << v.section(' ', 0, 0);
  return widths;
}

// The counts of all pages run together in one flat list, in file order. Callers that skip the
// first page with mid(1) therefore depend on that page having a single strip.
QStringList StripByteCounts(const QString& path) {
  // tiffinfo -s lists each strip as "0: [ offset, bytes]".
  QStringList counts;
  for (const QString& line : Tool("tiffinfo", {"-s", path}).split('\n')) {
    const QString t = line.trimmed();
    // For "0: [ 8, 512]" the part after the comma is " 512]", which becomes "512" without the
    // bracket and the blank.
    if (t.contains(": [")) counts << t.section(',', 1).remove(']').trimmed();
  }
  return counts;
}

// Returns 0 when the call throws nothing, so comparing with an error number also fails if the call
// wrongly succeeds. Exceptions of other types pass through and fail the test.
int ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const common::QmError& e) {
    return e.number();
  }
  return 0;
}

TEST(PageFile, ReadsPagesWithTypeCompressionAndResolution) {
  TempFolder dir;
  const QString file =
      Join(dir, "doc.tif", {BlackAndWhitePage(dir, "a.tif", 101, 300), GreyPage(dir, "b.tif", 102, 200, "LZW")});
  EXPECT_EQ(platform::imaging::PageCount(file), 2);
  EXPECT_EQ(TiffInfoField(file, "Compression Scheme").size(), 2);

  // Page numbers count from 1 here, while ImageMagick's "[n]" suffix used in other tests counts
  // from 0.
  const platform::imaging::Page bw = platform::imaging::ReadPage(file, 1);
  EXPECT_EQ(bw.type, PageType::BlackAndWhite);
  EXPECT_EQ(bw.compression, Compression::CcittGroup4);
  EXPECT_EQ(bw.xDpi, 300);
  EXPECT_EQ(bw.image.width(), 101);
  EXPECT_EQ(qGray(bw.image.pixel(20, 20)), 0);
  EXPECT_EQ(qGray(bw.image.pixel(2, 2)), 255);

  const platform::imaging::Page grey = platform::imaging::ReadPage(file, 2);
  EXPECT_EQ(grey.type, PageType::Gray8);
  EXPECT_EQ(grey.compression, Compression::Lzw);
  EXPECT_EQ(grey.yDpi, 200);
  EXPECT_EQ(grey.image.width(), 102);
}

TEST(PageFile, ReadsBmpGifAndJpegAsOnePage) {
  TempFolder dir;
  struct Case {
    const char* name;
    Compression compression;
  } cases[] = {{"p.bmp", Compression::None}, {"p.gif", Compression::Lzw}, {"p.jpg", Compression::Jpeg}};
  // These formats hold no page list, so each must count as one page, and the compression reported
  // is the one belonging to the format.
  for (const Case& c : cases) {
    const QString path = dir.file(c.name);
    Tool("/usr/bin/convert", {"-size", "64x48", "plasma:red-blue", path});
    EXPECT_EQ(platform::imaging::PageCount(path), 1) << c.name;
    const platform::imaging::Page page = platform::imaging::ReadPage(path, 1);
    EXPECT_EQ(page.image.size(), QSize(64, 48)) << c.name;
    EXPECT_EQ(page.compression, c.compression) << c.name;
  }
}

TEST(PageFile, ReadsPcxPagesAndDcxFiles) {
  TempFolder dir;
  const QString bw = dir.file("bw.pcx");
  Tool("/usr/bin/convert", {"-size", "120x80", "xc:white", "-fill", "black", "-draw", "rectangle 10,10 40,40",
                            "-monochrome", "-density", "200", "-units", "PixelsPerInch", bw});
  const QString dcx = dir.file("two.dcx");
  // A DCX file holds several PCX images; convert writes both inputs into it, the one-bit page
  // first and the colour one second.
  Tool("/usr/bin/convert", {bw, "-size", "64x48", "plasma:red-blue", dcx});
  EXPECT_EQ(platform::imaging::PageCount(bw), 1);
  EXPECT_EQ(platform::imaging::PageCount(dcx), 2);
  const platform::imaging::Page page = platform::imaging::ReadPage(bw, 1);
  EXPECT_EQ(page.type, PageType::BlackAndWhite);
  EXPECT_EQ(page.xDpi, 200);
  EXPECT_EQ(qGray(page.image.pixel(20, 20)), 0);
  EXPECT_EQ(platform::imaging::ReadPage(dcx, 2).type, PageType::Rgb24);  // a plasma has more than 256 colours

  const QString target = dir.file("out.tif");
  // The target does not exist yet and the source is no TIFF, so the pages are encoded anew: the
  // one-bit page as Group 4, the colour page as LZW.
  platform::imaging::AppendPages(target, dcx, 1, 2);
  EXPECT_EQ(TiffInfoField(target, "Compression Scheme"), QStringList({"CCITT Group 4", "LZW"}));
  EXPECT_EQ(Widths(target), QStringList({"120", "64"}));
  // The file has two pages, so 3 is the first number past the end.
  EXPECT_EQ(ErrorNumberOf([&] { platform::imaging::ReadPage(dcx, 3); }), common::kInvalidArgument);
}

TEST(PageFile, RefusesWhatItCannotRead) {
  TempFolder dir;
  const QString pcx = dir.Write("p.wif", "a fax page we have no reader for");
  const QString text = dir.Write("p.tif", "not an image");
  const QString tif = BlackAndWhitePage(dir, "one.tif", 100, 300);
  // A file with an unknown extension and a text file named .tif must give the same number,
  // although one fails by its name and the other by its content.
  EXPECT_EQ(ErrorNumberOf([&] { platform::imaging::PageCount(pcx); }), 321);
  EXPECT_EQ(ErrorNumberOf([&] { platform::imaging::ReadPage(text, 1); }), 321);
  EXPECT_EQ(ErrorNumberOf([&] { platform::imaging::PageCount(dir.file("missing.tif")); }), common::kFileNotFound);
  EXPECT_EQ(ErrorNumberOf([&] { platform::imaging::ReadPage(tif, 2); }), common::kInvalidArgument);
  // Deleting the only page would leave a TIFF without a directory, which the format does not
  // allow, so the call must refuse.
  EXPECT_EQ(ErrorNumberOf([&] { platform::imaging::DeletePages(tif, 1, 1); }), common::kInvalidArgument);
  EXPECT_EQ(ErrorNumberOf([&] { platform::imaging::AppendPages(dir.file("no/such/folder.tif"), tif, 1, 1); }),
            common::kPathNotFound);
}

// The length of 8 is passed along with the literal because the header contains zero bytes; taken
// as a plain C string it would end at the first of them.
TEST(PageFile, ErrorsCarryThePathAndLibtiffsOwnText) {
  TempFolder dir;
  // A TIFF header whose first directory lies far beyond the end of the file.
  const QString text = dir.Write("p.tif", QByteArray("II*\0\xff\xff\x00\x00", 8));
  try {
    platform::imaging::ReadPage(text, 1);
    // Reached only if ReadPage returns; without this line a missing exception would let the test
    // pass with none of its checks run.
    ADD_FAILURE() << "a broken TIFF was read";
  } catch (const common::QmError& e) {
    EXPECT_EQ(e.number(), common::kInvalidFileFormat);
    EXPECT_EQ(e.path(), text);
    EXPECT_FALSE(e.detail().isEmpty()) << "libtiff's message";
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("321 - ")) << e.what();
  }
}

TEST(PageFile, AppendCopiesCompressedPagesAsTheyAre) {
  TempFolder dir;
  const QString a = BlackAndWhitePage(dir, "a.tif", 101, 300);
  const QString b = GreyPage(dir, "b.tif", 102, 200, "LZW");
  const QString c = BlackAndWhitePage(dir, "c.tif", 103, 150);
  const QString target = Join(dir, "target.tif", {a});
  const QString source = Join(dir, "source.tif", {b, c});

  // Takes both source pages, which differ in type, compression and resolution, so settings carried
  // over from one page to the next would show up below.
  platform::imaging::AppendPages(target, source, 1, 2);

  EXPECT_EQ(Widths(target), QStringList({"101", "102", "103"}));
  EXPECT_EQ(TiffInfoField(target, "Compression Scheme"), QStringList({"CCITT Group 4", "LZW", "CCITT Group 4"}));
  EXPECT_EQ(TiffInfoField(target, "Resolution"),
            QStringList({"300, 300 pixels/inch", "200, 200 pixels/inch", "150, 150 pixels/inch"}));
  // Same compressed bytes as in the source: nothing was decoded and encoded again.
  EXPECT_EQ(StripByteCounts(target).mid(1), StripByteCounts(source));
  // "[1]" is the second page of the target, the one that came from b.
  EXPECT_TRUE(testing_support::SamePixels(b, target + "[1]"));
}

TEST(PageFile, JpegPagesAreCopiedWithoutBeingEncodedAgain) {
  TempFolder dir;
  // Colour and grey JPEG pages are laid out differently inside a TIFF, so both are tried.
  for (const char* type : {"TrueColor", "Grayscale"}) {
    const QString page = dir.file(QStringLiteral("jpeg-%1.tif").arg(type));
    Tool("/usr/bin/convert",
         {"-size", "160x120", "plasma:red-blue", "-type", type, "-compress", "JPEG", "-quality", "60", page});
    const QString file = Join(dir, QStringLiteral("doc-%1.tif").arg(type), {BlackAndWhitePage(dir, "a.tif", 101, 300)});
    platform::imaging::AppendPages(file, page, 1, 1);
    // Setting the text afterwards makes a second change to the same file, which must leave the
    // JPEG page's data alone as well.
    platform::imaging::SetTiffDocumentText(file, "values");
    EXPECT_EQ(TiffInfoField(file, "Compression Scheme"), QStringList({"CCITT Group 4", "JPEG"})) << type;
    EXPECT_EQ(StripByteCounts(file).mid(1), StripByteCounts(page)) << type;
    // JPEG strips in a TIFF may depend on tables kept in the page's directory. Equal strip sizes
    // do not show that these were copied, but equal decoded pixels do.
    EXPECT_TRUE(testing_support::SamePixels(page, file + "[1]")) << type;
    EXPECT_EQ(platform::imaging::ReadPage(file, 2).image.size(), QSize(160, 120));
  }
}

TEST(PageFile, AppendCreatesAMissingTargetAndTakesJpegFiles) {
  TempFolder dir;
  const QString jpeg = dir.file("photo.jpg");
  Tool("/usr/bin/convert", {"-size", "64x48", "plasma:red-blue", "-density", "96", "-units", "PixelsPerInch", jpeg});
  const QString target = dir.file("new.tif");
  // The first call has to create the file, the second finds it and adds to it. Both keep the page
  // as JPEG instead of choosing another scheme.
  platform::imaging::AppendPages(target, jpeg, 1, 1);
  platform::imaging::AppendPages(target, jpeg, 1, 1);
  EXPECT_EQ(TiffInfoField(target, "Compression Scheme"), QStringList({"JPEG", "JPEG"}));
  EXPECT_EQ(platform::imaging::PageCount(target), 2);
}

TEST(PageFile, DeletePagesKeepsTheOthersUntouched) {
  TempFolder dir;
  const QString file = Join(dir, "doc.tif",
                            {BlackAndWhitePage(dir, "a.tif", 101, 300), GreyPage(dir, "b.tif", 102, 200, "LZW"),
                             BlackAndWhitePage(dir, "c.tif", 103, 300), GreyPage(dir, "d.tif", 104, 100, "ZIP")});
  // The second argument is the first page to go and the third is a count, not a last page: 2, 2
  // removes pages 2 and 3, so widths 101 and 104 remain.
  platform::imaging::DeletePages(file, 2, 2);
  EXPECT_EQ(Widths(file), QStringList({"101", "104"}));
  EXPECT_EQ(TiffInfoField(file, "Compression Scheme"), QStringList({"CCITT Group 4", "AdobeDeflate"}));
  EXPECT_EQ(TiffInfoField(file, "Resolution"), QStringList({"300, 300 pixels/inch", "100, 100 pixels/inch"}));
  // No temporary file is left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".doc.tif")).size(), 0);
}

TEST(PageFile, WritePageReplacesOnePageAndKeepsTheRest) {
  TempFolder dir;
  const QString a = BlackAndWhitePage(dir, "a.tif", 101, 300);
  const QString b = GreyPage(dir, "b.tif", 102, 200, "LZW");
  const QString c = BlackAndWhitePage(dir, "c.tif", 103, 300);
  const QString file = Join(dir, "doc.tif", {a, b, c});

  platform::imaging::Page page = platform::imaging::ReadPage(file, 2);
  // Cropping to 50 columns gives the page a width no other page has, so the replaced page can be
  // told from the one it replaces.
  page.image = page.image.copy(0, 0, 50, 70);
  // Type, compression and resolution travel in the Page itself, so the new page is again 8 bits,
  // LZW and 200 dpi without being told so.
  platform::imaging::WritePage(file, 2, page);

  EXPECT_EQ(Widths(file), QStringList({"101", "50", "103"}));
  EXPECT_EQ(TiffInfoField(file, "Compression Scheme"), QStringList({"CCITT Group 4", "LZW", "CCITT Group 4"}));
  EXPECT_EQ(TiffInfoField(file, "Bits/Sample"), QStringList({"1", "8", "1"}));
  EXPECT_EQ(TiffInfoField(file, "Resolution")[1], "200, 200 pixels/inch");
}

TEST(PageFile, AFailedRewriteLeavesTheFileAsItWas) {
  TempFolder dir;
  const QString file = Join(dir, "doc.tif", {BlackAndWhitePage(dir, "a.tif", 101, 300)});
  const QByteArray before = testing_support::ReadAll(file);
  platform::imaging::Page colour;
  colour.image = QImage(20, 20, QImage::Format_RGB32);
  colour.image.fill(Qt::red);
  colour.type = PageType::Rgb24;
  colour.compression = Compression::CcittGroup4;  // no such page can exist
  // The path names an existing document, so a save that emptied or replaced the file before
  // finding the error would be caught by the byte comparison.
  EXPECT_EQ(ErrorNumberOf([&] {
              platform::imaging::SavePage(file, colour, FileType::Tiff, PageType::Rgb24, Compression::CcittGroup4);
            }),
            common::kInvalidArgument);
  EXPECT_EQ(testing_support::ReadAll(file), before);
  // a.tif and doc.tif, and the folder's lock file
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(PageFile, SavesTiffAndJpegWithTheTypeAndCompressionAsked) {
  TempFolder dir;
  // One grey page is the source for every row, so each save has to convert it to the type asked
  // for, up to colour or down to one bit.
  const platform::imaging::Page grey = platform::imaging::ReadPage(GreyPage(dir, "g.tif", 90, 200, "None"), 1);
  struct Case {
    const char* name;
    FileType file;
    PageType type;
    Compression compression;
    const char* bits;
    const char* scheme;
  } cases[] = {
      {"bw.tif", FileType::Tiff, PageType::BlackAndWhite, Compression::CcittGroup4, "1", "CCITT Group 4"},
      {"g3.tif", FileType::Tiff, PageType::BlackAndWhite, Compression::CcittGroup3, "1", "CCITT Group 3"},
      {"lzw.tif", FileType::Tiff, PageType::Gray8, Compression::Lzw, "8", "LZW"},
      {"pal.tif", FileType::Tiff, PageType::Palette8, Compression::PackBits, "8", "PackBits"},
      {"rgb.tif", FileType::Tiff, PageType::Rgb24, Compression::Jpeg, "8", "JPEG"},
      {"none.tif", FileType::Tiff, PageType::Gray4, Compression::None, "4", "None"},
  };
  for (const Case& c : cases) {
    const QString path = dir.file(c.name);
    platform::imaging::SavePage(path, grey, c.file, c.type, c.compression);
    // The count is for one sample, not for one pixel: an Rgb24 page has three samples of 8 bits
    // and is therefore listed with "8".
    EXPECT_EQ(TiffInfoField(path, "Bits/Sample"), QStringList({c.bits})) << c.name;
    EXPECT_EQ(TiffInfoField(path, "Compression Scheme"), QStringList({c.scheme})) << c.name;
    EXPECT_EQ(TiffInfoField(path, "Resolution"), QStringList({"200, 200 pixels/inch"})) << c.name;
  }
  const QString jpeg = dir.file("out.jpg");
  platform::imaging::SavePage(jpeg, grey, FileType::Jpeg, PageType::Rgb24, Compression::Jpeg);
  // Size and resolution must come through unchanged, here 90 by 70 pixels at 200 dpi.
  EXPECT_EQ(Tool("identify", {"-format", "%m %wx%h %x", jpeg}).trimmed(), "JPEG 90x70 200");
}

TEST(PageFile, DocumentTextIsKeptWithTheFile) {
  TempFolder dir;
  const QString file =
      Join(dir, "doc.tif", {BlackAndWhitePage(dir, "a.tif", 101, 300), BlackAndWhitePage(dir, "b.tif", 102, 300)});
  platform::imaging::SetTiffDocumentText(file, "Smith,2024-01-05,Invoice");
  // The document has two pages but the list has one entry: the text belongs to the document and is
  // stored with one page only.
  EXPECT_EQ(TiffInfoField(file, "ImageDescription"), QStringList({"Smith,2024-01-05,Invoice"}));
  EXPECT_EQ(Widths(file), QStringList({"101", "102"}));
  EXPECT_EQ(platform::imaging::TiffDocumentText(file), "Smith,2024-01-05,Invoice");

  // Appending keeps the target's text and brings none of the source's.
  const QString other = Join(dir, "other.tif", {BlackAndWhitePage(dir, "c.tif", 103, 300)});
  platform::imaging::SetTiffDocumentText(other, "other");
  platform::imaging::AppendPages(file, other, 1, 1);
  EXPECT_EQ(TiffInfoField(file, "ImageDescription"), QStringList({"Smith,2024-01-05,Invoice"}));
}

// What tiffinfo says of a file beyond its fields: libtiff's complaints.
QString TiffInfoComplaints(const QString& path) {
  // tiffinfo prints the fields to standard output and libtiff's warnings and errors to standard
  // error, so the field checks alone would not notice a damaged directory.
  return testing_support::RunTool("tiffinfo", {path}).err.trimmed();
}

// Bytes of the old file's length that a change rewrote.
int ChangedBytes(const QByteArray& before, const QByteArray& after) {
  // Positions the new file no longer has count as changed; bytes added past the old length do not.
  // Ten old bytes give 2 if the file shrank to eight equal ones, and 0 if it grew to twelve that
  // begin the same.
  int changed = 0;
  for (qsizetype i = 0; i < before.size(); ++i)
    if (i >= after.size() || before[i] != after[i]) ++changed;
  return changed;
}

// Pages are added to a document, and its text set, where the file lies:
// what it held is not written again, and nothing of it changes until the
// new pages are on disk.
TEST(PageFileInPlace, AppendWritesOnlyTheNewPagesAndLinksThemLast) {
  TempFolder dir;
  const QString target =
      Join(dir, "doc.tif", {BlackAndWhitePage(dir, "a.tif", 101, 300), GreyPage(dir, "b.tif", 102, 200, "LZW")});
  const QString d = GreyPage(dir, "d.tif", 104, 100, "ZIP");
  const QString source = Join(dir, "source.tif", {BlackAndWhitePage(dir, "c.tif", 103, 300), d});
  const QByteArray before = testing_support::ReadAll(target);

  platform::imaging::AppendPages(target, source, 1, 2);

  const QByteArray after = testing_support::ReadAll(target);
  // Only the old last page's link to the next page changed.
  EXPECT_GT(ChangedBytes(before, after), 0);
  // A classic TIFF stores the offset of the next directory in four bytes, so linking the new pages
  // can alter at most four bytes of the old content. The check for more than zero shows that the
  // link was really made there.
  EXPECT_LE(ChangedBytes(before, after), 4);
  EXPECT_EQ(Widths(target), QStringList({"101", "102", "103", "104"}));
  EXPECT_EQ(TiffInfoComplaints(target), "");
  EXPECT_TRUE(testing_support::SamePixels(d, target + "[3]"));
}

TEST(PageFileInPlace, AKillBeforeTheLinkLeavesTheOldDocumentAndTheAppendIsMadeAgain) {
  TempFolder dir;
  const QString target =
      Join(dir, "doc.tif", {BlackAndWhitePage(dir, "a.tif", 101, 300), GreyPage(dir, "b.tif", 102, 200, "LZW")});
  const QString source = BlackAndWhitePage(dir, "c.tif", 103, 300);
  // EXPECT_EXIT runs its block in a child process, so the signal ends only the child and this
  // process can compare the file afterwards. SIGKILL cannot be caught: no destructor or handler
  // gets to tidy up, as with a real crash.
  const QByteArray before = testing_support::ReadAll(target);

  // The page's data and directory are written, the link is not yet made.
  EXPECT_EXIT(
      {
        using platform::imaging::detail::TiffFile;
        platform::imaging::detail::UpdateInPlace(target, "a", [&](TiffFile& out) {
          TiffFile in(source, "r");
          platform::imaging::detail::CopyDirectory(in, out);
          ::raise(SIGKILL);
        });
      },
      ::testing::KilledBySignal(SIGKILL), "");

  const QByteArray killed = testing_support::ReadAll(target);
  // The file must have grown, or the child died before writing anything and the checks below would
  // prove nothing.
  EXPECT_GT(killed.size(), before.size());
  // The old bytes are still the start of the file, so readers see the two old pages; the data
  // after them is reached by no link.
  EXPECT_EQ(killed.left(before.size()), before);
  EXPECT_EQ(Widths(target), QStringList({"101", "102"}));
  EXPECT_EQ(TiffInfoComplaints(target), "");

  // The new append has to cope with the unlinked bytes at the end and with whatever the killed
  // writer left in the folder, and must add its page just once.
  platform::imaging::AppendPages(target, source, 1, 1);
  EXPECT_EQ(Widths(target), QStringList({"101", "102", "103"}));
  EXPECT_EQ(TiffInfoComplaints(target), "");
}

TEST(PageFileInPlace, AnAppendCutShortByAFullDiskLeavesTheFileAsItWas) {
  TempFolder dir;
  const QString target = Join(dir, "doc.tif", {BlackAndWhitePage(dir, "a.tif", 101, 300)});
  const QString source = GreyPage(dir, "b.tif", 102, 200, "None");
  const QByteArray before = testing_support::ReadAll(target);
  // The page is uncompressed, so the strip's size is known before the append and the limits can be
  // set against it. Only the first strip's count is taken.
  const qint64 data = StripByteCounts(source).value(0).toLongLong();
  // A very small strip would bring the four limits so close together that they no longer fall in
  // different parts of the write. With 6000 bytes they leave room for 1, 3000, 6000 and 6040.
  ASSERT_GT(data, 1000);
  // Into the page's data, at its end, and into its directory.
  for (const qint64 room : {qint64(1), data / 2, data, data + 40}) {
    int error = 0;
    // A limit on file size makes writes past it fail, which stands in for a full disk at an exact
    // byte. The old file fits under every limit, so only the added part can fail.
    testing_support::WithFileSizeLimit(rlim_t(before.size() + room), [&] {
      error = ErrorNumberOf([&] { platform::imaging::AppendPages(target, source, 1, 1); });
    });
    EXPECT_NE(error, 0) << room;
    // Equality includes the length: the part already written must be cut off again, not merely
    // left without a link.
    EXPECT_EQ(testing_support::ReadAll(target), before) << room;
  }
  // With the limit gone the same append succeeds, so the failed attempts have left nothing that
  // blocks a later writer.
  platform::imaging::AppendPages(target, source, 1, 1);
  EXPECT_EQ(Widths(target), QStringList({"101", "102"}));
}

TEST(PageFileInPlace, TwoWritersOfOneDocumentEachAddAllTheirPages) {
  TempFolder dir;
  const QString target = Join(dir, "doc.tif", {BlackAndWhitePage(dir, "a.tif", 101, 300)});
  const QString first = BlackAndWhitePage(dir, "b.tif", 102, 300);
  const QString second = GreyPage(dir, "c.tif", 103, 200, "LZW");
  constexpr int kEach = 20;
  std::atomic<int> failures{0};
  // Both writers live in one process, so a lock that only keeps other processes out would not keep
  // them apart.
  const auto writer = [&](const QString& source) {
    for (int i = 0; i < kEach; ++i) {
      try {
        // An exception that left a thread's function would end the whole test program, so failures
        // are counted here and checked after the join.
        platform::imaging::AppendPages(target, source, 1, 1);
      } catch (const std::exception&) {
        ++failures;
      }
    }
  };
  std::thread one(writer, first);
  std::thread two(writer, second);
  one.join();
  two.join();
  EXPECT_EQ(failures.load(), 0);
  const QStringList widths = Widths(target);
  // One page to begin with and 20 from each writer make 41. The counts by width also show that no
  // page was lost in favour of a second copy of another.
  EXPECT_EQ(widths.size(), 1 + 2 * kEach);
  EXPECT_EQ(widths.count("102"), kEach);
  EXPECT_EQ(widths.count("103"), kEach);
  EXPECT_EQ(TiffInfoComplaints(target), "");
}

// Writers in processes of their own, as two stations are: each waits at a
// gate until all are started, so their writes meet.
class Stations {
 public:
  // The gate is a file that must not exist until the writers are to begin. Its name, "go" in the
  // test's folder, is also used by a test that opens the gate itself.
  explicit Stations(const TempFolder& dir) : gate_(dir.file("go")) {}
  // Forks a writer that works on its own copy of the caller's memory. Only its exit status comes
  // back, so anything the work changes in variables is lost to the test.
  void Start(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int status = 0;
      while (!QFileInfo::exists(gate_)) ::usleep(200);
      // The child must end at _exit whatever happens; an exception that escaped would carry it
      // back into the test body, where it would go on as a second copy of the test. _exit also
      // skips the exit handlers inherited from the parent.
      try {
        work();
      } catch (const std::exception&) {
        status = 1;
      }
      ::_exit(status);
    }
    pids_.push_back(pid);
  }
  // Opens the gate and waits for every writer; how many of them failed.
  int Run() {
    // Creating the file is the signal; its content does not matter.
    QFile gate(gate_);
    EXPECT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.close();
    int failed = 0;
    for (const pid_t pid : pids_) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      // A writer killed by a signal has no exit status of its own, so it is counted as failed as
      // well as one that reported an exception.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    // Forgetting the children and removing the gate makes the object ready for another round. With
    // the gate left in place, the next writers would begin as soon as they were forked.
    pids_.clear();
    QFile::remove(gate_);
    return failed;
  }

 private:
  QString gate_;
  // Children started since the last Run and not yet waited for.
  std::vector<pid_t> pids_;
};

TEST(PageFileStations, TwoStationsMakingOneNewDocumentBothKeepTheirPages) {
  TempFolder dir;
  const QString first = BlackAndWhitePage(dir, "a.tif", 101, 300);
  const QString second = BlackAndWhitePage(dir, "b.tif", 102, 300);
  Stations stations(dir);
  // Whether the two writers really meet depends on timing, so the race is run 20 times, each time
  // on a name that does not exist yet.
  for (int trial = 0; trial < 20; ++trial) {
    const QString target = dir.file(QStringLiteral("new%1.tif").arg(trial));
    stations.Start([&] { platform::imaging::AppendPages(target, first, 1, 1); });
    stations.Start([&] { platform::imaging::AppendPages(target, second, 1, 1); });
    EXPECT_EQ(stations.Run(), 0) << trial;
    QStringList widths = Widths(target);
    // Either station may come first, so only the set of pages is fixed, not their order.
    widths.sort();
    EXPECT_EQ(widths, QStringList({"101", "102"})) << trial;
  }
  // No lock file stays behind.
  EXPECT_EQ(QDir(dir.path()).entryList({"*.qmlock"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST(PageFileStations, AppendsWhilePagesAreRewrittenAreAllKept) {
  TempFolder dir;
  const QString target =
      Join(dir, "doc.tif", {BlackAndWhitePage(dir, "a.tif", 101, 300), BlackAndWhitePage(dir, "b.tif", 102, 300)});
  const QString added = BlackAndWhitePage(dir, "c.tif", 103, 300);
  // Read before the fork, so that the writers start with the page in memory and spend their time
  // on the document alone.
  const platform::imaging::Page replacement = platform::imaging::ReadPage(BlackAndWhitePage(dir, "d.tif", 104, 300), 1);
  constexpr int kEach = 20;
  Stations stations(dir);
  stations.Start([&] {
    for (int i = 0; i < kEach; ++i) platform::imaging::AppendPages(target, added, 1, 1);
  });
  // Replacing a page needs the rest of the document kept. If it worked from a state read before
  // another station's append, that station's page would vanish.
  stations.Start([&] {
    for (int i = 0; i < kEach; ++i) platform::imaging::WritePage(target, 1, replacement);
  });
  stations.Start([&] {
    for (int i = 0; i < kEach / 2; ++i) platform::imaging::SetTiffDocumentText(target, QString::number(i));
  });
  EXPECT_EQ(stations.Run(), 0);
  const QStringList widths = Widths(target);
  // Only the appends change the number of pages: 2 at the start and 20 added make 22, while page 1
  // is replaced over and over and the text adds none.
  EXPECT_EQ(widths.size(), 2 + kEach);
  EXPECT_EQ(widths.count("103"), kEach);
  EXPECT_EQ(TiffInfoComplaints(target), "");
}

// A writer opens the file under the name only once it holds the lock: a
// file renamed over the document while it waited is the one it writes.
TEST(PageFileStations, AWriterWritesTheFileThatHoldsTheNameWhenItGetsTheLock) {
  TempFolder dir;
  const QString target = Join(dir, "doc.tif", {BlackAndWhitePage(dir, "a.tif", 101, 300)});
  const QString added = BlackAndWhitePage(dir, "b.tif", 102, 300);
  const QString newer = Join(dir, "newer.tif", {BlackAndWhitePage(dir, "c.tif", 103, 300)});
  Stations stations(dir);
  stations.Start([&] { platform::imaging::AppendPages(target, added, 1, 1); });
  {
    // The lock is taken before the gate opens, so the writer cannot get to the document first. It
    // is given up at the end of this block, before Run waits for the writer.
    const platform::system::DocumentLock held(target);
    QFile gate(dir.file("go"));
    ASSERT_TRUE(gate.open(QIODevice::WriteOnly));
    gate.close();
    ::usleep(100 * 1000);  // the writer now waits for the lock
    // The rename gives the name to another file while the old one lives on for whoever has it
    // open. A writer that had opened it before waiting would add its page to a file no name leads
    // to.
    ASSERT_EQ(::rename(QFile::encodeName(newer).constData(), QFile::encodeName(target).constData()), 0);
  }
  EXPECT_EQ(stations.Run(), 0);
  // Page 103 comes from the renamed file and 102 was added to it; with the page written to the old
  // file, only 103 would be listed.
  EXPECT_EQ(Widths(target), QStringList({"103", "102"}));
}

// Pages appended in several calls with their links held show in the
// document only once the links are made, then all of them in order; a
// document another writer changed meanwhile is not linked into.
TEST(PageFileInPlace, HeldLinksShowThePagesOnlyOnceMadeAndOnlyInTheFileTheyAreFor) {
  TempFolder dir;
  const QString target = BlackAndWhitePage(dir, "doc.tif", 101, 300);
  const QString second = BlackAndWhitePage(dir, "b.tif", 102, 300);
  const QString third = GreyPage(dir, "c.tif", 103, 200, "LZW");
  platform::imaging::HeldLinks held;

  // The same HeldLinks goes into both calls, so the second page must be chained after the first
  // although the document does not show that one yet.
  platform::imaging::AppendPagesHeld(target, second, 1, 1, held);
  platform::imaging::AppendPagesHeld(target, third, 1, 1, held);
  EXPECT_EQ(Widths(target), QStringList({"101"}));

  platform::imaging::MakeHeldLinks(target, held);
  EXPECT_EQ(Widths(target), QStringList({"101", "102", "103"}));
  EXPECT_EQ(TiffInfoComplaints(target), "");
  EXPECT_TRUE(testing_support::SamePixels(third, target + "[2]"));
  // Making the links empties the list, so the object can be used for the next group of pages, as
  // it is just below.
  EXPECT_TRUE(held.writes.empty());

  platform::imaging::AppendPagesHeld(target, second, 1, 1, held);
  platform::imaging::AppendPages(target, third, 1, 1);  // another writer
  // The held link was prepared for a document ending in its third page. The append in between has
  // given that page a successor, and making the link now would cut the new page off.
  EXPECT_THROW(platform::imaging::MakeHeldLinks(target, held), common::QmError);
  // The second 103 is the other writer's page; the held page 102 stays out.
  EXPECT_EQ(Widths(target), QStringList({"101", "102", "103", "103"}));
  EXPECT_EQ(TiffInfoComplaints(target), "");
}

// Many files marked in one go: every page of each TIFF carries its file's
// own mark and nothing else of it changed; a file that is no TIFF, an empty
// one and a missing one are reported unmarked and left as they were.
TEST(PageFileInPlace, ManyFilesAreMarkedAtOnceAndWhatCannotBeMarkedIsLeft) {
  TempFolder dir;
  const QString one = BlackAndWhitePage(dir, "one.tif", 101, 300);
  const QString two =
      Join(dir, "two.tif", {BlackAndWhitePage(dir, "a.tif", 102, 300), GreyPage(dir, "b.tif", 103, 200, "LZW")});
  const QString three = GreyPage(dir, "three.tif", 104, 100, "ZIP");
  const QString jpeg = dir.file("jpeg.tif");
  // The "jpeg:" prefix sets the format in spite of the name, so the file looks like a TIFF by its
  // extension only.
  Tool("/usr/bin/convert", {"-size", "60x40", "plasma:red-blue", "jpeg:" + jpeg});
  const QString empty = dir.Write("empty.tif", QByteArray());
  const QString missing = dir.file("missing.tif");
  // Files that can and cannot be marked alternate, so a failure that stopped the run or shifted
  // marks to the wrong file would show in the results.
  const QStringList paths{one, jpeg, two, empty, missing, three};
  const QStringList marks{"m one", "m jpeg", "m two", "m empty", "m missing", "m three"};
  const QString copy = dir.file("two-before.tif");
  // Marking changes the bytes of the file, so a copy is kept to compare the decoded pages with.
  ASSERT_TRUE(QFile::copy(two, copy));
  const QByteArray jpegBefore = testing_support::ReadAll(jpeg);

  const std::vector<bool> made = platform::imaging::SetPageMarks(paths, marks);

  EXPECT_EQ(made, std::vector<bool>({true, false, true, false, false, true}));
  EXPECT_EQ(platform::imaging::PageMarks(one), QStringList({"m one"}));
  // The mark is stored with each page, not once for the document, hence two entries for a file of
  // two pages.
  EXPECT_EQ(platform::imaging::PageMarks(two), QStringList({"m two", "m two"}));
  EXPECT_EQ(platform::imaging::PageMarks(three), QStringList({"m three"}));
  // (tiffinfo only warns of the mark's private tag.)
  for (const QString& file : {one, two, three})
    EXPECT_FALSE(TiffInfoComplaints(file).contains("rror")) << TiffInfoComplaints(file).toStdString();
  EXPECT_EQ(Widths(two), QStringList({"102", "103"}));
  for (const char* page : {"[0]", "[1]"}) EXPECT_TRUE(testing_support::SamePixels(copy + page, two + page));
  EXPECT_EQ(testing_support::ReadAll(jpeg), jpegBefore);
  EXPECT_EQ(QFileInfo(empty).size(), 0);
  EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(PageFileInPlace, DocumentTextIsSetWithoutWritingThePagesAgain) {
  TempFolder dir;
  const QString jpeg = dir.file("jpeg.tif");
  Tool("/usr/bin/convert", {"-size", "160x120", "plasma:red-blue", "-compress", "JPEG", "-quality", "60", jpeg});
  const QString file =
      Join(dir, "doc.tif", {jpeg, GreyPage(dir, "g.tif", 102, 200, "LZW"), BlackAndWhitePage(dir, "b.tif", 103, 300)});
  const QByteArray before = testing_support::ReadAll(file);
  const QString copy = dir.file("before.tif");
  ASSERT_TRUE(QFile::copy(file, copy));

  platform::imaging::SetTiffDocumentText(file, "Smith");
  // The second text is longer than the first, so it cannot simply be written over it. The bytes of
  // the original are compared only after both calls.
  platform::imaging::SetTiffDocumentText(file, "Smith,2024-01-05,Invoice and a longer text");

  // Only the header's pointer to the first page changed.
  EXPECT_LE(ChangedBytes(before, testing_support::ReadAll(file)), 4);
  EXPECT_EQ(TiffInfoField(file, "ImageDescription"), QStringList({"Smith,2024-01-05,Invoice and a longer text"}));
  EXPECT_EQ(Widths(file), QStringList({"160", "102", "103"}));
  EXPECT_EQ(TiffInfoComplaints(file), "");
  for (const char* page : {"[0]", "[1]", "[2]"}) EXPECT_TRUE(testing_support::SamePixels(copy + page, file + page));

  platform::imaging::SetTiffDocumentText(file, "");
  EXPECT_EQ(TiffInfoField(file, "ImageDescription"), QStringList());
  EXPECT_EQ(platform::imaging::PageCount(file), 3);
}

TEST(PageFileInPlace, ManyDocumentTextsSayWhatBecameOfEachDocument) {
  TempFolder dir;
  const QString two =
      Join(dir, "two.tif", {BlackAndWhitePage(dir, "a.tif", 102, 300), GreyPage(dir, "b.tif", 103, 200, "LZW")});
  const QString one = BlackAndWhitePage(dir, "one.tif", 104, 200);
  const QString jpeg = dir.file("jpeg.tif");
  Tool("/usr/bin/convert", {"-size", "60x40", "plasma:red-blue", "jpeg:" + jpeg});
  const QString missing = dir.file("missing.tif");
  const QString link = dir.file("link.tif");
  // QFile::link makes a symbolic link here, so two entries of the list below lead to the same
  // file: the one by the link must be refused, the other carried out.
  ASSERT_TRUE(QFile::link(one, link));
  const QByteArray jpegBefore = testing_support::ReadAll(jpeg);

  const std::vector<platform::imaging::FileChange> results = platform::imaging::SetTiffDocumentTexts(
      {two, jpeg, missing, link, one}, {"Smith,Invoice", "jpeg", "missing", "link", "Jones"});

  // Results are matched to the paths by position, so the checks below may index them only if all
  // five are there.
  ASSERT_EQ(results.size(), 5u);
  struct Said {
    size_t index;
    QString text;
  };
  for (const Said& said : {Said{1, "Not a TIFF file: " + jpeg}, Said{2, missing}, Said{3, link + " is a symbolic link"}}) {
    SCOPED_TRACE(said.text.toStdString());
    ASSERT_TRUE(results[said.index].error.has_value());
    // The failure may be told in the description or by the path the error carries; for the missing
    // file the expected text is the path alone.
    EXPECT_TRUE(results[said.index].error->description().contains(said.text) ||
                results[said.index].error->path() == said.text)
        << results[said.index].error->description().toStdString();
    EXPECT_FALSE(results[said.index].unflushed);
  }
  for (const size_t made : {size_t(0), size_t(4)}) {
    // The streamed text is evaluated only when the check fails, so the error is not read while it
    // is empty.
    EXPECT_FALSE(results[made].error.has_value()) << results[made].error->description().toStdString();
    EXPECT_FALSE(results[made].unflushed);
  }
  EXPECT_EQ(TiffInfoField(two, "ImageDescription"), QStringList({"Smith,Invoice"}));
  // "Jones" and not "link" shows that the entry for the symbolic link did not reach the file
  // behind it.
  EXPECT_EQ(TiffInfoField(one, "ImageDescription"), QStringList({"Jones"}));
  for (const QString& file : {two, one}) EXPECT_EQ(TiffInfoComplaints(file), "") << file.toStdString();
  EXPECT_EQ(Widths(two), QStringList({"102", "103"}));
  EXPECT_EQ(testing_support::ReadAll(jpeg), jpegBefore);
  EXPECT_FALSE(QFileInfo::exists(missing));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
}

}  // namespace

namespace {

// A colour page stored bottom-up, taller than the bands it is decoded in:
// the mark near its first stored row shows at the foot of the page.
TEST(PageFileOrientation, BottomUpColourPageIsTurnedUpright) {
  TempFolder dir;
  const QString path = dir.file("bottom-up.tif");
  Tool("/usr/bin/convert", {"-size", "30x150", "xc:white", "-fill", "red", "-draw", "rectangle 5,2 20,9", "-type",
                            "TrueColor", "-compress", "LZW", "-orient", "bottom-left", path});
  // Makes sure convert really stored the bottom-up order; with an ordinary page the checks below
  // would say nothing about turning.
  ASSERT_EQ(TiffInfoField(path, "Orientation").value(0).contains("bottom", Qt::CaseInsensitive), true);
  const QImage image = platform::imaging::ReadPage(path, 1).image;
  ASSERT_EQ(image.height(), 150);
  // The rectangle covers stored rows 2 to 9 and columns 5 to 20. Stored row 5 of 150 is shown at
  // 149 - 5 = 144, and column 10 is inside the mark.
  EXPECT_EQ(image.pixel(10, 149 - 5), qRgb(255, 0, 0));
  // Row 5 from the top would be red if the rows had been left in stored order.
  EXPECT_EQ(image.pixel(10, 5), qRgb(255, 255, 255));
}

}  // namespace

// What another account puts under a document's name in a shared folder: a
// pipe would hold an open until some program writes to it, a link would lead
// to a file elsewhere. Reading the document's signature or its pages' marks
// refuses both at once, naming what is there. Should an open hang all the
// same, the test itself opens the pipe's other end after a bound far beyond
// any ordinary read, so the row fails instead of holding the suite.
TEST(PageFile, APipeOrALinkAtADocumentsNameIsRefusedWithoutWaiting) {
  TempFolder dir;
  const QString page = BlackAndWhitePage(dir, "page.tif", 100, 200);
  const QString pipe = dir.file("pipe.tif");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
  const QString link = dir.file("link.tif");
  ASSERT_TRUE(QFile::link(page, link));
  struct Row {
    const char* name;
    QString path;
    const char* said;
    std::function<void(const QString&)> read;
  };
  const Row rows[] = {
      {"the signature of a pipe", pipe, " is not a regular file",
       [](const QString& path) { platform::imaging::IsTiffFile(path); }},
      {"the signature of a link", link, " is a symbolic link",
       [](const QString& path) { platform::imaging::IsTiffFile(path); }},
      {"the marks of a link", link, " is a symbolic link",
       [](const QString& path) { platform::imaging::PageMarks(path); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set by the reader and polled by the test, hence atomic. The plain string beside it is read
    // only after the join, when the reader can no longer write to it.
    std::atomic<bool> done{false};
    QString said;
    std::thread reader([&] {
      try {
        row.read(row.path);
      } catch (const common::QmError& e) {
        // If the read throws nothing the text stays empty and the check on the message fails, so a
        // silent success does not pass.
        said = e.description();
      }
      done = true;
    });
    // Looks every 10 ms and gives up after 120,000 ms, two minutes; an ordinary read ends the loop
    // at one of the first looks.
    for (int waited = 0; !done && waited < 120 * 1000; waited += 10) ::usleep(10 * 1000);
    const bool hung = !done;
    // Opening a pipe for reading blocks until someone opens it for writing. Without this the join
    // below would wait for ever on a hung reader.
    if (hung) {
      // Lets a reader that waits on the pipe go on.
      QFile writer(row.path);
      writer.open(QIODevice::WriteOnly);
    }
    reader.join();
    EXPECT_FALSE(hung) << "the read waited on what was at the name";
    EXPECT_TRUE(said.contains(row.path + row.said)) << said.toStdString();
  }
  // The file behind the refused link is still a readable document of one page.
  EXPECT_EQ(platform::imaging::PageCount(page), 1);
}
