// A real automatic run ("quillmark job /q") killed with SIGKILL at each step
// of a 100-page batch, the step found from the files the run leaves (the
// input and temporary folders, the OCR result, the release journal, the
// output folder, the index log), then run again: every content page ends in
// exactly one output document (or stays in the temporary folder, named on
// standard error), every index log line and database row names a file that
// exists, one of each per document, and no hidden temporary file is left. A
// batch killed before its release (intake, OCR, indexing) is put back into
// the input folder and taken again whole. One more row fills the temporary
// folder's file system (a tmpfs of the run's own) just before the release
// begins: that run releases nothing and names every file, and the next run,
// with room, releases the batch. Rows on SQLite and on PostgreSQL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <tuple>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/stand_in_path.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using data_testing::Kind;

namespace {

constexpr int kDocuments = 10;
constexpr int kPagesPerDocument = 9;  // and a cover sheet: 100 pages in all
constexpr int kInputPages = kDocuments * (kPagesPerDocument + 1);
constexpr int kContentPages = kDocuments * kPagesPerDocument;

enum class KillAt {
  DuringIntake,
  AfterIntake,
  InOcr,
  DuringIndexing,
  AfterMove,
  DuringAppend,
  BetweenLineAndRow,
  InPdfStage,
  FullTempFolder,  // no kill: the temporary folder's disk fills before the release begins
};

struct KillCase {
  const char* name;
  KillAt at;
  int k;             // the move, line or conversion the kill follows
  bool ocr = false;  // the job reads an OCR zone on each document's first typed page
};

// What the first run left and how the second ended.
struct Runs {
  bool caught = false;
  bool journal = false;
  int linesAtKill = 0;
  int rowsAtKill = 0;
  int releasedAtKill = 0;
  int firstStatus = -1;
  QString firstErrors;
  int status = -1;
  QString errors;
};

// The generated pages, made once and copied into each case's input folder.
const QStringList& InputPages() {
  static testing_support::TempFolder folder;
  static const QStringList pages = samples::MakeBatchInput(folder.file("pages"), kDocuments, kPagesPerDocument);
  return pages;
}

int CountLines(const QString& path, const std::function<bool(const QByteArray&)>& matches) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  int n = 0;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (matches(line)) ++n;
  return n;
}

