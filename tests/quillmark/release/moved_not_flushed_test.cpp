// A file that was renamed into place, whose folder could not be flushed
// after ("moved, not flushed"), has moved: a real automatic run ("quillmark
// job /q") under the fault shim, with the flush of one folder failing right
// after one rename. The PDF stage's rename of a document aside goes on to
// the PDF, the failed flush said with the document's name and the run's
// status 1, and a page taken from an input folder on another file system
// (/dev/shm) is in the batch, not left in the input folder as well.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Fault;

namespace {

// One document of a cover sheet and two pages, made once.
const QStringList& Pages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), 1, 2);
  return pages;
}

struct FlushCase {
  const char* name;
  bool pdf;
  bool inputElsewhere;  // the input folder on /dev/shm
  QString rename;       // the rename the failing flush follows
  QString folder;       // the folder whose flush fails
  int status;           // the run's: a release's flush that fails is said
};

class MovedNotFlushed : public release_testing::ReleaseTest {
 protected:
  QString SaveJob(const FlushCase& c, const QString& input) { return SaveCoverSheetJob(c.pdf ? "PDF" : "TIF", input); }
};

TEST_F(MovedNotFlushed, AFolderFlushFailingAfterARenameLeavesTheFileMoved) {
  const QString firstPage = QFileInfo(Pages().first()).fileName();
  const std::vector<FlushCase> cases = {
      {"PDF stage's rename aside", true, false, "\\..*\\.qmconvert", "out", 1},
      {"intake from another file system", false, true, QRegularExpression::escape(firstPage), "temp", 0},
  };
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}};
  for (const FlushCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir shm(QStringLiteral("/dev/shm/qm-flush-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    for (const char* folder : {"out", "temp", "log", "in"}) QDir(Dir(folder)).removeRecursively();
    const QString input = c.inputElsewhere ? shm.filePath("in") : Dir("in");
    const auto fill = [&] {
      QDir().mkpath(input);
      for (const QString& page : Pages()) ASSERT_TRUE(QFile::copy(page, input + "/" + QFileInfo(page).fileName()));
    };
    fill();
    const QString job = SaveJob(c, input);
    const QString match = QString("^(rename %1|fsync %2)$").arg(c.rename, c.folder);
    const QStringList points = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, environment);
    const qsizetype rename = points.indexOf(QRegularExpression("rename .*"));
    ASSERT_GE(rename, 0) << points.join('\n').toStdString();
    const qsizetype flush = points.indexOf("fsync " + c.folder, rename);
    ASSERT_GT(flush, rename) << points.join('\n').toStdString();

    for (const char* folder : {"out", "temp", "log"}) QDir(Dir(folder)).removeRecursively();
    QDir(input).removeRecursively();
    fill();
    const testing_support::FaultRun run = testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, match,
                                                                        int(flush) + 1, Fault::Fail, environment);
    EXPECT_EQ(run.exitCode, c.status) << run.err.toStdString();

    // The document holds both pages, once, under the name its line gives.
    QStringList documents = QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden);
    documents.removeAll(".qmlocks");  // the folder's lock file is no document
    documents.removeAll(".quillmark-batch-second");  // nor its register of batch seconds
    ASSERT_EQ(documents.size(), 1) << documents.join(' ').toStdString();
    const QString document = documents.first();
    EXPECT_TRUE(document.endsWith(c.pdf ? ".pdf" : ".TIF", Qt::CaseInsensitive)) << document.toStdString();
    // The release names the document whose rename could not be flushed.
    if (c.status != 0) {
      EXPECT_TRUE(run.err.contains(Out(QFileInfo(document).completeBaseName() + ".TIF") + " was renamed to "))
          << run.err.toStdString();
    }
    EXPECT_EQ(c.pdf ? PdfPages(Out(document)) : TiffPages(Out(document)), 2);
    const QStringList logs = QDir(Dir("log")).entryList({"*.idx"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QStringList lines = common::ReadTextLines(Dir("log/" + logs.first()));
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.first().contains("/" + document, Qt::CaseInsensitive)) << lines.first().toStdString();
    // Nothing stays behind to be taken again.
    EXPECT_EQ(QDir(input).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^(?!\\.qmlocks$)")),
              QStringList());
    EXPECT_FALSE(run.err.contains("not taken")) << run.err.toStdString();
  }
}

// Where the pages of the PDF stage's conversion go.
enum class Into {
  NewPdf,    // a new PDF: its whole write renamed in
  PdfThere,  // a PDF there before the run: the append's rename
  // A document of an image page and a PDF file: the PDF file joined into a
  // new PDF, then the image page converted and appended to it.
  MixedDocument,
};

