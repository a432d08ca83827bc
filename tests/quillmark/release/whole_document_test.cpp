// What the user is told about a document is what happened to it: real
// automatic runs ("quillmark job /q") of a document whose cover sheet is its
// first page (the barcode page is kept), with the fault shim failing one call
// on its way into the output folder.
// - A page that fails before the document is linked in (a later page's write
//   into the new document's hidden temporary, its flush, the rename that
//   links it in, the temporary's flush after the write that links its pages,
//   a later append to a document already there, the flush and the write
//   that link those in) fails the document whole: no page of it is
//   in the document, all are kept with the cover, the "Error moving file" box
//   gives the system's reason, and the kept set, fed back into the input
//   folder, makes the same document.
// - An I/O error after the pages are in (the output folder's flush after the
//   rename, the flush after the linking write, the output folder's flush
//   after the text output's rename, a write of the document's index values
//   after its line) is said, naming the document, and the run
//   ends with status 1; the document, its line are whole.
// - A batch file that cannot be removed after its pages went in is named as
//   released, never kept, and the next run removes it without releasing it
//   again.
// - The same holds for a document that a page limit spreads over numbered
//   files (none of them takes a page of it), for PDF batch files put into a
//   PDF document, for a document made of TIFF pages and PDF batch files at
//   once (a failure in either part, at its write, flush or rename, keeps the
//   other out too, also where both parts go into files already there: the
//   PDF the join replaced goes back), and for the document's text output,
//   which gets no section of a document that failed.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/release/output_documents.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Fault;

namespace {

constexpr int kPages = 3;  // after the cover sheet
constexpr int kDocumentPages = kPages + 1;
const QString kDocument = QStringLiteral("ACC-001");
const QString kPageBreak = QStringLiteral("|--PAGE BREAK--|");

const QStringList& Pages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), 1, kPages);
  return pages;
}

// Which call of the run fails.
enum class Failing {
  TemporaryWrite,   // the last write into the new document's hidden temporary: a later page's
  TemporaryFlush,   // the temporary's flush before it is renamed in
  TemporaryLinkingFlush,  // the temporary's flush after the write that links its pages
  Rename,           // the rename that links the new document in
  HeldAppend,       // the last write of the appends to a document already there: a later page's
  HeldFlush,        // the flush of those pages before the write that links them in
  LinkingWrite,     // the write that links them in
  FolderFlush,      // the output folder's flush after the rename
  LinkingFlush,     // the flush after the linking write
  SourceRemoval,    // the removal of the document's second batch file once its pages are in
  ValuesWrite,      // the last write of the document's index values into it, after its line
  LastFileWrite,    // the last write into the document's last file, or into its hidden temporary
  FirstFileFlush,   // the first flush of the document's first file after its last file is renamed in
  TextFolderFlush,  // the output folder's flush after the text output's rename
  JoinWrite,        // the last write of the PDF the PDF files are joined into
  JoinFlush,        // its flush
  JoinRename,       // its rename
};

enum class Outcome {
  FailsWhole,  // none of its pages in, all kept with the cover, the reason said
  InButSaid,   // all pages in, the I/O error said, status 1
  Released,    // all pages in, the batch file named as released and removed by the next run
};

struct WholeCase {
  const char* name;
  Failing failing;
  int error;
  Outcome outcome;
  bool inPlace = false;  // the document is there before the run, its pages are appended
  // MaxPagesPerOutputFile, the document's pages (a value is carried forward
  // that many pages): the document there before the run holds its first
  // two pages, so the run's pages go into it and a numbered file after it.
  int pageLimit = 0;
  bool pdfFiles = false;  // its pages after the cover sheet are PDF files, the output PDF
  bool texts = false;    // its typed pages have text side files, and the text output is on
  // Its cover sheet and first typed page are images, its later pages PDF
  // files, the output PDF: a TIFF part and PDF files joined to the PDF.
  bool mixed = false;
  bool onePdfFile = false;  // with `mixed`: only its last page is a PDF file, copied in whole
  // With `mixed` and `inPlace`: TIFF output, so its image pages go into the
  // TIFF there and its PDF files into the PDF there (replaced by the join).
  bool tiffOutput = false;
  bool staysFailing = false;  // the failing call and every matching one after it fail (a disk that stays full)
};

void PrintTo(const WholeCase& c, std::ostream* os) {
  *os << c.name;
}

