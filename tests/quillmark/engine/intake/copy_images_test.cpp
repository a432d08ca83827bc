#include "quillmark/engine/intake/copy_images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <functional>

#include "common/text_file.h"
#include "tests/platform/pdf/pdf_fixtures.h"
#include "tests/quillmark/engine/intake/intake_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/imaging_tools.h"

using namespace quillmark;
using namespace intake_testing;
using testing_support::Tool;

namespace {

class CopyImagesTest : public IntakeTest {
 protected:
  qint16 Copy() { return CopyImages(qm, root.file("in"), root.file("temp")); }
  QString TempText(const QString& name) const { return common::ReadTextFile(Temp(name)); }
};

TEST_F(CopyImagesTest, TakesAtMostMaxFilesPerJobInNameOrder) {
  for (int i = 8; i >= 1; --i) MakeTiff(In(QString("P%1.TIF").arg(i)), 1);
  qm.job.MaxFilesPerJob = 5;
  EXPECT_EQ(Copy(), 4);
  EXPECT_EQ(TempFiles(), QStringList({"P1.TIF", "P2.TIF", "P3.TIF", "P4.TIF", "P5.TIF"}));
  EXPECT_EQ(InFiles(), QStringList({"P6.TIF", "P7.TIF", "P8.TIF"}));
  EXPECT_EQ(window.progressCaption, "Copy Progress");
  EXPECT_EQ(window.progressValue, 100);
  EXPECT_TRUE(window.cancelVisible) << "auto-indexing uses the progress and Cancel next";
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(CopyImagesTest, MultiPageTiffIsSplitWithEachPageItsOwnText) {
  MakeTiff(In("A.TIF"), 3);
  // The last page's text has no page break after it, so it belongs to no page.
  common::WriteTextFile(In("A.TXT"), "first|--PAGE BREAK--|second|--PAGE BREAK--|third");
  EXPECT_EQ(Copy(), 0);
  // The whole file still holds the plain name while it is split.
  EXPECT_EQ(TempFiles(), QStringList({"A - 0002.TIF", "A - 0002.txt", "A - 0003.TIF", "A - 0003.txt", "A - 0004.TIF"}));
  for (const char* page : {"A - 0002.TIF", "A - 0003.TIF", "A - 0004.TIF"}) {
    EXPECT_EQ(TiffPages(Temp(page)), 1) << page;
    EXPECT_EQ(testing_support::TiffInfoField(Temp(page), "Compression Scheme"), QStringList({"CCITT Group 4"}));
  }
  EXPECT_EQ(TempText("A - 0002.txt"), "first");
  EXPECT_EQ(TempText("A - 0003.txt"), "second");
  EXPECT_TRUE(InFiles().isEmpty()) << "the input and its side file left once every page was written";
}

TEST_F(CopyImagesTest, PagesAreNumberedFromOneWithNumberFirstFile) {
  qm.program.NumberFirstFile = true;
  MakeTiff(In("A.TIF"), 2);
  Copy();
  EXPECT_EQ(TempFiles(), QStringList({"A - 0001.TIF", "A - 0002.TIF"}));
}

struct Disposition {
  const char* name;
  int pages;
  bool split;
  QStringList temp;
  int firstPages;  // pages of the first file in the temporary folder
};

class DispositionTest : public CopyImagesTest, public ::testing::WithParamInterface<Disposition> {};

TEST_P(DispositionTest, FileIsTakenWholeOrAsPagesOfTheOutputType) {
  const Disposition& d = GetParam();
  qm.job.SplitMultiPageInput = d.split;
  if (QString(d.name).endsWith(".JPG")) {
    MakeJpeg(In(d.name));
  } else {
    MakeTiff(In(d.name), d.pages);
  }
  Copy();
  EXPECT_EQ(TempFiles(), d.temp);
  EXPECT_EQ(TiffPages(Temp(d.temp.first())), d.firstPages);
  EXPECT_TRUE(prompter.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Types, DispositionTest,
                         ::testing::Values(Disposition{"B.JPG", 1, true, {"B.TIF"}, 1},
                                           Disposition{"C.TIF", 1, true, {"C.TIF"}, 1},
                                           Disposition{"D.TIF", 3, false, {"D.TIF"}, 3}));

TEST_F(CopyImagesTest, KeepOriginalsCopiesAndClearsReadOnly) {
  qm.job.KeepOriginals = true;
  MakeTiff(In("R.TIF"), 1);
  common::WriteTextFile(In("R.TXT"), "side");
  QFile::setPermissions(In("R.TIF"), QFile::ReadOwner | QFile::ReadGroup);
  EXPECT_EQ(Copy(), 0);
  EXPECT_EQ(InFiles(), QStringList({"R.TIF", "R.TXT"}));
  EXPECT_TRUE(QFileInfo(In("R.TIF")).permissions() & QFile::WriteOwner);
  EXPECT_EQ(TempFiles(), QStringList({"R.TIF", "R.TXT"}));
  EXPECT_EQ(TempText("R.TXT"), "side");
}

TEST_F(CopyImagesTest, ReadOnlyInputIsMoved) {
  MakeTiff(In("R.TIF"), 1);
  QFile::setPermissions(In("R.TIF"), QFile::ReadOwner);
  EXPECT_EQ(Copy(), 0);
  EXPECT_TRUE(InFiles().isEmpty());
  EXPECT_EQ(TempFiles(), QStringList({"R.TIF"}));
}

TEST_F(CopyImagesTest, PdfTextGoesIntoASideFileThatTravelsWithTheWholePdf) {
  qm.job.SplitMultiPageInput = false;
  MakeTextPdf(In("Letter.pdf"), {"Hello page one", "Bye page two"});
  EXPECT_EQ(Copy(), 0);
  EXPECT_EQ(TempFiles(), QStringList({"Letter.TXT", "Letter.pdf"}));
  const QString text = TempText("Letter.TXT");
  EXPECT_TRUE(text.contains("Hello page one")) << text.toStdString();
  EXPECT_TRUE(text.contains("Bye page two"));
  EXPECT_TRUE(InFiles().isEmpty());
}

// The page texts made from the PDF go with its pages: nothing of the PDF
// stays in the input folder once the PDF has gone.
TEST_F(CopyImagesTest, SplitPdfBecomesTiffPagesEachWithItsOwnText) {
  qm.program.NumberFirstFile = true;
  MakeTextPdf(In("Letter.pdf"), {"Hello page one", "Bye page two"});
  EXPECT_EQ(Copy(), 0);
  EXPECT_EQ(TempFiles(),
            QStringList({"Letter - 0001.TIF", "Letter - 0001.TXT", "Letter - 0002.TIF", "Letter - 0002.TXT"}));
  EXPECT_EQ(TiffPages(Temp("Letter - 0001.TIF")), 1);
  EXPECT_TRUE(TempText("Letter - 0001.TXT").contains("Hello page one"));
  EXPECT_TRUE(TempText("Letter - 0002.TXT").contains("Bye page two"));
  EXPECT_TRUE(InFiles().isEmpty()) << InFiles().join(',').toStdString();
  EXPECT_TRUE(qm.RunLosses.isEmpty());
}

// With the text output off, the words of a side file go into no output:
// every side file, a split PDF's page texts among them, stays in the input
// folder, named in a note that leaves the status as it is, and the batch
// gets copies to index by and show.
TEST_F(CopyImagesTest, SideTextsStayInTheInputFolderWhenTheTextOutputIsOff) {
  qm.program.OutputOcrText = false;
  qm.program.NumberFirstFile = true;
  MakeTiff(In("A.TIF"), 2);
  common::WriteTextFile(In("A.TXT"), "first|--PAGE BREAK--|second|--PAGE BREAK--|");
  MakeTextPdf(In("Letter.pdf"), {"Hello page one", "Bye page two"});
  MakeTiff(In("R.TIF"), 1);
  common::WriteTextFile(In("R.TXT"), "side");
  EXPECT_EQ(Copy(), 2);
  EXPECT_EQ(InFiles(), QStringList({"A.TXT", "Letter - 0001.TXT", "Letter - 0002.TXT", "R.TXT"}));
  EXPECT_EQ(TempFiles(),
            QStringList({"A - 0001.TIF", "A - 0001.txt", "A - 0002.TIF", "A - 0002.txt", "Letter - 0001.TIF",
                         "Letter - 0001.TXT", "Letter - 0002.TIF", "Letter - 0002.TXT", "R.TIF", "R.TXT"}));
  EXPECT_EQ(TempText("A - 0002.txt"), "second");
  EXPECT_TRUE(TempText("Letter - 0002.TXT").contains("Bye page two"));
  EXPECT_EQ(TempText("R.TXT"), "side");
  EXPECT_TRUE(qm.RunLosses.isEmpty()) << qm.RunLosses.join('\n').toStdString();
  for (const auto& [text, of] :
       {std::pair{"A.TXT", "A.TIF"}, std::pair{"Letter - 0002.TXT", "Letter.pdf"}, std::pair{"R.TXT", "R.TIF"}}) {
    const QString note = In(text) + " stays in the input folder: the text of " + of;
    EXPECT_EQ(qm.RunNotes.filter(note).size(), 1) << note.toStdString() << "\n" << qm.RunNotes.join('\n').toStdString();
  }
}

// A PDF every reader has to repair (no cross-reference table) goes the same
// way: its text is read, and nothing of it is left in the input folder.
TEST_F(CopyImagesTest, RepairedPdfLeavesNothingInTheInputFolder) {
  root.Write("in/Damaged.pdf", TextPdfSketch({"Mended page one", "Mended page two"}));
  EXPECT_EQ(Copy(), 0);
  EXPECT_EQ(TempFiles(), QStringList({"Damaged - 0002.TIF", "Damaged - 0002.TXT", "Damaged.TIF", "Damaged.TXT"}));
  EXPECT_TRUE(TempText("Damaged - 0002.TXT").contains("Mended page two"));
  EXPECT_TRUE(InFiles().isEmpty()) << InFiles().join(',').toStdString();
  EXPECT_TRUE(prompter.calls().empty());
}

// With the originals kept, the PDF and its texts stay and the pages get copies.
TEST_F(CopyImagesTest, SplitPdfKeptAsOriginalKeepsItsTextsAndItsPagesGetCopies) {
  qm.job.KeepOriginals = true;
  MakeTextPdf(In("Letter.pdf"), {"Hello page one", "Bye page two"});
  EXPECT_EQ(Copy(), 0);
  EXPECT_EQ(TempFiles(), QStringList({"Letter - 0002.TIF", "Letter - 0002.TXT", "Letter.TIF", "Letter.TXT"}));
  EXPECT_EQ(InFiles(), QStringList({"Letter - 0002.TXT", "Letter.TXT", "Letter.pdf"}));
}

// A disk that fills at the last page of a split PDF: none of its pages is
// taken, the PDF stays for the next run, the other input goes on, and the
// box that says so is a failure naming the PDF.
TEST_F(CopyImagesTest, SplitPdfThatCannotBeTakenWholeIsNotTakenAtAll) {
  testing_support::PdfWithLargeLastPage(In("Mixed.pdf"));
  MakeTiff(In("Next.TIF"), 1);
  testing_support::WithFileSizeLimit(testing_support::kSmallPagesFit, [&] { Copy(); });
  EXPECT_EQ(TempFiles(), QStringList({"Next.TIF"}));
  EXPECT_TRUE(InFiles().contains("Mixed.pdf")) << InFiles().join(',').toStdString();
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Critical);
  EXPECT_TRUE(prompter.calls()[0].message.text.contains(In("Mixed.pdf")))
      << prompter.calls()[0].message.text.toStdString();
}

struct SideCase {
  const char* name;
  bool ocrEnabled;
  bool sideFile;
};

class OfficeSideFileTest : public CopyImagesTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(OfficeSideFileTest, WordDocumentsGetTextOnlyWithOcrOthersAlways) {
  const SideCase& c = GetParam();
  qm.job.OcrEnabled = c.ocrEnabled;
  const QString name = c.name;
  if (name.endsWith(".docx")) {
    MakeDocx(In(name), "Invoice 4711");
  } else {
    root.Write("in/" + name, "not really a spreadsheet");
  }
  Copy();
  const QString side = QFileInfo(name).completeBaseName() + ".TXT";
  EXPECT_EQ(TempFiles().contains(side), c.sideFile) << TempFiles().join(',').toStdString();
  EXPECT_TRUE(TempFiles().contains(name));
  if (c.sideFile && name.endsWith(".docx")) {
    EXPECT_EQ(TempText(side).trimmed(), "Invoice 4711");
  }
}

INSTANTIATE_TEST_SUITE_P(Types, OfficeSideFileTest,
                         ::testing::Values(SideCase{"Memo.docx", false, false}, SideCase{"Memo.docx", true, true},
                                           SideCase{"Sheet.xls", false, true}));

TEST_F(CopyImagesTest, ExistingSideFileIsUsedNotExtractedAgain) {
  qm.job.OcrEnabled = true;
  MakeDocx(In("Memo.docx"), "Invoice 4711");
  common::WriteTextFile(In("Memo.txt"), "typed by hand");
  Copy();
  EXPECT_EQ(TempFiles(), QStringList({"Memo.docx", "Memo.txt"}));
  EXPECT_EQ(TempText("Memo.txt"), "typed by hand");
}

// A bad file is its own error: it stays in the input folder, named in its
// box and in the run's losses, and the files after it are taken.
TEST_F(CopyImagesTest, UnreadableImageShowsTheErrorStaysInTheInputFolderAndTheRestIsTaken) {
  root.Write("in/Broken.JPG", "no picture");
  MakeTiff(In("Later.TIF"), 1);
  EXPECT_EQ(Copy(), 1);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].message.title, "Error copying images to temp folder");
  EXPECT_EQ(prompter.calls()[0].message.icon, common::MsgIcon::Critical);
  EXPECT_TRUE(prompter.calls()[0].message.text.contains("Broken.JPG was not taken into the batch; it stays in " +
                                                        root.file("in")))
      << prompter.calls()[0].message.text.toStdString();
  EXPECT_EQ(InFiles(), QStringList({"Broken.JPG"}));
  EXPECT_EQ(TempFiles(), QStringList({"Later.TIF"}));
  ASSERT_EQ(qm.RunLosses.size(), 1);
  EXPECT_TRUE(qm.RunLosses[0].startsWith(In("Broken.JPG") + " was not taken into the batch"))
      << qm.RunLosses[0].toStdString();
  EXPECT_TRUE(window.progressVisible) << "the batch goes on";
  EXPECT_TRUE(window.cancelVisible);
}

