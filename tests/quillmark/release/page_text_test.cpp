// The sample job with a two-page text PDF added to its input, run by the
// built program as at and cron run it ("quillmark Sample.qmc /q", no
// display), from a program folder of the test's own whose settings turn the
// text output on or off; some runs under the fault shim. The PDF's pages
// join the sample's last document, and each page's text goes where its
// words go: into the document's text output, its section in its place
// even when a page's text cannot be written (its file there, if empty, even
// when none can be), or, with the text output off,
// left in the input folder and named. Nothing is kept as not released that
// went into its document, and no hidden temporary stays in the output
// folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "samples/generator/sample_run.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Fault;

namespace {

const QString kPageBreak = QStringLiteral("|--PAGE BREAK--|");

// What the document's text file is after the run.
enum class TextFile {
  Sections,  // a section for each page
  Empty,     // there, empty: no text could be written into it
  Missing,   // not there: not even an empty file could be made, which is said
};

struct PageTextCase {
  const char* name;
  const char* fileTypes;  // the job's file types to process
  bool textOutput;        // OUTPUT_OCR_TEXT
  // A fault at the second call that matches (the calls of the last
  // document's first two pages; "%1" is its name, escaped), or none.
  const char* faultAt;
  Fault fault;
  int err;
  int status;                 // of the run, or of the run after a killed one
  bool pdfPageOneText;        // its words in the first PDF page's section
  const char* errorsContain;  // what standard error holds
  int at = 2;                 // the call that matches where the fault is
  TextFile textFile = TextFile::Sections;
};

void PrintTo(const PageTextCase& c, std::ostream* os) {
  *os << c.name;
}

// Each section's text, as the release writes them: the page's text, then a
// line holding the page break.
QStringList Sections(const QString& textFile) {
  QStringList sections;
  QStringList lines;
  for (const QString& line : common::SplitLines(common::DecodeText(testing_support::ReadAll(textFile)))) {
    if (line != kPageBreak) {
      lines << line;
      continue;
    }
    sections << lines.join(u'\n').trimmed();
    lines.clear();
  }
  return sections;
}

// A PDF of one page per text, each drawn as real text.
void MakeTextPdf(const QString& path, const QStringList& pages) {
  QPdfWriter pdf(path);
  pdf.setPageSize(QPageSize(QPageSize::A6));
  pdf.setResolution(150);
  QPainter painter(&pdf);
  QFont font = painter.font();
  font.setPointSize(20);
  painter.setFont(font);
  for (qsizetype p = 0; p < pages.size(); ++p) {
    if (p > 0) pdf.newPage();
    painter.drawText(QRect(0, 0, pdf.width(), pdf.height()), Qt::AlignCenter, pages[p]);
  }
}

class PageText : public release_testing::ReleaseTest, public ::testing::WithParamInterface<PageTextCase> {
 protected:
  void SetUp() override {
    run = samples::MakeSampleRun(Dir("run"), QStringLiteral(QM_BLANK_DB));
    // The sample job takes PDF files too (and text files).
    QString job = run.jobFile;
    ASSERT_TRUE(LoadJobConfig(qm, job));
    qm.job.FileTypesToProcess = QString::fromUtf8(GetParam().fileTypes);
    ASSERT_TRUE(SaveJobConfig(qm, job));
    MakeTextPdf(run.inputFolder + QStringLiteral("/zz-letter.pdf"), {"Hello page one", "Bye page two"});
    const samples::SampleDocument& last = samples::SampleDocuments().back();
    document = last.account + " - " + last.type + " - " + last.reference;
  }

  // The program in a folder of the test's own, beside its own settings.
  QString Program(bool textOutput) {
    const QString program = Dir("bin/quillmark");
    if (!QFile::exists(program)) {
      QDir().mkpath(Dir("bin"));
      EXPECT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, program));
      QFile::setPermissions(program, QFile::permissions(QM_QUILLMARK_PROGRAM));
    }
    common::WriteFileBytesAtomic(Dir("bin/Quillmark.ini"),
                                 QByteArray("OUTPUT_OCR_TEXT: ") + (textOutput ? "True" : "False") + "\r\n");
    return program;
  }

  // The batch's files kept as not released, and the text PDF's page texts
  // left in the input folder.
  QStringList Kept() const {
    QStringList names;
    for (const QString& file : AllFilesUnder(run.inputFolder + QStringLiteral("/Kept")))
      names << QFileInfo(file).fileName();
    return names;
  }
  QStringList InputTexts() const { return QDir(run.inputFolder).entryList({"*.TXT"}, QDir::Files); }

  samples::SampleRun run;
  QString document;
};