// The PDF stage's rename of the PDF into place, whose output folder's flush
// then fails. The pages are in the PDF once, the TIFF is not kept beside
// it, each line of the index log and each row names the PDF, and the
// failed flush is said, naming it, with the run's status 1.
TEST_F(MovedNotFlushed, APdfRenamedInWhoseFolderFlushFailsIsIn) {
  const std::unique_ptr<data_testing::Backend> backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
  ASSERT_TRUE(backend);
  platform::data::Connection connection;
  connection.Open(backend->ConnectionString());
  connection.Execute(
      "CREATE TABLE \"DOCS\" (\"IMAGEPATH\" varchar(400), \"PAGES\" varchar(10), \"BATCHID\" varchar(40))");
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}};
  const QString pdf = Out("ACC-001.PDF");
  const QString match = "^(rename ACC-001\\.PDF|fsync out)$";
  for (const Into into : {Into::NewPdf, Into::PdfThere, Into::MixedDocument}) {
    const bool there = into == Into::PdfThere;
    const bool mixed = into == Into::MixedDocument;
    SCOPED_TRACE(there ? "appended to a PDF there before" : mixed ? "a mixed document" : "a new PDF");
    QString job = SaveCoverSheetJob("PDF", Dir("in"));
    UseDocsTable(backend->ConnectionString());
    // PDF files go into the document as they are.
    qm.job.SplitMultiPageInput = !mixed;
    ASSERT_TRUE(SaveJobConfig(qm, job));
    const auto fill = [&] {
      QDir().mkpath(Dir("in"));
      for (qsizetype p = 0; p < Pages().size(); ++p) {
        const QString page = mixed && p == Pages().size() - 1 ? release_testing::OnePagePdfOf(Pages()[p]) : Pages()[p];
        ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
      }
    };
    // Everything as before the run; with `there`, the PDF of a batch before.
    const auto fresh = [&] {
      for (const char* folder : {"out", "temp", "log", "in"}) QDir(Dir(folder)).removeRecursively();
      fill();
      if (there) {
        const release_testing::ProgramEnd before = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
        ASSERT_EQ(before.status, 0) << before.errors.toStdString();
        QDir(Dir("log")).removeRecursively();
        fill();
      }
      connection.Execute("DELETE FROM \"DOCS\"");
    };
    fresh();
    const QStringList points = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, environment);
    // The conversion's rename is the last into the PDF.
    const qsizetype rename = points.lastIndexOf("rename ACC-001.PDF");
    const qsizetype flush = points.indexOf("fsync out", rename);
    ASSERT_GE(rename, 0) << points.join('\n').toStdString();
    ASSERT_GT(flush, rename) << points.join('\n').toStdString();
    // In a mixed document the join renamed the PDF in before.
    if (mixed) {
      ASSERT_LT(points.indexOf("rename ACC-001.PDF"), rename) << points.join('\n').toStdString();
    }
    fresh();
    const int before = there ? 2 : 0;
    ASSERT_EQ(there ? PdfPages(pdf) : -1, there ? 2 : -1);

    const testing_support::FaultRun run = testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, match,
                                                                        int(flush) + 1, Fault::Fail, environment);
    const std::string said = run.err.toStdString();
    EXPECT_EQ(run.exitCode, 1) << said;
    EXPECT_TRUE(run.err.contains("The pages are in " + pdf + ", but its folder could not be flushed")) << said;
    EXPECT_EQ(PdfPages(pdf), before + 2) << said;
    EXPECT_FALSE(QFileInfo::exists(Out("ACC-001.TIF"))) << said;
    EXPECT_EQ(testing_support::HiddenFilesIn(Dir("out")), QStringList{}) << said;
    // A line and a row for each part of the document: its TIFF part and,
    // in a mixed document, its PDF part.
    const qsizetype parts = mixed ? 2 : 1;
    const QStringList logs = QDir(Dir("log")).entryList({"*.idx"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1) << said;
    const QStringList lines = common::ReadTextLines(Dir("log/" + logs.first()));
    EXPECT_EQ(lines.size(), parts) << lines.join('\n').toStdString() << said;
    for (const QString& line : lines) EXPECT_TRUE(line.contains("\"/ACC-001.PDF\"")) << line.toStdString();
    const QStringList rows = data_testing::ColumnValues(connection, "SELECT \"IMAGEPATH\" FROM \"DOCS\"");
    EXPECT_EQ(rows, QStringList(parts, "/ACC-001.PDF")) << said;
  }
}

// A write of the PDF a conversion makes, beside its name.
const QString kConversionWrite = QStringLiteral("^p?write \\.ACC-001\\.PDF\\.~mv.{6}$");