TEST_F(CopyImagesTest, PageThatCannotBeReadKeepsTheInputAndTakesBackItsPages) {
  MakeTiff(In("Bad.TIF"), 3);
  common::WriteTextFile(In("Bad.TXT"), "one|--PAGE BREAK--|two|--PAGE BREAK--|three|--PAGE BREAK--|");
  // Page 3 claims a compression (JPEG 2000) no reader here decodes.
  Tool("tiffset", {"-d", "2", "-s", "259", "34712", In("Bad.TIF")});

  EXPECT_EQ(Copy(), 0);
  EXPECT_EQ(prompter.MessageTexts().size(), 1u);
  EXPECT_EQ(qm.RunLosses.size(), 1);
  EXPECT_EQ(InFiles(), QStringList({"Bad.TIF", "Bad.TXT"}));
  EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(',').toStdString();
}

// Hostile files among good ones: each is named in a box of its own and in
// the run's losses, stays in the input folder as it was, and the good files
// before and after it are taken.
struct HostileCase {
  const char* name;
  const char* file;       // as it is named in the input folder (bytes)
  const char* shownName;  // as the box names it
  std::function<QByteArray(const QString& scratch)> bytes;
  const char* why;  // in the box's text
  const char* title = "Error copying images to temp folder";
};

QByteArray Bytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

