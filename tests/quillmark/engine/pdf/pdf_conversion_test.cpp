/*
 * Checks the conversions between scanned images, searchable PDFs and text, in both directions, on
 * real files in a temporary folder. The first half turns TIFFs into PDFs, or adds their pages to a
 * PDF that is already there, with the page texts taken from a side file of the same base name. The
 * second half builds PDFs and takes them apart into TIFFs or text files, one numbered file per
 * page or one file for all. Outcomes are judged by reading the files back, by listing the folder
 * for leftovers and by the messages the scripted prompter recorded.
 */
#include "quillmark/engine/pdf/pdf_conversion.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/imaging/encoded_page.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_builder.h"
#include "quillmark/engine/names/page_names.h"
#include "tests/platform/pdf/pdf_fixtures.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using namespace testing_support;

namespace {

const QString kBreak = QStringLiteral("|--PAGE BREAK--|");

class PdfConversionTest : public ::testing::Test {
 protected:
  PdfConversionTest() { qm.services.Use(prompter); }

  // A side file as release writes it: each text on its line, then the break line.
  QString SideFile(const QString& name, const QStringList& texts) {
    QString content;
    for (const QString& text : texts) content += text + "\r\n" + kBreak + "\r\n";
    return dir.Write(name, content.toUtf8());
  }
  // The defaults make a letter page: 850 by 1100 pixels at 100 dpi is 8.5 by 11 inches, or 612 by
  // 792 points.
  QString G4Tiff(const QString& name, int pages, int width = 850, int height = 1100, int dpi = 100) {
    std::vector<platform::imaging::Page> list;
    for (int i = 0; i < pages; ++i) list.push_back(BarPage(width, height, dpi, i));
    return WriteTiff(dir.file(name), list);
  }
  // The folder's files, without its lock file, which stays once a lock was taken.
  QStringList Files() const {
    // Hidden entries are listed so that a dot-named scratch file left behind fails a test. Sorting
    // by QDir::Name puts capitals first, which is why the expected lists have Doc.TIF before
    // Doc.pdf.
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    files.removeAll(".qmlocks");
    return files;
  }
  QStringList Messages() const {
    QStringList out;
    for (const auto& call : prompter.calls()) out << call.message.title + ": " + call.message.text;
    return out;
  }

  common::ScriptedPrompter prompter;
  QuillmarkState qm;
  TempFolder dir;
};

// PDF output ----------------------------------------------------------------------------

TEST_F(PdfConversionTest, TiffBecomesSearchablePdfAtTrueSizeWithKeywords) {
  const QString tiff = WriteTiff(dir.file("Doc.TIF"), {BarPage(2550, 3300, 300, 0), BarPage(2550, 3300, 300, 1)});
  // Three parts for two pages; the side file's name differs in case from the one asked for.
  SideFile("Doc.txt", {"first page words", "Δεύτερη σελίδα 日本語", "third part"});
  const QString pdf = dir.file("Doc.PDF");

  ASSERT_EQ(ConvertImageToPdf(qm, tiff, pdf, "ACME,4711"), 1);
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
  EXPECT_TRUE(QpdfCheckPasses(pdf));
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "2");
  EXPECT_EQ(PdfInfo(pdf, "Keywords"), "ACME,4711");
  for (int page : {1, 2}) EXPECT_EQ(PdfInfo(pdf, "Page size", page), "612 x 792 pts (letter)");
  // Index 8 is the encoding and 12 and 13 the horizontal and vertical ppi, in the column order of
  // pdfimages -list; ccitt shows that the pages are stored fax-compressed.
  for (const QStringList& image : PdfImages(pdf)) {
    EXPECT_EQ(image[8], "ccitt");
    EXPECT_EQ(image.mid(12, 2), QStringList({"300", "300"}));
  }
  EXPECT_EQ(PdfPageText(pdf, 1), "first page words");
  EXPECT_EQ(PdfPageText(pdf, 2), "Δεύτερη σελίδα 日本語");
  EXPECT_TRUE(QFileInfo::exists(tiff));
}