class ReleaseKill : public release_testing::ReleaseTest,
                    public ::testing::WithParamInterface<std::tuple<KillCase, Kind>> {
 protected:
  void SetUp() override {
    backend = data_testing::MakeBackend(std::get<1>(GetParam()));
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
    connection.Execute(QString("CREATE TABLE \"DOCS\" (\"ID\" %1, \"FIELD1\" varchar(40), \"FIELD2\" varchar(40), "
                               "\"IMAGEPATH\" varchar(400), \"PAGES\" varchar(10), \"BATCHID\" varchar(60))")
                           .arg(backend->AutoKeyType()));
    QDir().mkpath(Dir("in"));
    for (const QString& page : InputPages()) ASSERT_TRUE(QFile::copy(page, Dir("in/" + QFileInfo(page).fileName())));
    QDir(Dir("temp")).removeRecursively();
    job = SaveJob(std::get<0>(GetParam()));
  }

  QString SaveJob(const KillCase& c) {
    NewJob();
    // The temporary folder on a file system of the run's own (mounted by the script of FullTempFolder).
    if (c.at == KillAt::FullTempFolder) qm.job.TempFolder = Dir("tmpfs/temp");
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.DeleteBarcodePage = true;
    qm.job.OutputFileType = "PDF";
    qm.job.OutputMultiPage = true;
    UseDocsTable(backend->ConnectionString());
    for (int f = 0; f < 2; ++f) {
      SetField(f, "Barcode");
      SetAttribute(f, Field::FieldCarryForward, "1");
      SetAttribute(f, Field::FieldDbColumn, f == 0 ? "FIELD1" : "FIELD2");
    }
    SetAttribute(0, Field::FieldInFilename, "1");
    if (c.ocr) {
      SetField(2, "OCR");
      SetAttribute(2, Field::ZoneX, QString::number(samples::kReferenceZoneX));
      SetAttribute(2, Field::ZoneY, QString::number(samples::kReferenceZoneY));
      SetAttribute(2, Field::ZoneWidth, QString::number(samples::kReferenceZoneWidth));
      SetAttribute(2, Field::ZoneHeight, QString::number(samples::kReferenceZoneHeight));
      SetAttribute(2, Field::ZonePagesToProcess, "3");
      qm.job.OcrEnabled = true;
    }
    QString path = Dir("job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    return path;
  }

  void Start(QProcess& run) const { StartAutomaticRun(run, job); }

  QString Steps() const { return RecordsOf(job, "release/steps.log"); }
  QString IndexLogFile() const {
    const QStringList logs = QDir(Dir("log")).entryList({"*.idx"}, QDir::Files);
    return logs.isEmpty() ? QString() : Dir("log/" + logs.first());
  }

  bool IntakeDone() const {
    return QDir(Dir("in")).entryList(QDir::Files).isEmpty() && !QDir(Dir("temp")).entryList(QDir::Files).isEmpty();
  }

  // Whether the run has reached the step the case kills at.
  bool Reached(const KillCase& c) {
    switch (c.at) {
      case KillAt::DuringIntake: return QDir(Dir("in")).entryList(QDir::Files).size() <= kInputPages / 2;
      case KillAt::AfterIntake: return IntakeDone();
      case KillAt::InOcr: return QFileInfo::exists(Dir("temp/OCRTEMP.txt"));
      case KillAt::DuringIndexing:
        // Some way into the reading of the pages; should the release have
        // begun already, the row is a release kill like the others.
        if (!IntakeDone()) return false;
        if (!sinceIntake.isValid()) sinceIntake.start();
        return sinceIntake.elapsed() >= 150;
      case KillAt::FullTempFolder: return false;
      case KillAt::AfterMove:
        return CountLines(Steps(), [](const QByteArray& l) {
                 return l.contains("\"step\":\"move\"") && l.contains("\"done\":true");
               }) >= c.k;
      case KillAt::DuringAppend: return AppendUnderWay();
      case KillAt::BetweenLineAndRow:
        return CountLines(IndexLogFile(), [](const QByteArray& l) { return !l.trimmed().isEmpty(); }) >= c.k;
      case KillAt::InPdfStage:
        return CountLines(Steps(), [](const QByteArray& l) {
                 return l.contains("\"step\":\"pdf\"") && !l.contains("\"done\":true");
               }) >= c.k;
    }
    return false;
  }

  // A document of the output folder the run is adding pages to: it holds
  // the document's lock while the pages are written and linked in.
  bool AppendUnderWay() const {
    for (const QString& name : QDir(Dir("out")).entryList({"*.TIF"}, QDir::Files)) {
      const int fd = ::open(QFile::encodeName(Dir("out/" + name)).constData(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      ::close(fd);
      if (busy) return true;
    }
    return false;
  }

  // Pages of the page files and documents under a folder (hidden ones aside).
  static int PagesUnder(const QString& folder, QStringList* documents = nullptr) {
    int pages = 0;
    for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
      const QString path = it.next();
      if (path.endsWith(".PDF", Qt::CaseInsensitive)) {
        pages += PdfPages(path);
      } else if (path.endsWith(".TIF", Qt::CaseInsensitive)) {
        pages += TiffPages(path);
      } else {
        continue;
      }
      if (documents) *documents << QFileInfo(path).fileName();
    }
    return pages;
  }

  QStringList RowImages() {
    platform::data::RecordSet records;
    records.Open(connection, "SELECT \"IMAGEPATH\" FROM \"DOCS\" ORDER BY \"ID\"");
    QStringList images;
    for (; !records.Eof(); records.MoveNext()) images << records.Value(0).toString();
    records.Close();
    return images;
  }

  // Kills the first run at the case's step, then runs the job again.
  Runs KillAndRunAgain(const KillCase& c) {
    Runs runs;
    QProcess first;
    Start(first);
    while (!first.waitForFinished(1)) {
      if (Reached(c)) {
        runs.caught = ::kill(pid_t(first.processId()), SIGKILL) == 0;
        first.waitForFinished(-1);
        break;
      }
    }
    runs.journal = QFileInfo(RecordsOf(job, "release")).isDir();
    runs.linesAtKill = CountLines(IndexLogFile(), [](const QByteArray& l) { return !l.trimmed().isEmpty(); });
    runs.rowsAtKill = int(RowImages().size());
    runs.releasedAtKill = PagesUnder(Dir("out"));
    QProcess second;
    Start(second);
    EXPECT_TRUE(second.waitForFinished(-1));
    runs.errors = QString::fromUtf8(second.readAllStandardError());
    runs.status = second.exitCode();
    return runs;
  }

  // Both runs in a mount namespace of their own, the temporary folder and
  // the user's state folder on a tmpfs there. Once intake has taken every
  // page the tmpfs is filled, so the release's journal cannot be written;
  // the second run has room. What
  // the tmpfs held at the end is copied to "snapshot".
  Runs FillTempThenRunAgain() {
    static const QString script = QStringLiteral(
        "mount -t tmpfs -o size=32m tmpfs \"$1\" || exit 99\n"
        "export XDG_STATE_HOME=\"$1/state\"\n"
        "\"$2\" \"$3\" /q 2> \"$5/first.err\" & pid=$!\n"
        "while kill -0 $pid 2>/dev/null; do\n"
        "  if [ -z \"$(ls -A \"$4\")\" ] && [ -d \"$1/temp\" ]; then break; fi\n"
        "  sleep 0.005\n"
        "done\n"
        "head -c $(df -B1 --output=avail \"$1\" | tail -n 1) /dev/zero > \"$1/filler\" 2>/dev/null\n"
        "wait $pid; echo $? > \"$5/first.status\"\n"
        "rm -f \"$1/filler\"\n"
        "\"$2\" \"$3\" /q 2> \"$5/second.err\"; echo $? > \"$5/second.status\"\n"
        "mkdir -p \"$5/snapshot\"; cp -a \"$1/.\" \"$5/snapshot/\"\n");
    QDir().mkpath(Dir("tmpfs"));
    QProcess process;
    StartInOwnMounts(process, script, {Dir("tmpfs"), QM_QUILLMARK_PROGRAM, job, Dir("in"), Dir(".")});
    EXPECT_TRUE(process.waitForStarted(-1)) << process.errorString().toStdString();
    process.waitForFinished(-1);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    Runs runs;
    runs.caught = true;
    runs.firstStatus = common::ReadFileBytes(Dir("first.status")).trimmed().toInt();
    runs.firstErrors = QString::fromUtf8(common::ReadFileBytes(Dir("first.err")));
    runs.status = common::ReadFileBytes(Dir("second.status")).trimmed().toInt();
    runs.errors = QString::fromUtf8(common::ReadFileBytes(Dir("second.err")));
    return runs;
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
  QString job;
  QElapsedTimer sinceIntake;
};

TEST_P(ReleaseKill, SecondRunFinishesTheReleaseAndLosesNoPage) {
  const KillCase& c = std::get<0>(GetParam());
  const bool fullTemp = c.at == KillAt::FullTempFolder;
  const Runs runs = fullTemp ? FillTempThenRunAgain() : KillAndRunAgain(c);
  const QString& errors = runs.errors;
  const bool journal = runs.journal;
  const QString temp = fullTemp ? Dir("snapshot/temp") : Dir("temp");
  if (fullTemp) {
    // The first run released nothing, said so and named every page it kept.
    EXPECT_EQ(runs.firstStatus, 1) << runs.firstErrors.toStdString();
    EXPECT_TRUE(runs.firstErrors.contains("in module Finalize Batch")) << runs.firstErrors.toStdString();
    for (const QString& page : InputPages()) {
      const QString name = QFileInfo(page).fileName();
      EXPECT_EQ(runs.firstErrors.count(QRegularExpression("quillmark: \\S*/temp/" + QRegularExpression::escape(name) +
                                                          " of batch \\S+ was not released")),
                1)
          << name.toStdString();
    }
    EXPECT_TRUE(errors.contains("put back into " + Dir("in"))) << errors.toStdString();
    EXPECT_EQ(runs.status, 0) << errors.toStdString();
  }
  if (c.at == KillAt::DuringIntake || c.at == KillAt::AfterIntake || c.at == KillAt::InOcr) {
    // Never released from part of the batch: it was put back and taken again.
    EXPECT_FALSE(journal);
    EXPECT_TRUE(errors.contains("put back into " + Dir("in"))) << errors.toStdString();
    EXPECT_EQ(runs.status, 0) << errors.toStdString();
  }

  // Every content page in exactly one output document, or left in the
  // temporary folder and named on standard error.
  QStringList documents;
  const int released = PagesUnder(Dir("out"), &documents);
  const QStringList left = QDir(temp).entryList(QDir::Files);
  const int leftPages = PagesUnder(temp);
  if (journal) {
    // Unattended, the finished release is told in one line, and nothing is asked.
    EXPECT_EQ(errors.count(QRegularExpression(
                  "^quillmark: Finished the batch \\S+ that an earlier run left unfinished\\.$",
                  QRegularExpression::MultilineOption)),
              1)
        << errors.toStdString();
    EXPECT_FALSE(errors.contains("Autonumber")) << errors.toStdString();
  }
  if (leftPages == 0) {
    EXPECT_EQ(released, kContentPages) << errors.toStdString();
    for (const QString& document : documents)
      EXPECT_EQ(PdfPages(Out(document)), kPagesPerDocument) << document.toStdString();
  } else {
    EXPECT_EQ(released, 0);
    EXPECT_EQ(leftPages, kInputPages);
    for (const QString& name : left) EXPECT_TRUE(errors.contains(name)) << name.toStdString();
    EXPECT_NE(runs.status, 0);
  }
  {
    // The state folder as the runs had it.
    std::optional<testing_support::ScopedEnvironment> state;
    if (fullTemp) state.emplace("XDG_STATE_HOME", Dir("snapshot/state"));
    EXPECT_TRUE(!fullTemp || QFileInfo(Dir("snapshot/state")).isDir());
    EXPECT_FALSE(QFileInfo::exists(RecordsOf(job, "release")));
    EXPECT_FALSE(QFileInfo::exists(RecordsOf(job, "release.part")));
    EXPECT_FALSE(QFileInfo::exists(RecordsOf(job, "intake")));
  }

  // No hidden temporary file left beside the documents.
  EXPECT_EQ(testing_support::HiddenFilesIn(Dir("out")).join(" "), QString());

  // One line and one row per document, each naming a file that exists.
  const QStringList lines = IndexLogFile().isEmpty() ? QStringList() : common::ReadTextLines(IndexLogFile());
  QStringList named;
  for (const QString& line : lines) {
    const QStringList fields = line.split("\",\"");
    ASSERT_GE(fields.size(), 3) << line.toStdString();
    named << fields[fields.size() - 3];
    EXPECT_TRUE(QFileInfo::exists(Out(named.last().mid(1)))) << line.toStdString();
  }
  named.removeDuplicates();
  EXPECT_EQ(named.size(), lines.size());
  EXPECT_EQ(lines.size(), documents.size());
  const QStringList rows = RowImages();
  for (const QString& image : rows) EXPECT_TRUE(QFileInfo::exists(Out(image.mid(1)))) << image.toStdString();
  QStringList distinct = rows;
  distinct.removeDuplicates();
  EXPECT_EQ(distinct.size(), rows.size());
  EXPECT_EQ(rows.size(), documents.size());

  // The figures of the closing note.
  std::printf(
      "[kill] %s on %s: caught %s, journal %s, at the kill: %d pages out, %d lines, %d rows; after the "
      "second run: pages in %d, released %d, left %d, documents %d, lines %d, rows %d, status %d\n",
      c.name, data_testing::KindName(std::get<1>(GetParam())).c_str(), runs.caught ? "yes" : "no",
      journal ? "yes" : "no", runs.releasedAtKill, runs.linesAtKill, runs.rowsAtKill, kInputPages, released, leftPages,
      int(documents.size()), int(lines.size()), int(rows.size()), runs.status);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReleaseKill,
    ::testing::Combine(::testing::Values(KillCase{"DuringIntake", KillAt::DuringIntake, 0},
                                         KillCase{"AfterIntake", KillAt::AfterIntake, 0},
                                         KillCase{"InOcr", KillAt::InOcr, 0, true},
                                         KillCase{"DuringIndexing", KillAt::DuringIndexing, 0},
                                         KillCase{"FullTempFolder", KillAt::FullTempFolder, 0},
                                         KillCase{"AfterMove1", KillAt::AfterMove, 1},
                                         KillCase{"AfterMove50", KillAt::AfterMove, 50},
                                         KillCase{"DuringAppend", KillAt::DuringAppend, 0},
                                         KillCase{"BetweenLineAndRow3", KillAt::BetweenLineAndRow, 3},
                                         KillCase{"InPdfStage4", KillAt::InPdfStage, 4}),
                       ::testing::Values(Kind::SQLite, Kind::PostgreSQL)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + data_testing::KindName(std::get<1>(info.param));
    });

}  // namespace