class WholeDocument : public release_testing::ReleaseTest, public ::testing::WithParamInterface<WholeCase> {
 protected:
  void SetUp() override {
    const WholeCase& c = GetParam();
    job = SaveCoverSheetJob((c.pdfFiles || c.mixed) && !c.tiffOutput ? "PDF" : "TIF");
    // The cover sheet is the document's first page; a PDF file has no
    // barcode of its own, so with PDF files the cover sheet goes and they
    // take its values.
    qm.job.DeleteBarcodePage = c.pdfFiles;
    qm.job.SplitMultiPageInput = !c.pdfFiles && !c.mixed;
    qm.job.MaxPagesPerOutputFile = qint16(c.pageLimit);
    qm.job.LogQuotes = true;
    ASSERT_TRUE(SaveJobConfig(qm, job));
    program = QM_QUILLMARK_PROGRAM;
    if (c.texts) {
      // The text output is a program setting: the program runs from a
      // folder of the test's own, beside its own settings.
      program = Dir("bin/quillmark");
      QDir().mkpath(Dir("bin"));
      ASSERT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, program));
      QFile::setPermissions(program, QFile::permissions(QM_QUILLMARK_PROGRAM));
      common::WriteFileBytesAtomic(Dir("bin/Quillmark.ini"), "OUTPUT_OCR_TEXT: True\r\n");
    }
  }

  QString Extension() const { return GetParam().pdfFiles || GetParam().mixed ? "PDF" : "TIF"; }
  QString Document() const { return kDocument + "." + Extension(); }

  // The pages of the run's document that the document gets.
  int BatchPages() const { return GetParam().pdfFiles ? kPages : kDocumentPages; }
  // The document's pages before the run.
  int Before() const {
    if (!GetParam().inPlace) return 0;
    return GetParam().pageLimit > 0 ? 2 : kDocumentPages;
  }

  void Fill(qsizetype count = kDocumentPages) const {
    QDir().mkpath(Dir("in"));
    for (qsizetype p = 0; p < count; ++p) {
      const bool pdf = GetParam().pdfFiles ? p > 0 : GetParam().mixed && p > (GetParam().onePdfFile ? kPages - 1 : 1);
      const QString page = pdf ? release_testing::OnePagePdfOf(Pages()[p]) : Pages()[p];
      ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
      // Words of each typed page, beside it, as another program left them.
      if (p > 0 && GetParam().texts)
        common::WriteFileBytesAtomic(Dir("in/" + QFileInfo(page).completeBaseName() + ".txt"),
                                     QStringLiteral("Words of page %1").arg(p + 1).toUtf8());
    }
  }

  // Everything as before a run, with the document there when the case has it.
  void Fresh() {
    for (const char* folder : {"in", "temp", "log", "out"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("out"));
    if (!GetParam().inPlace) {
      Fill();
      return;
    }
    Fill(Before());
    const release_testing::ProgramEnd end = release_testing::RunAutomatic(program, job);
    ASSERT_EQ(end.status, 0) << end.errors.toStdString();
    ASSERT_EQ(DocumentPages(), Before());
    QDir(Dir("log")).removeRecursively();
    Fill();
  }

  static QMap<QString, QString> Environment() { return {{"QT_QPA_PLATFORM", "offscreen"}}; }

  // The document's files: its name, and the numbered files a page limit
  // spreads it over.
  QStringList DocumentFiles() const {
    if (GetParam().tiffOutput)
      return QDir(Dir("out")).entryList({kDocument + "*.TIF", kDocument + "*.PDF"}, QDir::Files, QDir::Name);
    return QDir(Dir("out")).entryList({kDocument + "*." + Extension()}, QDir::Files, QDir::Name);
  }
  int DocumentPages() const {
    int pages = 0;
    for (const QString& file : DocumentFiles()) pages += DocumentPageCount(Out(file));
    return pages;
  }

  // The sections of the document's text output.
  int Sections() const {
    const QString text = Out(kDocument + ".txt");
    if (!QFileInfo::exists(text)) return 0;
    int sections = 0;
    for (const QString& line : common::ReadTextLines(text))
      if (line == kPageBreak) ++sections;
    return sections;
  }

  // The pages the index log's lines count in the document.
  int LoggedPages() const {
    int pages = 0;
    for (const QString& log : QDir(Dir("log")).entryList({"*.idx"}, QDir::Files)) {
      for (const QString& line : common::ReadTextLines(Dir("log/" + log))) {
        const QStringList fields = line.split("\",\"");
        if (fields.size() >= 3 && QFileInfo(fields[fields.size() - 3]).completeBaseName().startsWith(kDocument))
          pages += fields[fields.size() - 2].toInt();
      }
    }
    return pages;
  }

  // The index log's lines for each of the document's files, by its name.
  QMap<QString, int> LinesByFile() const {
    QMap<QString, int> lines;
    for (const QString& log : QDir(Dir("log")).entryList({"*.idx"}, QDir::Files))
      for (const QString& line : common::ReadTextLines(Dir("log/" + log))) {
        const QStringList fields = line.split("\",\"");
        if (fields.size() >= 3 && QFileInfo(fields[fields.size() - 3]).completeBaseName().startsWith(kDocument))
          ++lines[QFileInfo(fields[fields.size() - 3]).fileName()];
      }
    return lines;
  }

  // The files kept beside the input, and their pages.
  QStringList KeptFiles() const {
    QStringList kept;
    for (const QString& file : AllFilesUnder(Dir("in/Kept")))
      if (!file.endsWith(".qmlocks")) kept << file;
    return kept;
  }
  int KeptPages() const {
    int pages = 0;
    for (const QString& file : KeptFiles())
      if (!file.endsWith(".txt", Qt::CaseInsensitive)) pages += DocumentPageCount(Dir("in/Kept/" + file));
    return pages;
  }

  // The kept files back into the input folder, as the run asks.
  void FeedBack() const {
    for (const QString& file : KeptFiles())
      ASSERT_TRUE(QFile::rename(Dir("in/Kept/" + file), Dir("in/" + QFileInfo(file).fileName())));
    QDir(Dir("in/Kept")).removeRecursively();
  }

  // The call the case fails, among the calls that match, counted as a clean
  // run makes them; everything as before after.
  int FailingCall(const QString& match, QString& trace) {
    const QStringList points = testing_support::FaultPoints(program, {job, "/q"}, match, Environment());
    trace = points.join('\n');
    Fresh();
    // Each pattern matches a whole "name file" line.
    const auto last = [&](const QString& pattern, qsizetype before) {
      return int(points.lastIndexOf(QRegularExpression(pattern), before)) + 1;
    };
    const auto first = [&](const QString& pattern, qsizetype from = 0) {
      return int(points.indexOf(QRegularExpression(pattern), from)) + 1;
    };
    const QString document = kDocument + "\\.TIF";
    switch (GetParam().failing) {
      case Failing::TemporaryWrite: return last("p?write \\..*", first("rename .*") - 1);
      case Failing::TemporaryFlush: return last("f(data)?sync \\..*", first("rename .*") - 1);
      case Failing::TemporaryLinkingFlush:
        return first("f(data)?sync \\..*", last("p?write \\..*", first("rename .*") - 1));
      case Failing::TextFolderFlush: return first("fsync out", first("rename " + kDocument + "\\.txt"));
      case Failing::JoinWrite: return last("p?write \\..*", first("rename " + kDocument + "\\.PDF") - 1);
      case Failing::JoinFlush: return last("f(data)?sync \\..*", first("rename " + kDocument + "\\.PDF") - 1);
      case Failing::JoinRename: return first("rename " + kDocument + "\\.PDF");
      case Failing::Rename: return first("rename .*");
      case Failing::FolderFlush: return first("fsync out", first("rename .*"));
      case Failing::HeldAppend: return last("p?write .*", first("fdatasync " + document) - 1);
      case Failing::HeldFlush: return first("fdatasync " + document);
      case Failing::LinkingWrite: {
        const int flush = first("fdatasync " + document);
        return last("p?write .*", first("fdatasync " + document, flush) - 2);
      }
      case Failing::LinkingFlush: return first("fdatasync " + document, first("fdatasync " + document));
      case Failing::SourceRemoval: return 1;
      case Failing::ValuesWrite: return last("p?write .*", -1);
      case Failing::FirstFileFlush:
        return first("f(data)?sync " + QRegularExpression::escape(cleanFiles.first()),
                     first("rename " + QRegularExpression::escape(lastFile)));
      case Failing::LastFileWrite: {
        // Before the document's line: the file's text tags are written after.
        const int line = last("p?write .*\\.idx", points.size() - 1);
        return last("p?write \\.?" + QRegularExpression::escape(lastFile) + ".*", line - 2);
      }
    }
    return 0;
  }

  QString MatchOf(Failing failing) const {
    const QString document = kDocument + "\\.TIF";
    switch (failing) {
      case Failing::TemporaryWrite:
      case Failing::TemporaryFlush:
      case Failing::TemporaryLinkingFlush:
      case Failing::Rename: return "^((p?write|f(data)?sync) \\.[^ ]*" + kDocument + "[^ ]*|rename " + document + ")$";
      case Failing::FolderFlush: return "^(rename " + document + "|fsync out)$";
      case Failing::TextFolderFlush: return "^(rename " + kDocument + "\\.txt|fsync out)$";
      case Failing::JoinWrite:
      case Failing::JoinFlush:
      case Failing::JoinRename:
        return "^((p?write|f(data)?sync) \\.[^ ]*" + kDocument + "\\.PDF[^ ]*|rename " + kDocument + "\\.(PDF|TIF))$";
      case Failing::HeldAppend:
      case Failing::HeldFlush:
      case Failing::LinkingWrite:
      case Failing::LinkingFlush: return "^(p?write|fdatasync) " + document + "$";
      case Failing::SourceRemoval: return "^unlink " + QRegularExpression::escape(QFileInfo(Pages()[1]).fileName()) + "$";
      case Failing::ValuesWrite: return "^p?write " + document + "$";
      case Failing::FirstFileFlush:
        return "^(f(data)?sync " + QRegularExpression::escape(cleanFiles.first()) + "|rename " +
               QRegularExpression::escape(lastFile) + ")$";
      case Failing::LastFileWrite:
        return "^(p?write \\.?" + QRegularExpression::escape(lastFile) + "[^ ]*|p?write .*\\.idx)$";
    }
    return {};
  }

  QString job;
  QString program;
  QStringList cleanFiles;  // the document's files, as a clean run makes them
  QString lastFile;        // the last of them
};

