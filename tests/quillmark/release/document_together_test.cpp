// A document's pages, its cover sheet, its index log line and its database
// row go out together or stay together, whatever fails on the way: real
// automatic runs ("quillmark job /q") of stations releasing one document of
// a cover sheet and three pages into a shared output folder, with the fault
// shim failing one call (EIO or ENOSPC) or killing the station at one, and
// the sample job on a read-only output folder. Every page ends in the
// document or kept with its cover; the line and the row count the pages the
// document holds (tiffinfo counts them); a row is never lost.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "samples/generator/sample_run.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using testing_support::Fault;

namespace {

constexpr int kPages = 3;
const QString kDocument = QStringLiteral("ACC-001");

// One document of a cover sheet and kPages pages, made once: every station
// takes the very same files.
const QStringList& Pages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), 1, kPages);
  return pages;
}

// The same document drawn at another resolution: a station that takes these
// pages is told from one that takes Pages() by the width of each page.
const QStringList& OtherPages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), 1, kPages, 300);
  return pages;
}

// Which call of station 1's release fails, among the calls on the document.
enum class Failing {
  HeldLinksFlush,        // the flush of the appended pages before the write that links them in
  LinkingWrite,          // the one small write that links them in
  LinkingFlush,          // the flush after it
  FirstPage,             // the one rename that puts a new document in under its name
  RowKilled,             // station 1 killed at its row's insert; station 2 releases; station 1 again
  KilledBetweenAppends,  // station 1 killed amid its pages of a new document; station 2 releases; station 1 again
};

struct TogetherCase {
  const char* name;
  Failing failing;
  int error;       // the errno of a failing call
  int inDocument;  // station 1's pages the document holds in the end
  // Station 2 made the document before station 1 runs, so station 1's pages
  // are all appended to it and linked in by one write.
  bool inPlace = false;
};

void PrintTo(const TogetherCase& c, std::ostream* os) {
  *os << c.name;
}

