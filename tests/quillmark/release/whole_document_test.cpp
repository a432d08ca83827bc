// What the user is told about a document is what happened to it: real
// automatic runs ("quillmark job /q") of a document whose cover sheet is its
// first page (the barcode page is kept), with the fault shim failing one call
// on its way into the output folder.
// - A page that fails before the document is linked in (a later page's write
//   into the new document's hidden temporary, its flush, the rename that
//   links it in, a later append to a document already there, the flush and
//   the write that link those in) fails the document whole: no page of it is
//   in the document, all are kept with the cover, the "Error moving file" box
//   gives the system's reason, and the kept set, fed back into the input
//   folder, makes the same document.
// - An I/O error after the pages are in (the output folder's flush after the
//   rename, the flush after the linking write, a write of the document's
//   index values after its line) is said, naming the document, and the run
//   ends with status 1; the document, its line are whole.
// - A batch file that cannot be removed after its pages went in is named as
//   released, never kept, and the next run removes it without releasing it
//   again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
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

const QStringList& Pages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), 1, kPages);
  return pages;
}

// Which call of the run fails.
enum class Failing {
  TemporaryWrite,   // the last write into the new document's hidden temporary: a later page's
  TemporaryFlush,   // the temporary's flush before it is renamed in
  Rename,           // the rename that links the new document in
  HeldAppend,       // the last write of the appends to a document already there: a later page's
  HeldFlush,        // the flush of those pages before the write that links them in
  LinkingWrite,     // the write that links them in
  FolderFlush,      // the output folder's flush after the rename
  LinkingFlush,     // the flush after the linking write
  SourceRemoval,    // the removal of the document's second batch file once its pages are in
  ValuesWrite,      // the last write of the document's index values into it, after its line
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
};

void PrintTo(const WholeCase& c, std::ostream* os) {
  *os << c.name;
}

class WholeDocument : public release_testing::ReleaseTest, public ::testing::WithParamInterface<WholeCase> {
 protected:
  void SetUp() override {
    job = SaveCoverSheetJob();
    // The cover sheet is the document's first page.
    qm.job.DeleteBarcodePage = false;
    qm.job.LogQuotes = true;
    ASSERT_TRUE(SaveJobConfig(qm, job));
  }

  void Fill() const {
    QDir().mkpath(Dir("in"));
    for (const QString& page : Pages())
      ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
  }

  // Everything as before a run, with the document there when the case has it.
  void Fresh() {
    for (const char* folder : {"in", "temp", "log", "out"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("out"));
    Fill();
    if (!GetParam().inPlace) return;
    const release_testing::ProgramEnd end = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
    ASSERT_EQ(end.status, 0) << end.errors.toStdString();
    ASSERT_EQ(TiffPages(Out(kDocument + ".TIF")), kDocumentPages);
    QDir(Dir("log")).removeRecursively();
    Fill();
  }

  static QMap<QString, QString> Environment() { return {{"QT_QPA_PLATFORM", "offscreen"}}; }

  int DocumentPages() const {
    const QString document = Out(kDocument + ".TIF");
    return QFileInfo::exists(document) ? TiffPages(document) : 0;
  }

  // The pages the index log's lines count in the document.
  int LoggedPages() const {
    int pages = 0;
    for (const QString& log : QDir(Dir("log")).entryList({"*.idx"}, QDir::Files)) {
      for (const QString& line : common::ReadTextLines(Dir("log/" + log))) {
        const QStringList fields = line.split("\",\"");
        if (fields.size() >= 3 && QFileInfo(fields[fields.size() - 3]).completeBaseName() == kDocument)
          pages += fields[fields.size() - 2].toInt();
      }
    }
    return pages;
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
    for (const QString& file : KeptFiles()) pages += TiffPages(Dir("in/Kept/" + file));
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
    const QStringList points = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, Environment());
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
    }
    return 0;
  }

  static QString MatchOf(Failing failing) {
    const QString document = kDocument + "\\.TIF";
    switch (failing) {
      case Failing::TemporaryWrite:
      case Failing::TemporaryFlush:
      case Failing::Rename: return "^((p?write|f(data)?sync) \\.[^ ]*" + kDocument + "[^ ]*|rename " + document + ")$";
      case Failing::FolderFlush: return "^(rename " + document + "|fsync out)$";
      case Failing::HeldAppend:
      case Failing::HeldFlush:
      case Failing::LinkingWrite:
      case Failing::LinkingFlush: return "^(p?write|fdatasync) " + document + "$";
      case Failing::SourceRemoval: return "^unlink " + QRegularExpression::escape(QFileInfo(Pages()[1]).fileName()) + "$";
      case Failing::ValuesWrite: return "^p?write " + document + "$";
    }
    return {};
  }

  QString job;
};