// Points are pixels / dpi * 72, rounded to whole points: 5 pixels at 144 dpi are 2.5 points and
// become 2, and 3 pixels are 1.5 and also become 2. With a resolution of 0, 40 pixels become 40
// inches, or 2880 points.
TEST_F(PdfConversionTest, PageSizeFollowsPixelsAndResolution) {
  struct Case {
    int width, height, dpi;
    const char* size;
  };
  // A resolution of 0 counts each pixel as an inch; halves round to the even neighbour.
  for (const Case& c : {Case{1700, 2200, 200, "612 x 792 pts (letter)"}, Case{40, 20, 0, "2880 x 1440 pts"},
                        Case{5, 3, 144, "2 x 2 pts"}, Case{1000, 1000, 96, "750 x 750 pts"}}) {
    const QString tiff = G4Tiff("size.tif", 1, c.width, c.height, c.dpi);
    // Each case needs a new name, because a PDF that already exists would receive the page as an
    // addition and keep its first page.
    const QString pdf = dir.file(QString("size-%1.pdf").arg(c.width));
    ASSERT_EQ(ConvertImageToPdf(qm, tiff, pdf, ""), 1) << c.width;
    EXPECT_EQ(PdfInfo(pdf, "Page size"), c.size) << c.width;
  }
}

TEST_F(PdfConversionTest, SideFileWithoutBreakOrMissingDrawsNothing) {
  const QString tiff = G4Tiff("Plain.TIF", 1);
  ASSERT_EQ(ConvertImageToPdf(qm, tiff, dir.file("Plain.PDF"), ""), 1);
  EXPECT_EQ(PdfPageText(dir.file("Plain.PDF"), 1), "");
  // Only text closed by a break counts as a part, so this file yields none and the page stays
  // without text.
  dir.Write("Loose.TXT", "words but no page break\r\n");
  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("Loose.TIF", 1), dir.file("Loose.PDF"), ""), 1);
  EXPECT_EQ(PdfPageText(dir.file("Loose.PDF"), 1), "");
}

TEST_F(PdfConversionTest, ExistingPdfGetsTheNewPagesWithThisBatchsText) {
  SideFile("Doc.txt", {"old one"});
  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("Doc.TIF", 1), dir.file("Doc.pdf"), "A"), 1);
  QFile::remove(dir.file("Doc.TIF"));
  // The next batch appends its parts to the same side file.
  SideFile("Doc.txt", {"old one", "new one", "new two"});

  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("Doc.TIF", 2), dir.file("Doc.pdf"), "A"), 1);
  EXPECT_TRUE(QpdfCheckPasses(dir.file("Doc.pdf")));
  EXPECT_EQ(PdfInfo(dir.file("Doc.pdf"), "Pages"), "3");
  EXPECT_EQ(PdfPageText(dir.file("Doc.pdf"), 1), "old one");
  EXPECT_EQ(PdfPageText(dir.file("Doc.pdf"), 2), "new one");
  EXPECT_EQ(PdfPageText(dir.file("Doc.pdf"), 3), "new two");
  EXPECT_EQ(Files(), QStringList({"Doc.TIF", "Doc.pdf", "Doc.txt"}));
}

TEST_F(PdfConversionTest, OnlyTheFileNameTakesTheTemporaryX) {
  QDir(dir.path()).mkdir("archive.pdf");
  // The folder itself ends in .pdf, so a scratch name made by replacing that ending throughout the
  // path would point to a different folder or a file beside this one.
  const QString folder = dir.file("archive.pdf");
  const QString pdf = folder + "/Doc.pdf";
  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("one.tif", 1), pdf, ""), 1);
  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("two.tif", 2), pdf, ""), 1);
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "3");
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"Doc.pdf"}));
  EXPECT_FALSE(QFileInfo::exists(dir.file("archiveX.PDF")));
}