class DocumentTogether : public release_testing::ReleaseTest, public ::testing::WithParamInterface<TogetherCase> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(data_testing::Kind::SQLite);
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
    // No batch ID column, as a job has by default.
    connection.Execute("CREATE TABLE \"DOCS\" (\"IMAGEPATH\" varchar(400), \"PAGES\" varchar(10))");
    for (int s = 1; s <= 2; ++s) {
      Fill(s);
      jobs << SaveJob(s);
    }
  }

  static QString Station(int s) { return QString("s%1/").arg(s); }

  // The station's folders afresh, with its batch in its input folder.
  void Fill(int s) {
    for (const char* folder : {"in", "temp", "log"}) {
      QDir(Dir(Station(s) + folder)).removeRecursively();
      QDir().mkpath(Dir(Station(s) + folder));
    }
    QDir().mkpath(Dir("out"));
    const bool other = s == 2 && GetParam().failing == Failing::KilledBetweenAppends;
    for (const QString& page : other ? OtherPages() : Pages())
      ASSERT_TRUE(QFile::copy(page, Dir(Station(s) + "in/" + QFileInfo(page).fileName())));
  }

  QString SaveJob(int s) {
    NewJob();
    qm.job.InputFolder = Dir(Station(s) + "in");
    qm.job.TempFolder = Dir(Station(s) + "temp");
    qm.job.LogFolder = Dir(Station(s) + "log");
    qm.job.OutputFolder = Dir("out");
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.DeleteBarcodePage = true;
    qm.job.OutputFileType = "TIF";
    qm.job.OutputMultiPage = true;
    qm.job.LoggingEnabled = true;
    qm.job.LogQuotes = true;
    qm.job.DbMode = "Insert";
    qm.job.DbSource = backend->ConnectionString();
    qm.job.DbTable = "DOCS";
    qm.job.DbImageColumn = "IMAGEPATH";
    qm.job.DbPageCountColumn = "PAGES";
    SetField(0, "Barcode");
    SetAttribute(0, Field::FieldCarryForward, "1");
    SetAttribute(0, Field::FieldInFilename, "1");
    QString path = Dir(Station(s) + "job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    return path;
  }

  static QMap<QString, QString> Environment() { return {{"QT_QPA_PLATFORM", "offscreen"}}; }

  // The whole run of a station; its exit status.
  int Run(int s, QString& errors) const {
    const release_testing::ProgramEnd end = release_testing::RunAutomatic(QM_QUILLMARK_PROGRAM, jobs[s - 1]);
    errors += end.errors;
    return end.status;
  }

  // The pages the station's index log lines count in the document; -1
  // without an index log.
  int LoggedPages(int s) const {
    const QString folder = Dir(Station(s) + "log");
    const QStringList logs = QDir(folder).entryList({"*.idx"}, QDir::Files);
    if (logs.size() != 1) return logs.isEmpty() ? 0 : -1;
    int pages = 0;
    for (const QString& line : common::ReadTextLines(folder + "/" + logs.first())) {
      const QStringList fields = line.split("\",\"");
      if (fields.size() < 3) continue;
      if (QFileInfo(fields[fields.size() - 3]).completeBaseName() == kDocument)
        pages += fields[fields.size() - 2].toInt();
    }
    return pages;
  }

  // The page counts of the rows.
  QStringList RowPages() { return data_testing::ColumnValues(connection, "SELECT \"PAGES\" FROM \"DOCS\""); }

  // Pages of the TIFFs kept beside the station's input (the cover among them).
  int KeptPages(int s) const {
    int kept = 0;
    for (const QString& file : AllFilesUnder(Dir(Station(s) + "in")))
      if (file.endsWith(".tif", Qt::CaseInsensitive)) kept += TiffPages(Dir(Station(s) + "in/" + file));
    return kept;
  }

  // The calls that match, counted as station 1's whole run makes them, then
  // everything as it was before that run.
  QStringList PointsOfStation1(const QString& match) {
    const QStringList points =
        testing_support::FaultPoints(QM_QUILLMARK_PROGRAM, {jobs[0], "/q"}, match, Environment());
    QDir(Dir("out")).removeRecursively();
    Fill(1);
    connection.Execute("DELETE FROM \"DOCS\"");
    PutDocument();
    return points;
  }

  // The document as station 2 releases it, when the case has it in place.
  void PutDocument() {
    if (!GetParam().inPlace) return;
    Fill(2);
    QString errors;
    EXPECT_EQ(Run(2, errors), 0) << errors.toStdString();
    EXPECT_EQ(TiffPages(Out(kDocument + ".TIF")), kPages) << errors.toStdString();
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
  QStringList jobs;
};

// The call number (1-based, among the matches) of the write or flush of the
// held links the case fails.
int HeldLinksCall(Failing failing, const QStringList& points) {
  const qsizetype heldFlush = points.indexOf("fdatasync " + kDocument + ".TIF");
  if (heldFlush < 0) return -1;
  const qsizetype linkingFlush = points.indexOf("fdatasync " + kDocument + ".TIF", heldFlush + 1);
  if (linkingFlush < 0) return -1;
  if (failing == Failing::HeldLinksFlush) return int(heldFlush) + 1;
  if (failing == Failing::LinkingFlush) return int(linkingFlush) + 1;
  return int(linkingFlush);  // the write right before the flush
}

TEST_P(DocumentTogether, PagesCoverLineAndRowGoTogetherOrStayTogether) {
  const TogetherCase& c = GetParam();
  const QString document = Out(kDocument + ".TIF");
  QString errors;
  int status1 = 0;
  if (c.failing == Failing::RowKilled) {
    const QString match = "^open .*test\\.db-journal$";
    const testing_support::FaultRun killed =
        testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {jobs[0], "/q"}, match, 1, Fault::Kill, Environment());
    ASSERT_TRUE(killed.killed) << killed.err.toStdString();
    ASSERT_EQ(RowPages(), QStringList());
    EXPECT_EQ(Run(2, errors), 0) << errors.toStdString();
    ASSERT_EQ(RowPages(), QStringList({QString::number(kPages)}));
    QString resumed;
    status1 = Run(1, resumed);
    errors += resumed;
    // The resumed station cannot tell station 2's row from its own: it
    // writes its row and says the table may hold it twice.
    EXPECT_TRUE(resumed.contains(kDocument + ".TIF") && resumed.contains("twice")) << resumed.toStdString();
    EXPECT_EQ(RowPages(), QStringList({QString::number(kPages), QString::number(kPages)}));
    EXPECT_EQ(TiffPages(document), 2 * kPages);
    EXPECT_EQ(LoggedPages(1), kPages);
    EXPECT_EQ(LoggedPages(2), kPages);
    EXPECT_EQ(status1, 0) << errors.toStdString();
    return;
  }

  if (c.failing == Failing::KilledBetweenAppends) {
    // Killed amid the writes of its pages, with some of them written and
    // some not.
    const QString match = "^(p?write|rename) \\.?" + kDocument + "\\.TIF(\\.~mv.*)?$";
    const QStringList points = PointsOfStation1(match);
    const qsizetype firstWrite = points.indexOf(QRegularExpression("p?write .*"));
    const qsizetype lastWrite = points.lastIndexOf(QRegularExpression("p?write .*"));
    ASSERT_GT(lastWrite, firstWrite) << points.join('\n').toStdString();
    const int at = int(firstWrite + lastWrite) / 2 + 1;
    const testing_support::FaultRun killed =
        testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {jobs[0], "/q"}, match, at, Fault::Kill, Environment());
    ASSERT_TRUE(killed.killed) << killed.err.toStdString();
    EXPECT_EQ(Run(2, errors), 0) << errors.toStdString();
    EXPECT_EQ(Run(1, errors), 0) << errors.toStdString();
    // Each station's pages once and together, whichever station's first.
    const QStringList widths = testing_support::TiffInfoField(document, "Image Width");
    ASSERT_EQ(widths.size(), 2 * kPages) << errors.toStdString();
    QString order;
    for (const QString& width : widths) order += width == widths.first() ? 'X' : 'Y';
    EXPECT_EQ(order.toStdString(), std::string(kPages, 'X') + std::string(kPages, 'Y'))
        << widths.join(" | ").toStdString();
    EXPECT_EQ(LoggedPages(1), kPages) << errors.toStdString();
    EXPECT_EQ(LoggedPages(2), kPages) << errors.toStdString();
    EXPECT_EQ(RowPages(), QStringList({QString::number(kPages), QString::number(kPages)}));
    EXPECT_EQ(KeptPages(1), 0);
    EXPECT_TRUE(testing_support::HiddenFilesIn(Dir("out")).isEmpty())
        << testing_support::HiddenFilesIn(Dir("out")).join(' ').toStdString();
    return;
  }

  QString match;
  int at = 1;
  PutDocument();
  const int before = c.inPlace ? kPages : 0;
  const QStringList rowsBefore = c.inPlace ? QStringList({QString::number(kPages)}) : QStringList();
  if (c.failing == Failing::FirstPage) {
    match = "^rename " + kDocument + "\\.TIF$";
  } else {
    match = "^(pwrite|write|fdatasync) " + kDocument + "\\.TIF$";
    const QStringList points = PointsOfStation1(match);
    at = HeldLinksCall(c.failing, points);
    ASSERT_GT(at, 0) << points.join('\n').toStdString();
    ASSERT_TRUE(points[at - 1].startsWith(c.failing == Failing::LinkingWrite ? "pwrite" : "fdatasync"))
        << points.join('\n').toStdString();
  }
  const testing_support::FaultRun run = testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, {jobs[0], "/q"}, match, at,
                                                                      Fault::Fail, Environment(), c.error);
  errors = run.err;
  const int inDocument = (QFileInfo::exists(document) ? TiffPages(document) : 0) - before;
  EXPECT_EQ(inDocument, c.inDocument) << errors.toStdString();
  // A page not placed stays, with the cover of its document: the kept set
  // is a batch that can be split again.
  const int kept = KeptPages(1);
  EXPECT_EQ(kept, inDocument < kPages ? kPages - inDocument + 1 : 0)
      << errors.toStdString() << AllFilesUnder(Dir(Station(1))).join(' ').toStdString();
  // The line and the row count the pages in the document; none, none.
  EXPECT_EQ(LoggedPages(1), inDocument) << errors.toStdString();
  EXPECT_EQ(RowPages(), rowsBefore + (inDocument > 0 ? QStringList({QString::number(inDocument)}) : QStringList()))
      << errors.toStdString();
  // Every failure is said, also a flush that failed once the pages were in.
  EXPECT_EQ(run.exitCode, 1) << errors.toStdString();
  EXPECT_TRUE(testing_support::HiddenFilesIn(Dir("out")).isEmpty())
      << testing_support::HiddenFilesIn(Dir("out")).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, DocumentTogether,
                         ::testing::Values(
                             // Its pages appended to the document in place could not be
                             // flushed, or the write that links them in failed: none of them
                             // is in the document.
                             TogetherCase{"HeldLinksFlushFailsEio", Failing::HeldLinksFlush, EIO, 0, true},
                             TogetherCase{"HeldLinksFlushFailsEnospc", Failing::HeldLinksFlush, ENOSPC, 0, true},
                             TogetherCase{"LinkingWriteFailsEio", Failing::LinkingWrite, EIO, 0, true},
                             TogetherCase{"LinkingWriteFailsEnospc", Failing::LinkingWrite, ENOSPC, 0, true},
                             // The linking write is made, its flush fails: moved, not flushed,
                             // and said.
                             TogetherCase{"LinkingFlushFailsEio", Failing::LinkingFlush, EIO, kPages, true},
                             // The folder is full when the new document is renamed in: none of
                             // its pages is in, every one is kept with its cover.
                             TogetherCase{"FirstPageFindsTheFolderFull", Failing::FirstPage, ENOSPC, 0},
                             // No batch ID column: the resumed row is written, not counted away.
                             TogetherCase{"RowKilledWithAnotherStationsRow", Failing::RowKilled, 0, kPages},
                             // Killed amid its pages of a new document, another station's
                             // pages in between: each station's pages stay together.
                             TogetherCase{"KilledBetweenAppendsOfANewDocument", Failing::KilledBetweenAppends, 0,
                                          kPages}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sample job with its output folder read-only (bound read-only over
// itself in a mount namespace of the run's own): no document goes out, and
// every page is kept beside the input, each cover sheet with its pages;
// nothing the run made for itself stays hidden in the input folder's tree,
// also when the input folder is on another file system (/dev/shm), where
// the pages are copied into Kept/<batch> under hidden temporary names.
class ReadOnlyOutputFolder : public release_testing::ReleaseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadOnlyOutputFolder, TheSampleJobKeepsEveryCoverWithItsPages) {
  const bool inputElsewhere = GetParam();
  testing_support::TempFolder dir;
  samples::SampleRun run = samples::MakeSampleRun(dir.file("run"), QStringLiteral(QM_BLANK_DB));
  QTemporaryDir shm(QStringLiteral("/dev/shm/qm-kept-XXXXXX"));
  ASSERT_TRUE(shm.isValid());
  if (inputElsewhere) {
    const QString input = shm.filePath("in");
    ASSERT_TRUE(QDir().mkpath(input));
    for (const QString& page : QDir(run.inputFolder).entryList(QDir::Files))
      ASSERT_TRUE(QFile::copy(run.inputFolder + "/" + page, input + "/" + page));
    ASSERT_TRUE(LoadJobConfig(qm, run.jobFile));
    qm.job.InputFolder = input;
    ASSERT_TRUE(SaveJobConfig(qm, run.jobFile));
    run.inputFolder = input;
  }
  ASSERT_EQ(QDir(run.inputFolder).entryList(QDir::Files).size(), run.inputPages);
  static const QString script = QStringLiteral(
      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 99\n"
      "\"$2\" \"$3\" /q 2> \"$4/run.err\"; echo $? > \"$4/run.status\"\n");
  QProcess process;
  StartInOwnMounts(process, script, {run.outputFolder, QM_QUILLMARK_PROGRAM, run.jobFile, dir.file(".")});
  ASSERT_TRUE(process.waitForStarted(-1)) << process.errorString().toStdString();
  process.waitForFinished(-1);
  ASSERT_NE(process.exitCode(), 99) << "no read-only bind mount here";
  const QString errors = QString::fromUtf8(common::ReadFileBytes(dir.file("run.err")));
  EXPECT_EQ(common::ReadFileBytes(dir.file("run.status")).trimmed(), "1") << errors.toStdString();
  EXPECT_TRUE(AllFilesUnder(run.outputFolder)
                  .filter(QRegularExpression("\\.tif$|\\.pdf$", QRegularExpression::CaseInsensitiveOption))
                  .isEmpty());
  // Every input page, covers included, is kept.
  int kept = 0;
  for (const QString& file : AllFilesUnder(run.inputFolder))
    if (file.endsWith(".tif", Qt::CaseInsensitive)) kept += TiffPages(run.inputFolder + "/" + file);
  const QString where = QFileInfo(run.jobFile).path() + "/temp";
  for (const QString& file : AllFilesUnder(where))
    if (file.endsWith(".tif", Qt::CaseInsensitive)) kept += TiffPages(where + "/" + file);
  EXPECT_EQ(kept, run.inputPages) << errors.toStdString() << AllFilesUnder(run.inputFolder).join(' ').toStdString();
  QStringList hidden;
  for (QDirIterator it(run.inputFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
    if (const QString file = it.next(); QFileInfo(file).fileName().startsWith('.') && !file.endsWith("/.qmlocks"))
      hidden << file;
  EXPECT_EQ(hidden.join(' ').toStdString(), "") << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Input, ReadOnlyOutputFolder, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "OnAnotherFileSystem" : "Beside"); });

}  // namespace