TEST_P(PageText, GoesWhereItsWordsWent) {
  const PageTextCase& c = GetParam();
  const QString program = Program(c.textOutput);
  release_testing::ProgramEnd end;
  if (c.faultAt) {
    const QString match = QString::fromUtf8(c.faultAt).arg(QRegularExpression::escape(document));
    const testing_support::FaultRun faulted = testing_support::RunWithFault(
        program, {run.jobFile, "/q"}, match, c.at, c.fault, {{"QT_QPA_PLATFORM", "offscreen"}}, c.err);
    ASSERT_EQ(faulted.killed, c.fault == Fault::Kill) << faulted.err.toStdString();
    end = {faulted.exitCode, faulted.err};
    // The next run finishes the release the kill cut short.
    if (faulted.killed) end = release_testing::RunAutomatic(program, run.jobFile);
  } else {
    end = release_testing::RunAutomatic(program, run.jobFile);
  }

  EXPECT_EQ(end.status, c.status) << end.errors.toStdString();
  EXPECT_TRUE(end.errors.contains(QString::fromUtf8(c.errorsContain))) << c.errorsContain << "\n"
                                                                       << end.errors.toStdString();
  EXPECT_FALSE(end.errors.contains("Files Not Released") && c.status == 0) << end.errors.toStdString();
  const QString textFile = run.outputFolder + u'/' + document + QStringLiteral(".txt");
  EXPECT_EQ(testing_support::HiddenFilesIn(run.outputFolder).filter(".~mv").join(' ').toStdString(), "");
  // Every document is a PDF with its text beside it; no text is a document.
  for (const QString& file : AllFilesUnder(run.outputFolder))
    EXPECT_TRUE(QRegularExpression("^ACC-.*\\.(PDF|txt)$").match(file).hasMatch()) << file.toStdString();
  EXPECT_TRUE(QFile::exists(run.outputFolder + u'/' + document + QStringLiteral(".PDF")));
  EXPECT_EQ(AllFilesUnder(run.folder + QStringLiteral("/temp")), QStringList{}) << end.errors.toStdString();
  if (!c.textOutput) {
    // Left where intake found them, each named on a line of its own.
    EXPECT_EQ(InputTexts(), QStringList({"zz-letter - 0001.TXT", "zz-letter - 0002.TXT"}));
    for (const QString& name : InputTexts())
      EXPECT_TRUE(end.errors.contains(run.inputFolder + u'/' + name + " stays in the input folder"))
          << end.errors.toStdString();
    EXPECT_EQ(Kept(), QStringList{});
    EXPECT_FALSE(QFile::exists(textFile));
    return;
  }
  EXPECT_EQ(InputTexts(), QStringList{});
  if (c.textFile != TextFile::Sections) {
    // Its index line names it all the same.
    EXPECT_EQ(QFileInfo::exists(textFile), c.textFile == TextFile::Empty) << end.errors.toStdString();
    EXPECT_EQ(QFileInfo(textFile).size(), 0);
    return;
  }
  // The document's own page, then the PDF's two, each in its own section.
  const QStringList sections = Sections(textFile);
  ASSERT_EQ(sections.size(), 3) << sections.join("\n#\n").toStdString();
  EXPECT_FALSE(sections[0].isEmpty());
  EXPECT_EQ(sections[1].contains("page one", Qt::CaseInsensitive), c.pdfPageOneText) << sections[1].toStdString();
  if (!c.pdfPageOneText) {
    EXPECT_EQ(sections[1], "");
  }
  EXPECT_TRUE(sections[2].contains("page two", Qt::CaseInsensitive)) << sections[2].toStdString();
  // Only a text whose words did not go in is kept: that of the first PDF page.
  EXPECT_EQ(Kept().filter(QRegularExpression("\\.TXT$")),
            c.pdfPageOneText ? QStringList{} : QStringList{"zz-letter - 0001.TXT"});
  EXPECT_EQ(Kept().filter(QRegularExpression("\\.(tif|TIF)$")), QStringList{});

  // A run after it has nothing to do and leaves the output folder as it is.
  const release_testing::ProgramEnd next = release_testing::RunAutomatic(program, run.jobFile);
  EXPECT_EQ(next.status, 0) << next.errors.toStdString();
  EXPECT_EQ(testing_support::HiddenFilesIn(run.outputFolder).filter(".~mv").join(' ').toStdString(), "");
  EXPECT_EQ(Sections(textFile), sections);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PageText,
    ::testing::Values(
        PageTextCase{"TextOutputOnEverythingReleased", "TIF,PDF", true, nullptr, Fault::Fail, 0, 0, true, ""},
        PageTextCase{"TextOutputOffTextsLeftInTheInputFolder", "TIF,PDF", false, nullptr, Fault::Fail, 0, 0, true,
                     "zz-letter - 0001.TXT stays in the input folder: the text of zz-letter.pdf"},
        // The pages' texts are no files of the batch of their own.
        PageTextCase{"TextsAmongTheJobsFileTypesAreNoDocuments", "TIF,PDF,TXT", true, nullptr, Fault::Fail, 0, 0, true,
                     ""},
        // The disk is full as the first PDF page's text is written.
        PageTextCase{"PageTextOnAFullDiskLeavesItsSectionEmpty", "TIF,PDF", true, "^write \\.%1\\.txt\\.~mv.{6}$",
                     Fault::Fail, 28, 1, false, "Error writing text output: 61 - Disk full"},
        // Its text is written, but cannot be renamed into place.
        PageTextCase{"PageTextThatCannotBeRenamedLeavesNoTemporary", "TIF,PDF", true, "^rename %1\\.txt$", Fault::Fail,
                     5, 1, false, "The text of page 2 ("},
        // The disk stays full from the document's first text on: its text
        // file is made all the same, empty.
        PageTextCase{"ADocumentsTextOnAFullDiskLeavesAnEmptyTextFile", "TIF,PDF", true, "^write \\.%1\\.txt\\.~mv.{6}$",
                     Fault::FailFromThereOn, 28, 1, false, "Error writing text output: 61 - Disk full", 1,
                     TextFile::Empty},
        // Not even an empty text file can be made: it is named as missing.
        PageTextCase{"ATextFileThatCannotBeMadeIsNamed", "TIF,PDF", true,
                     "^(write \\.%1\\.txt\\.~mv.{6}|open %1\\.txt)$", Fault::FailFromThereOn, 28, 1, false,
                     ".txt is missing: it could not be made (61 - Disk full", 1, TextFile::Missing},
        // A kill as it is renamed into place: the next run writes it.
        PageTextCase{"PageTextCutShortIsWrittenByTheNextRun", "TIF,PDF", true, "^rename %1\\.txt$", Fault::Kill, 0, 0,
                     true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A document of image pages with a two-page PDF file between them, released
// as a searchable PDF: the text output holds a section for each batch file
// (the PDF file's one holds both its pages' words), so a converted image
// page takes the section of its own batch file, not the one its page
// number would give. Each page then carries its own words and no other
// page's, as pdftotext reads them page by page.
class MixedPageText : public release_testing::ReleaseTest {};

TEST_F(MixedPageText, EachPageCarriesItsOwnWords) {
  const QStringList pages = samples::MakeBatchInput(Dir("pages"), 1, 3);
  ASSERT_EQ(pages.size(), 4);
  QDir().mkpath(Dir("in"));
  const auto name = [](const QString& page) { return QFileInfo(page).completeBaseName(); };
  // The cover sheet, an image page, the PDF file, an image page; the image
  // pages' words beside them, as another program left them.
  for (const int p : {0, 1, 3}) ASSERT_TRUE(QFile::copy(pages[p], Dir("in/" + QFileInfo(pages[p]).fileName())));
  common::WriteFileBytesAtomic(Dir("in/" + name(pages[1]) + ".txt"), "Words of the letter");
  common::WriteFileBytesAtomic(Dir("in/" + name(pages[3]) + ".txt"), "Words of the receipt");
  MakeTextPdf(Dir("in/" + name(pages[2]) + ".pdf"), {"Contract clause alpha", "Contract clause beta"});
  QString job = SaveCoverSheetJob("PDF");
  qm.job.SplitMultiPageInput = false;
  ASSERT_TRUE(SaveJobConfig(qm, job));
  const QString program = Dir("bin/quillmark");
  QDir().mkpath(Dir("bin"));
  ASSERT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, program));
  QFile::setPermissions(program, QFile::permissions(QM_QUILLMARK_PROGRAM));
  common::WriteFileBytesAtomic(Dir("bin/Quillmark.ini"), "OUTPUT_OCR_TEXT: True\r\n");

  const release_testing::ProgramEnd end = release_testing::RunAutomatic(program, job);
  ASSERT_EQ(end.status, 0) << end.errors.toStdString();

  const QString pdf = Out("ACC-001.PDF");
  ASSERT_EQ(PdfPages(pdf), 4) << AllFilesUnder(Dir("out")).join(' ').toStdString();
  const QStringList words = {"letter", "alpha", "beta", "receipt"};
  QStringList found;
  for (int page = 1; page <= 4; ++page) {
    const QString text =
        testing_support::Tool("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    QStringList on;
    for (const QString& word : words)
      if (text.contains(word, Qt::CaseInsensitive)) on << word;
    found << on.join('+');
  }
  // The PDF stage puts the PDF file's pages first and the converted image
  // pages after them, in order.
  EXPECT_EQ(found, QStringList({"alpha", "beta", "letter", "receipt"}));
}

}  // namespace