TEST_F(PdfConversionTest, OlderDocumentSpeltInAnotherCaseIsAppendedTo) {
  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("one.tif", 1), dir.file("doc.pdf"), ""), 1);
  // The existing file is found without regard to case and keeps its own spelling: 1 + 2 pages end
  // up in doc.pdf and no Doc.PDF appears.
  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("two.tif", 2), dir.file("Doc.PDF"), ""), 1);
  EXPECT_EQ(PdfInfo(dir.file("doc.pdf"), "Pages"), "3");
  EXPECT_EQ(Files(), QStringList({"doc.pdf", "one.tif", "two.tif"}));
}

TEST_F(PdfConversionTest, FailedAppendKeepsBothFilesAndSaysSo) {
  const QString old = dir.Write("Doc.pdf", "not a PDF");
  EXPECT_EQ(ConvertImageToPdf(qm, G4Tiff("Doc.TIF", 1), old, ""), 0);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Quillmark");
  // 0x141 is 321, the same error number that ConvertPdfToTiff reports in decimal for an unreadable
  // PDF.
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("Unexpected error during PDF Append: code=0x141 ("))
      << prompter.calls()[0].message.text.toStdString();
  EXPECT_EQ(ReadAll(old), QByteArray("not a PDF"));
  // The pages are still in the image; nothing else is left beside the
  // document under a name of its own.
  EXPECT_EQ(Files(), QStringList({"Doc.TIF", "Doc.pdf"}));
}

// The new pages wait for the append under a hidden name of the conversion's
// own: never under a name another station's document can have ("DocX.PDF"),
// whose pages it would take in and whose file it would remove.
TEST_F(PdfConversionTest, TheNewPagesWaitUnderANameNoDocumentCarries) {
  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("one.tif", 1), dir.file("Doc.pdf"), ""), 1);
  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("other.tif", 1), dir.file("DocX.PDF"), ""), 1);
  const QByteArray other = ReadAll(dir.file("DocX.PDF"));
  // An existing document gives a hidden scratch name in its own folder, with the tag as part of
  // the name; a name that is still free is returned unchanged.
  EXPECT_EQ(FreePdfTarget(dir.file("Doc.pdf"), "m1"), dir.file(".Doc.pdf.m1.qmscratch"));
  EXPECT_EQ(FreePdfTarget(dir.file("New.pdf"), "m1"), dir.file("New.pdf"));
  // Without a tag each call makes up another name, so two conversions for one document do not
  // share a scratch file.
  EXPECT_NE(FreePdfTarget(dir.file("Doc.pdf")), FreePdfTarget(dir.file("Doc.pdf")));

  ASSERT_EQ(ConvertImageToPdf(qm, G4Tiff("two.tif", 2), dir.file("Doc.pdf"), "", {{}, "m1"}), 1);
  EXPECT_EQ(PdfInfo(dir.file("Doc.pdf"), "Pages"), "3");
  EXPECT_EQ(ReadAll(dir.file("DocX.PDF")), other);
  EXPECT_EQ(Files(), QStringList({"Doc.pdf", "DocX.PDF", "one.tif", "other.tif", "two.tif"}));
}

// An unreadable image returns 0 without a message, unlike a failed append, so a caller has only
// the result to go by. No PDF may be left behind, not even an empty one.
TEST_F(PdfConversionTest, UnreadableImageGivesNoPdfAndNoMessage) {
  const QString bad = dir.Write("Bad.TIF", "II*\0 this is no TIFF");
  EXPECT_EQ(ConvertImageToPdf(qm, bad, dir.file("Bad.PDF"), ""), 0);
  EXPECT_EQ(ConvertImageToPdf(qm, dir.file("Missing.TIF"), dir.file("Missing.PDF"), ""), 0);
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_EQ(Files(), QStringList({"Bad.TIF"}));
}