TEST_P(WholeDocument, WhatTheRunSaysIsWhatHappened) {
  const WholeCase& c = GetParam();
  Fresh();
  const int before = Before();
  // The document's files, as a clean run makes them.
  if (c.failing == Failing::LastFileWrite || c.failing == Failing::FirstFileFlush) {
    const release_testing::ProgramEnd clean = release_testing::RunAutomatic(program, job);
    ASSERT_EQ(clean.status, 0) << clean.errors.toStdString();
    ASSERT_EQ(DocumentFiles().size(), c.pageLimit > 0 ? 2 : 1) << DocumentFiles().join(' ').toStdString();
    cleanFiles = DocumentFiles();
    lastFile = cleanFiles.last();
    Fresh();
  }
  const QString match = MatchOf(c.failing);
  QString trace;
  const int at = FailingCall(match, trace);
  ASSERT_GT(at, 0) << trace.toStdString();
  // The text output's sections of the document there before the run.
  const int sectionsBefore = Sections();
  const testing_support::FaultRun run = testing_support::RunWithFault(
      program, {job, "/q"}, match, at, c.staysFailing ? Fault::FailFromThereOn : Fault::Fail, Environment(), c.error);
  const std::string said = run.err.toStdString() + "\ncalls:\n" + trace.toStdString();
  const QString reason = QString::fromLocal8Bit(std::strerror(c.error));
  EXPECT_EQ(run.exitCode, 1) << said;
  EXPECT_TRUE(testing_support::HiddenFilesIn(Dir("out")).isEmpty())
      << testing_support::HiddenFilesIn(Dir("out")).join(' ').toStdString();

  if (c.outcome == Outcome::FailsWhole) {
    EXPECT_EQ(DocumentPages(), before) << said;
    EXPECT_EQ(LoggedPages(), 0) << said;
    EXPECT_EQ(Sections(), sectionsBefore) << said;
    // Every page with its cover, the reason given.
    EXPECT_EQ(KeptPages(), kDocumentPages) << said;
    EXPECT_TRUE(run.err.contains("Error moving file") && run.err.contains(reason) &&
                run.err.contains(QRegularExpression("Destination is " + QRegularExpression::escape(Out(kDocument)) +
                                                    "[^\n]*\\." + (c.mixed ? "(TIF|PDF)" : Extension()))))
        << said;
    // Fed back, the kept set makes the same document.
    FeedBack();
    const release_testing::ProgramEnd again = release_testing::RunAutomatic(program, job);
    EXPECT_EQ(again.status, 0) << again.errors.toStdString();
    EXPECT_EQ(DocumentPages(), before + BatchPages()) << again.errors.toStdString();
    EXPECT_EQ(LoggedPages(), BatchPages()) << again.errors.toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(' ').toStdString();
    if (c.pageLimit > 0) {
      EXPECT_EQ(DocumentFiles().join(" | ").toStdString(), cleanFiles.join(" | ").toStdString());
    }
    if (c.texts) {
      EXPECT_EQ(Sections(), kDocumentPages) << again.errors.toStdString();
    }
    // One line for each of the document's files the rerun wrote into.
    if (c.tiffOutput) {
      const QMap<QString, int> expected{{kDocument + ".TIF", 1}, {kDocument + ".PDF", 1}};
      EXPECT_EQ(LinesByFile(), expected) << again.errors.toStdString();
    }
    return;
  }

  EXPECT_EQ(DocumentPages(), before + kDocumentPages) << said;
  EXPECT_EQ(LoggedPages(), kDocumentPages) << said;
  EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(' ').toStdString() << said;
  EXPECT_TRUE(run.err.contains(reason) && run.err.contains(Out(kDocument + ".TIF"))) << said;
  if (c.outcome == Outcome::InButSaid) {
    EXPECT_TRUE(run.err.contains("Error writing document")) << said;
    return;
  }
  // Named as released, and left for the next run, which removes it and
  // releases nothing twice.
  const QString page = QFileInfo(Pages()[1]).fileName();
  EXPECT_TRUE(run.err.contains(page + " is released into " + Out(kDocument + ".TIF"))) << said;
  EXPECT_FALSE(run.err.contains("not released")) << said;
  ASSERT_TRUE(QDir(Dir("in")).entryList(QDir::Files).isEmpty());
  const release_testing::ProgramEnd next = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
  EXPECT_FALSE(QFileInfo::exists(Dir("temp/" + page))) << next.errors.toStdString();
  EXPECT_EQ(DocumentPages(), before + kDocumentPages) << next.errors.toStdString();
  EXPECT_EQ(LoggedPages(), kDocumentPages) << next.errors.toStdString();
  EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(' ').toStdString() << next.errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, WholeDocument,
    ::testing::Values(
        WholeCase{"ALaterPageFindsTheDiskFull", Failing::TemporaryWrite, ENOSPC, Outcome::FailsWhole},
        WholeCase{"ALaterPageMeetsAnIoError", Failing::TemporaryWrite, EIO, Outcome::FailsWhole},
        WholeCase{"TheTemporarysFlushFails", Failing::TemporaryFlush, EIO, Outcome::FailsWhole},
        WholeCase{"TheTemporarysFlushAfterItsLinkingWriteFails", Failing::TemporaryLinkingFlush, EIO,
                  Outcome::FailsWhole},
        WholeCase{.name = "TheFolderFlushAfterTheTextOutputsRenameFails", .failing = Failing::TextFolderFlush,
                  .error = EIO, .outcome = Outcome::InButSaid, .texts = true},
        WholeCase{"TheRenameFindsTheDiskFull", Failing::Rename, ENOSPC, Outcome::FailsWhole},
        WholeCase{"TheRenameMeetsAnIoError", Failing::Rename, EIO, Outcome::FailsWhole},
        WholeCase{"ALaterHeldAppendFails", Failing::HeldAppend, ENOSPC, Outcome::FailsWhole, true},
        WholeCase{"TheHeldPagesFlushFails", Failing::HeldFlush, EIO, Outcome::FailsWhole, true},
        WholeCase{"TheLinkingWriteFails", Failing::LinkingWrite, ENOSPC, Outcome::FailsWhole, true},
        WholeCase{"TheFolderFlushAfterTheRenameFails", Failing::FolderFlush, EIO, Outcome::InButSaid},
        WholeCase{"TheFlushAfterTheLinkingWriteFails", Failing::LinkingFlush, EIO, Outcome::InButSaid, true},
        WholeCase{"ABatchFileCannotBeRemovedAfterItsPageWentIn", Failing::SourceRemoval, EIO, Outcome::Released},
        WholeCase{.name = "ALaterPageOfAPageLimitedDocumentFails", .failing = Failing::LastFileWrite, .error = ENOSPC,
                  .outcome = Outcome::FailsWhole, .inPlace = true, .pageLimit = kDocumentPages},
        WholeCase{.name = "TheLinksOfAPageLimitedDocumentsFirstFileFail", .failing = Failing::FirstFileFlush,
                  .error = EIO, .outcome = Outcome::FailsWhole, .inPlace = true, .pageLimit = kDocumentPages},
        WholeCase{.name = "ALaterPdfFileOfADocumentFails", .failing = Failing::LastFileWrite, .error = ENOSPC,
                  .outcome = Outcome::FailsWhole, .pdfFiles = true},
        WholeCase{.name = "TheJoinOfAMixedDocumentsPdfFilesFindsTheDiskFull", .failing = Failing::JoinWrite,
                  .error = ENOSPC, .outcome = Outcome::FailsWhole, .mixed = true},
        WholeCase{.name = "TheFlushOfAMixedDocumentsJoinFails", .failing = Failing::JoinFlush, .error = EIO,
                  .outcome = Outcome::FailsWhole, .mixed = true},
        WholeCase{.name = "TheRenameOfAMixedDocumentsJoinFails", .failing = Failing::JoinRename, .error = EIO,
                  .outcome = Outcome::FailsWhole, .mixed = true},
        // The copy of a new document's one PDF file is flushed as it is
        // made ready: failing, it goes, and the document with it.
        WholeCase{.name = "TheFlushOfAMixedDocumentsOnePdfFileFails", .failing = Failing::JoinFlush, .error = EIO,
                  .outcome = Outcome::FailsWhole, .mixed = true, .onePdfFile = true},
        // A document there as a TIFF and a PDF: the TIFF part's linking
        // fails after the PDF part replaced the PDF, which goes back.
        WholeCase{.name = "TheLinksOfAMixedDocumentsTiffPartInPlaceMeetAnIoError", .failing = Failing::LinkingWrite,
                  .error = EIO, .outcome = Outcome::FailsWhole, .inPlace = true, .mixed = true, .tiffOutput = true},
        WholeCase{.name = "TheLinksOfAMixedDocumentsTiffPartInPlaceFindTheDiskStayingFull",
                  .failing = Failing::LinkingWrite, .error = ENOSPC, .outcome = Outcome::FailsWhole, .inPlace = true,
                  .mixed = true, .tiffOutput = true, .staysFailing = true},
        WholeCase{.name = "TheHeldPagesOfAMixedDocumentsTiffPartInPlaceFindTheDiskStayingFull",
                  .failing = Failing::HeldFlush, .error = ENOSPC, .outcome = Outcome::FailsWhole, .inPlace = true,
                  .mixed = true, .tiffOutput = true, .staysFailing = true},
        // Its links made, their flush fails: both parts are in, and it is said.
        WholeCase{.name = "TheLinksOfAMixedDocumentsTiffPartInPlaceAreNotFlushed", .failing = Failing::LinkingFlush,
                  .error = EIO, .outcome = Outcome::InButSaid, .inPlace = true, .mixed = true, .tiffOutput = true},
        WholeCase{.name = "TheTiffPartOfAMixedDocumentFindsTheDiskFull", .failing = Failing::TemporaryWrite,
                  .error = ENOSPC, .outcome = Outcome::FailsWhole, .mixed = true},
        WholeCase{.name = "TheTiffPartsFlushFails", .failing = Failing::TemporaryFlush, .error = EIO,
                  .outcome = Outcome::FailsWhole, .mixed = true},
        WholeCase{.name = "TheRenameOfAMixedDocumentsTiffPartFails", .failing = Failing::Rename, .error = EIO,
                  .outcome = Outcome::FailsWhole, .mixed = true},
        WholeCase{.name = "AFailedDocumentLeavesNoTextSection", .failing = Failing::TemporaryWrite, .error = ENOSPC,
                  .outcome = Outcome::FailsWhole, .texts = true},
        WholeCase{.name = "TheWriteOfTheDocumentsValuesFails", .failing = Failing::ValuesWrite, .error = EIO,
                  .outcome = Outcome::InButSaid}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