QByteArray TiffBytes(const QString& scratch, int pages) {
  MakeTiff(scratch, pages);
  return Bytes(scratch);
}

// The last page's directory cut off: the chain of pages breaks at its offset.
// tiffcp writes each directory after its page's data, little-endian.
QByteArray ChainCut(const QString& scratch) {
  const QByteArray whole = TiffBytes(scratch, 3);
  const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(whole.constData() + at); };
  const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(whole.constData() + at); };
  EXPECT_TRUE(whole.startsWith("II"));
  quint32 last = 0;
  for (quint32 at = u32(4); at != 0; at = u32(at + 2 + 12 * u16(at))) last = at;
  return whole.left(last);
}

QByteArray OverThePixelLimit(const QString& scratch) {
  MakeTiff(scratch, 1);
  Tool("tiffset", {"-s", "256", "30000", scratch});
  Tool("tiffset", {"-s", "257", "30000", scratch});
  return Bytes(scratch);
}

class HostileInputTest : public CopyImagesTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileInputTest, BadFileIsNamedAndKeptAndTheOthersAreTaken) {
  const HostileCase& c = GetParam();
  qm.job.FileTypesToProcess = "TIF,PDF";
  MakeTiff(In("A-first.TIF"), 1);
  MakeTiff(In("Z-last.TIF"), 1);
  const QByteArray bad = QFile::encodeName(root.file("in")) + '/' + c.file;
  const QByteArray content = c.bytes(root.file("scratch"));
  QFile::remove(root.file("scratch"));
  {
    // Written through the system call: a name that is no UTF-8 cannot be spelt as a QString.
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
  }