// A part exists only once its break is found: text after the last break, like c in the first case,
// is dropped. Two breaks in a row give two empty parts, which keeps later texts on their own
// pages.
TEST(PdfTextParts, PartsEndAtEachBreakWhateverItsCase) {
  struct Case {
    QString text;
    QStringList parts;
  };
  for (const Case& c : {Case{"a|--PAGE BREAK--|b|--page break--|c", {"a", "b"}}, Case{"no break", {}},
                        Case{"|--Page Break--||--PAGE BREAK--|", {"", ""}}, Case{"", {}}}) {
    EXPECT_EQ(PdfTextParts(c.text, kBreak), c.parts) << c.text.toStdString();
  }
  EXPECT_EQ(PdfTextParts("a|--PAGE BREAK--|", ""), QStringList());
}

TEST(PdfUnits, PixelsToPoints) {
  EXPECT_DOUBLE_EQ(InchesToPoints(PixelsToInches(2550, 300)), 612);
  EXPECT_DOUBLE_EQ(PixelsToInches(40, 0), 40);
  EXPECT_DOUBLE_EQ(PixelsToInches(40, -5), 40);
}

// PDF input -------------------------------------------------------------------------------

class PdfInputTest : public PdfConversionTest {
 protected:
  PdfInputTest() {
    // The first output file then keeps the plain name and numbering starts at 2, which the
    // expected names below rely on.
    qm.program.NumberFirstFile = false;
    // Output goes to a folder of its own, so OutFiles does not list the originals and source PDFs
    // kept in dir.
    QDir(dir.path()).mkdir("out");
    out = dir.file("out");
  }
  // A PDF of G4 pages with their originals kept as one-page TIFFs for comparison.
  QString PdfOfPages(const QString& name, int pages, const QStringList& texts = {}) {
    // Pages are placed as the encoded data read from the TIFF, not redrawn, so a conversion back
    // can be compared with the original. Read counts pages from 1, while AddInvisibleText takes an
    // index from 0.
    platform::pdf::PdfBuilder pdf;
    for (int i = 0; i < pages; ++i) {
      const QString one = WriteTiff(dir.file(QString("original%1.tif").arg(i + 1)), {BarPage(850, 1100, 100, i)});
      pdf.AddImagePage(QSizeF(612, 792),
                       std::get<platform::imaging::EncodedPage>(platform::imaging::PageReader(one).Read(1)));
      if (i < texts.size()) pdf.AddInvisibleText(i, QRectF(10, 10, 592, 772), 2, texts[i]);
    }
    pdf.Write(dir.file(name));
    return dir.file(name);
  }
  QStringList OutFiles() const { return QDir(out).entryList(QDir::Files, QDir::Name); }
  QString Numbered(const QString& name, int n) { return GetFilenameNumber(qm, out + "/" + name, n); }
  QString out;
};

TEST_F(PdfInputTest, SplitPagesComeBackPixelForPixelAsNumberedFiles) {
  const QString pdf = PdfOfPages("Scan.pdf", 3);
  // Splitting is on in a default QuillmarkState, so three pages give three files.
  ASSERT_TRUE(ConvertPdfToTiff(qm, pdf, out));
  EXPECT_TRUE(Messages().isEmpty()) << Messages().join('\n').toStdString();
  const QStringList expected{out + "/Scan.TIF", Numbered("Scan.TIF", 2), Numbered("Scan.TIF", 3)};
  ASSERT_EQ(OutFiles().size(), 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(QFileInfo::exists(expected[i])) << expected[i].toStdString();
    EXPECT_TRUE(SameTiff(dir.file(QString("original%1.tif").arg(i + 1)), expected[i]));
    EXPECT_EQ(TiffInfoField(expected[i], "Compression Scheme"), QStringList({"CCITT Group 4"}));
    EXPECT_EQ(TiffInfoField(expected[i], "Resolution"), QStringList({"100, 100 pixels/inch"}));
  }
}