// A run killed once its PDF stage renamed the TIFF aside, then run again
// with the conversion failing: the document goes back under its own name
// before the run says it stays a TIFF file, and nothing stays hidden.
TEST_F(MovedNotFlushed, AResumedConversionThatFailsPutsTheTiffBack) {
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}};
  QDir().mkpath(Dir("in"));
  for (const QString& page : Pages()) ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
  const QString job = SaveCoverSheetJob("PDF", Dir("in"));
  // Killed at the output folder's flush right after the rename aside.
  const QString match = "^(rename \\..*\\.qmconvert|fsync out)$";
  const QStringList points = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, environment);
  const qsizetype flush = points.indexOf("fsync out", points.indexOf(QRegularExpression("rename .*")));
  ASSERT_GT(flush, 0) << points.join('\n').toStdString();
  for (const char* folder : {"out", "temp", "log"}) QDir(Dir(folder)).removeRecursively();
  for (const QString& page : Pages()) ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
  const testing_support::FaultRun killed = testing_support::RunWithFault(
      QM_QUILLMARK_PROGRAM, {job, "/q"}, match, int(flush) + 1, Fault::Kill, environment);
  ASSERT_TRUE(killed.killed) << killed.err.toStdString();
  const QStringList asides = testing_support::HiddenFilesIn(Dir("out")).filter(".qmconvert");
  ASSERT_EQ(asides.size(), 1) << testing_support::HiddenFilesIn(Dir("out")).join(' ').toStdString();
  const QString tif = Out(asides.first().section('.', 1, 2));
  ASSERT_FALSE(QFileInfo::exists(tif));

  const testing_support::FaultRun resumed = testing_support::RunWithFault(
      QM_QUILLMARK_PROGRAM, {job, "/q"}, kConversionWrite, 1, Fault::Fail, environment);
  EXPECT_EQ(resumed.exitCode, 1) << resumed.err.toStdString();
  EXPECT_TRUE(resumed.err.contains(tif + " was not converted to PDF; it stays a TIFF file")) << resumed.err.toStdString();
  EXPECT_EQ(TiffPages(tif), 2) << resumed.err.toStdString();
  EXPECT_EQ(testing_support::HiddenFilesIn(Dir("out")).filter(".qmconvert"), QStringList{});
}

// The release journal is removed through a private name, flushed before
// any of its files goes: where that flush fails, the run says so and ends
// 1 with the batch released, the journal is kept whole aside, and the next
// run removes it and ends 0.
TEST_F(MovedNotFlushed, AJournalWhoseRemovalCouldNotBeFlushedIsSaidAndGoesWithTheNextRun) {
  const QString job = SaveCoverSheetJob("TIF", Dir("in"));
  const auto fill = [&] {
    for (const char* folder : {"out", "temp", "log", "in"}) QDir(Dir(folder)).removeRecursively();
    QDir().mkpath(Dir("in"));
    for (const QString& page : Pages()) ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
  };
  const QString records = QFileInfo(RecordsOf({}, "release")).path();
  const QString folder = QFileInfo(records).fileName();
  // The flush of the journal's folder after the journal was renamed aside
  // at the release's end, counted from a start like the faulted one's (a
  // batch released before).
  const QString match =
      "^(rename \\.release\\..*\\.qmclosed|fsync " + QRegularExpression::escape(folder) + ")$";
  const QMap<QString, QString> environment{{"QT_QPA_PLATFORM", "offscreen"}};
  ASSERT_NO_FATAL_FAILURE(fill());
  ASSERT_EQ(release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job).status, 0);
  ASSERT_NO_FATAL_FAILURE(fill());
  const QStringList points = testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {job, "/q"}, match, environment);
  const qsizetype closed = points.lastIndexOf(QRegularExpression("^rename \\.release\\..*\\.qmclosed$"));
  const qsizetype flush = points.indexOf("fsync " + folder, closed);
  ASSERT_GE(closed, 0) << points.join('\n').toStdString();
  ASSERT_GT(flush, closed) << points.join('\n').toStdString();
  ASSERT_NO_FATAL_FAILURE(fill());
  const testing_support::FaultRun run = testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {job, "/q"}, match,
                                                                      int(flush) + 1, Fault::Fail, environment);
  EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("its removal could not be flushed to disk")) << run.err.toStdString();
  EXPECT_EQ(TiffPages(Out("ACC-001.TIF")), 2) << run.err.toStdString();
  const auto journals = [&] {
    return QDir(records).entryList({"*release*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  };
  ASSERT_EQ(journals().size(), 1) << run.err.toStdString();
  EXPECT_TRUE(journals().front().endsWith(".qmclosed")) << journals().front().toStdString();

  const release_testing::ProgramEnd next = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, job);
  EXPECT_EQ(next.status, 0) << next.errors.toStdString();
  EXPECT_EQ(journals(), QStringList()) << next.errors.toStdString();
}

}  // namespace