  Copy();

  const QStringList temp = TempFiles();
  EXPECT_TRUE(temp.contains("A-first.TIF") && temp.contains("Z-last.TIF")) << temp.join(',').toStdString();
  EXPECT_EQ(temp.size(), 2) << temp.join(',').toStdString();
  struct stat info;
  ASSERT_EQ(::stat(bad.constData(), &info), 0) << "the bad file stays in the input folder";
  EXPECT_EQ(qint64(info.st_size), content.size()) << "as it was";
  ASSERT_EQ(prompter.calls().size(), 1u);
  const QString text = prompter.calls()[0].message.text;
  EXPECT_EQ(prompter.calls()[0].message.title, c.title);
  EXPECT_TRUE(text.contains(c.shownName)) << text.toStdString();
  EXPECT_TRUE(text.contains(c.why)) << text.toStdString();
  ASSERT_EQ(qm.RunLosses.size(), 1);
  EXPECT_TRUE(qm.RunLosses[0].startsWith(root.file("in") + "/" + c.shownName + " was not taken into the batch"))
      << qm.RunLosses[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileInputTest,
    ::testing::Values(HostileCase{"TruncatedFirstByName", "0-cut.TIF", "0-cut.TIF",
                                  [](const QString& s) { return TiffBytes(s, 1).chopped(TiffBytes(s, 1).size() / 2); },
                                  "Invalid file format"},
                      HostileCase{"TruncatedMidBatch", "M-cut.TIF", "M-cut.TIF",
                                  [](const QString& s) { return TiffBytes(s, 1).chopped(TiffBytes(s, 1).size() / 2); },
                                  "Invalid file format"},
                      HostileCase{"TruncatedMultiPage", "M-three.TIF", "M-three.TIF", ChainCut, "reading the pages of"},
                      HostileCase{"OverThePixelLimit", "M-huge.TIF", "M-huge.TIF", OverThePixelLimit, "over the limit"},
                      HostileCase{"NameNotUtf8", "M-caf\xe9.TIF", "M-caf\\xE9.TIF",
                                  [](const QString& s) { return TiffBytes(s, 1); }, "not valid UTF-8"},
                      HostileCase{
                          "PdfPageTooLargeToDraw", "M-poster.pdf", "M-poster.pdf",
                          [](const QString& s) { return Bytes(MakeTextPdf(s, {"two hundred inches"}, 14400, 14400)); },
                          "gave no image", "Error Converting PDF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyImagesTest, CancelInAYieldStopsBeforeTheNextFileIsTouched) {
  MakeTiff(In("A.TIF"), 1);
  MakeTiff(In("B.TIF"), 1);
  common::WriteTextFile(In("C.xls"), "not really a spreadsheet");
  // The Cancel press ends the batch inside the yield after C's text is
  // extracted: the temporary folder is emptied there and then.
  pump.onYield = [&](int) {
    if (!QFile::exists(In("C.TXT"))) return;
    qm.form.CancelRequested = true;
    for (const QString& name : TempFiles()) QFile::remove(Temp(name));
  };
  qm.job.FileTypesToProcess = "TIF,XLS";
  Copy();
  EXPECT_TRUE(TempFiles().isEmpty());
  EXPECT_EQ(InFiles(), QStringList({"C.TXT", "C.xls"}));
}

TEST_F(CopyImagesTest, CancelAtTheStartTakesNothing) {
  MakeTiff(In("A.TIF"), 1);
  pump.onYield = [&](int) { qm.form.CancelRequested = true; };
  EXPECT_EQ(Copy(), 0);
  EXPECT_EQ(InFiles(), QStringList({"A.TIF"}));
  EXPECT_TRUE(TempFiles().isEmpty());
}

}  // namespace