TEST_F(PdfInputTest, WithoutSplitEveryImageIsAPageOfOneFile) {
  qm.job.SplitMultiPageInput = false;
  ASSERT_TRUE(ConvertPdfToTiff(qm, PdfOfPages("Scan.pdf", 3), out));
  EXPECT_EQ(OutFiles(), QStringList({"Scan.TIF"}));
  EXPECT_EQ(TiffInfoField(out + "/Scan.TIF", "Compression Scheme").size(), 3);
}

TEST_F(PdfInputTest, ExistingFilesAreNeverWrittenOver) {
  // An input scan.jpg already became Scan.TIF beside the PDF's pages.
  const QString earlier = dir.Write("out/Scan.TIF", "the JPEG page");
  const QString pdf = PdfOfPages("Scan.pdf", 2);
  // The plain name is taken, so the pages move on to numbers 2 and 3; the unsplit run after that
  // finds those taken as well and writes both pages into number 4.
  ASSERT_TRUE(ConvertPdfToTiff(qm, pdf, out));
  EXPECT_EQ(ReadAll(earlier), QByteArray("the JPEG page"));
  EXPECT_EQ(OutFiles().size(), 3);
  EXPECT_TRUE(SameTiff(dir.file("original1.tif"), Numbered("Scan.TIF", 2)));
  EXPECT_TRUE(SameTiff(dir.file("original2.tif"), Numbered("Scan.TIF", 3)));

  qm.job.SplitMultiPageInput = false;
  ASSERT_TRUE(ConvertPdfToTiff(qm, pdf, out));
  EXPECT_EQ(ReadAll(earlier), QByteArray("the JPEG page"));
  EXPECT_EQ(TiffInfoField(Numbered("Scan.TIF", 4), "Compression Scheme").size(), 2);
}

TEST_F(PdfInputTest, TwoImagesOfOnePageGiveTwoFiles) {
  auto top =
      std::get<platform::imaging::EncodedPage>(platform::imaging::PageReader(G4Tiff("top.tif", 1, 400, 100)).Read(1));
  const auto bottom = std::get<platform::imaging::EncodedPage>(
      platform::imaging::PageReader(G4Tiff("bottom.tif", 1, 400, 300)).Read(1));
  // Joins the two as bands of one 400 by 400 page, and each band comes back out as an image of its
  // own. On a 288 point, or 4 inch, square that is 100 dpi both ways, as in the originals.
  top.height += bottom.height;
  top.bands.push_back(bottom.bands[0]);
  platform::pdf::PdfBuilder builder;
  builder.AddImagePage(QSizeF(288, 288), top);
  // Here 300 rows fill 4 inches, which gives 75 dpi vertically against 100 across.
  builder.AddImagePage(QSizeF(288, 288), bottom);
  builder.Write(dir.file("Two.pdf"));

  ASSERT_TRUE(ConvertPdfToTiff(qm, dir.file("Two.pdf"), out));
  ASSERT_EQ(OutFiles().size(), 3);
  EXPECT_TRUE(SameTiff(dir.file("top.tif"), out + "/Two.TIF"));
  EXPECT_TRUE(SameTiff(dir.file("bottom.tif"), Numbered("Two.TIF", 2)));
  // Stretched to a square page, so only its resolution differs from the original.
  EXPECT_TRUE(SamePixels(dir.file("bottom.tif"), Numbered("Two.TIF", 3)));
}