TEST_P(WholeDocument, WhatTheRunSaysIsWhatHappened) {
  const WholeCase& c = GetParam();
  Fresh();
  const int before = c.inPlace ? kDocumentPages : 0;
  const QString match = MatchOf(c.failing);
  QString trace;
  const int at = FailingCall(match, trace);
  ASSERT_GT(at, 0) << trace.toStdString();
  const testing_support::FaultRun run =
      testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, at, Fault::Fail, Environment(), c.error);
  const std::string said = run.err.toStdString() + "\ncalls:\n" + trace.toStdString();
  const QString reason = QString::fromLocal8Bit(std::strerror(c.error));
  EXPECT_EQ(run.exitCode, 1) << said;
  EXPECT_TRUE(testing_support::HiddenFilesIn(Dir("out")).isEmpty())
      << testing_support::HiddenFilesIn(Dir("out")).join(' ').toStdString();

  if (c.outcome == Outcome::FailsWhole) {
    EXPECT_EQ(DocumentPages(), before) << said;
    EXPECT_EQ(LoggedPages(), 0) << said;
    // Every page with its cover, the reason given.
    EXPECT_EQ(KeptPages(), kDocumentPages) << said;
    EXPECT_TRUE(run.err.contains("Error moving file") && run.err.contains(reason) &&
                run.err.contains("Destination is " + Out(kDocument + ".TIF")))
        << said;
    // Fed back, the kept set makes the same document.
    FeedBack();
    const release_testing::ProgramEnd again = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
    EXPECT_EQ(again.status, 0) << again.errors.toStdString();
    EXPECT_EQ(DocumentPages(), before + kDocumentPages) << again.errors.toStdString();
    EXPECT_EQ(LoggedPages(), kDocumentPages) << again.errors.toStdString();
    EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(' ').toStdString();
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
        WholeCase{"TheRenameFindsTheDiskFull", Failing::Rename, ENOSPC, Outcome::FailsWhole},
        WholeCase{"TheRenameMeetsAnIoError", Failing::Rename, EIO, Outcome::FailsWhole},
        WholeCase{"ALaterHeldAppendFails", Failing::HeldAppend, ENOSPC, Outcome::FailsWhole, true},
        WholeCase{"TheHeldPagesFlushFails", Failing::HeldFlush, EIO, Outcome::FailsWhole, true},
        WholeCase{"TheLinkingWriteFails", Failing::LinkingWrite, ENOSPC, Outcome::FailsWhole, true},
        WholeCase{"TheFolderFlushAfterTheRenameFails", Failing::FolderFlush, EIO, Outcome::InButSaid},
        WholeCase{"TheFlushAfterTheLinkingWriteFails", Failing::LinkingFlush, EIO, Outcome::InButSaid, true},
        WholeCase{"ABatchFileCannotBeRemovedAfterItsPageWentIn", Failing::SourceRemoval, EIO, Outcome::Released},
        WholeCase{"TheWriteOfTheDocumentsValuesFails", Failing::ValuesWrite, EIO, Outcome::InButSaid}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