TEST_F(PdfInputTest, PageWithOnlyTextIsRenderedNotDropped) {
  // A one-inch page that draws a word in black and no image; qpdf writes it out properly.
  const QString sketch = dir.Write("sketch.pdf",
                                   "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                   "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                   "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 72 72]/Contents 4 0 R"
                                   "/Resources<</Font<</F1<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>>>endobj\n"
                                   "4 0 obj<</Length 36>>stream\nBT /F1 30 Tf 5 25 Td (Hi) Tj ET\n\nendstream endobj\n"
                                   "trailer<</Root 1 0 R>>\n%%EOF\n");
  RunTool("qpdf", {sketch, dir.file("Text.pdf")});
  ASSERT_TRUE(ConvertPdfToTiff(qm, dir.file("Text.pdf"), out)) << Messages().join('\n').toStdString();
  ASSERT_EQ(OutFiles(), QStringList({"Text.TIF"}));
  // A page without images is drawn at 300 dpi, so one inch gives the 300 by 300 pixels that are
  // searched for black below.
  EXPECT_EQ(TiffInfoField(out + "/Text.TIF", "Resolution"), QStringList({"300, 300 pixels/inch"}));
  EXPECT_GT(MagickBlackPixels(out + "/Text.TIF", 0, 0, 0, 300, 300), 1000);
}

TEST_F(PdfInputTest, JpegImageBecomesAJpegTiffWithItsColours) {
  QImage photo(160, 120, QImage::Format_RGB32);
  photo.fill(Qt::white);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 80; ++x) photo.setPixel(x, y, qRgb(255, 0, 0));
  }
  photo.setDotsPerMeterX(5906);  // 150 dpi
  photo.setDotsPerMeterY(5906);
  ASSERT_TRUE(photo.save(dir.file("photo.jpg"), "JPEG", 95));
  Tool("img2pdf", {dir.file("photo.jpg"), "-o", dir.file("Photo.pdf")});

  ASSERT_TRUE(ConvertPdfToTiff(qm, dir.file("Photo.pdf"), out)) << Messages().join('\n').toStdString();
  const QString tiff = out + "/Photo.TIF";
  EXPECT_EQ(TiffInfoField(tiff, "Compression Scheme"), QStringList({"JPEG"}));
  EXPECT_EQ(TiffInfoField(tiff, "Resolution"), QStringList({"150, 150 pixels/inch"}));
  const platform::imaging::Page page = platform::imaging::ReadPage(tiff, 1);
  ASSERT_EQ(page.image.size(), QSize(160, 120));
  // JPEG is lossy, so colours are checked by limits, at points well inside the red corner (80 by
  // 60) and the white rest.
  EXPECT_GT(qRed(page.image.pixel(20, 20)), 220);
  EXPECT_LT(qGreen(page.image.pixel(20, 20)), 40);
  EXPECT_GT(qGray(page.image.pixel(140, 100)), 240);
}

TEST_F(PdfInputTest, UnreadablePdfReportsFailure) {
  const QString bad = dir.Write("Bad.pdf", "no PDF here");
  EXPECT_FALSE(ConvertPdfToTiff(qm, bad, out));
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error Converting PDF");
  EXPECT_TRUE(prompter.calls()[0].message.text.startsWith("Error 321 - "));
  EXPECT_TRUE(prompter.calls()[0].message.text.endsWith(" while converting PDF to TIFF."));
  EXPECT_TRUE(OutFiles().isEmpty());
  EXPECT_FALSE(ConvertPdfToTiff(qm, "", out));
  EXPECT_EQ(prompter.calls().size(), 1u);
}

// The disk fills while the PDF is taken apart, at its last page.
TEST_F(PdfInputTest, AFailureAtAnyPageTakesNoPageAndKeepsThePdf) {
  const QString mixed = PdfWithLargeLastPage(dir.file("Mixed.pdf"));
  const QByteArray pdf = ReadAll(mixed);

  for (bool split : {true, false}) {
    SCOPED_TRACE(split ? "one file per page" : "one file");
    qm.job.SplitMultiPageInput = split;
    prompter.Clear();
    bool converted = true;
    // The limit holds only around the conversion, so the checks after it run without it. The
    // smaller pages can be written and the large last one cannot, which puts the failure after
    // earlier pages have already been produced.
    WithFileSizeLimit(kSmallPagesFit, [&] { converted = ConvertPdfToTiff(qm, mixed, out); });
    EXPECT_FALSE(converted);
    // The pattern matches any name except .qmlocks itself, and hidden entries are included so that
    // a leftover temporary would be seen.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^(?!\\.qmlocks$)")),
              QStringList())
        << "no page taken, no temporary left";
    EXPECT_EQ(ReadAll(mixed), pdf);
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].message.title, "Error Converting PDF");
    EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Critical);
    EXPECT_TRUE(prompter.calls()[0].message.text.contains(mixed)) << prompter.calls()[0].message.text.toStdString();
  }
}

TEST_F(PdfInputTest, TextOfEachPageInOneFileOrOnePerPage) {
  const QString pdf = PdfOfPages("Letter.pdf", 3, {"page one", "página dos", "page three"});
  EXPECT_EQ(GetPdfPageCount(pdf), 3);
  EXPECT_EQ(ConvertPdfToText(qm, pdf, dir.file("Letter.TXT")), 0);
  const QStringList split{dir.file("Letter.TXT"), GetFilenameNumber(qm, dir.file("Letter.TXT"), 2),
                          GetFilenameNumber(qm, dir.file("Letter.TXT"), 3)};
  const QStringList texts{"page one", "página dos", "page three"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(QString::fromUtf8(ReadAll(split[i])).simplified(), texts[i]);

  qm.job.SplitMultiPageInput = false;
  EXPECT_EQ(ConvertPdfToText(qm, pdf, dir.file("All.TXT")), 0);
  EXPECT_EQ(QString::fromUtf8(ReadAll(dir.file("All.TXT"))).simplified(), texts.join(' '));
  // With each CR LF pair removed, a remaining LF would be a bare one, so this demands CR LF line
  // ends throughout.
  EXPECT_FALSE(ReadAll(dir.file("All.TXT")).replace("\r\n", "").contains('\n'));
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(PdfInputTest, TextOfUnreadablePdfIsAMessage) {
  const QString bad = dir.Write("Bad.pdf", "no PDF here");
  // The page count falls back to 1 for an unreadable PDF, so it cannot serve as a check that the
  // file is valid.
  EXPECT_EQ(GetPdfPageCount(bad), 1);
  EXPECT_EQ(ConvertPdfToText(qm, bad, dir.file("Bad.TXT")), 1);
  const QString locked = dir.file("Locked.pdf");
  // qpdf takes the user password, the owner password and the key length in bits; the file then
  // cannot be opened without a password, which gives a different message from a broken file.
  Tool("qpdf", {"--encrypt", "user", "owner", "256", "--", PdfOfPages("Open.pdf", 1, {"secret"}), locked});
  EXPECT_EQ(ConvertPdfToText(qm, locked, dir.file("Locked.TXT")), 1);
  EXPECT_EQ(Messages(), QStringList({"Quillmark: Can't open file " + bad + " or it is not valid PDF file.",
                                     "Quillmark: Unsupported file format in " + locked + " ."}));
  EXPECT_FALSE(QFileInfo::exists(dir.file("Bad.TXT")));
  EXPECT_FALSE(QFileInfo::exists(dir.file("Locked.TXT")));
}

TEST_F(PdfInputTest, TextFileThatCannotBeCreatedIsAMessage) {
  const QString pdf = PdfOfPages("Letter.pdf", 1, {"words"});
  const QString target = dir.file("no/such/folder/Letter.TXT");
  // The result is 0 although no text file was written: here it says only that the PDF could be
  // read, and the message alone tells of the failed output.
  EXPECT_EQ(ConvertPdfToText(qm, pdf, target), 0);
  EXPECT_EQ(Messages(), QStringList({"Quillmark: Can't create output file " + target}));
}

}  // namespace
