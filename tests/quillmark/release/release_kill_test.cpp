// A real automatic run ("quillmark job /q") killed with SIGKILL at each step
// of a 100-page batch, the step found from the files the run leaves (the
// temporary folder, the release journal, the output folder, the index log),
// then run again: every content page ends in exactly one output document (or
// stays in the temporary folder, named on standard error), every index log
// line and database row names a file that exists, one of each per document,
// and no hidden temporary file is left. Rows on SQLite and on PostgreSQL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <tuple>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using data_testing::Kind;

namespace {

constexpr int kDocuments = 10;
constexpr int kPagesPerDocument = 9;  // and a cover sheet: 100 pages in all
constexpr int kInputPages = kDocuments * (kPagesPerDocument + 1);
constexpr int kContentPages = kDocuments * kPagesPerDocument;

enum class KillAt { AfterIntake, AfterMove, DuringAppend, BetweenLineAndRow, InPdfStage };

struct KillCase {
  const char* name;
  KillAt at;
  int k;  // the move, line or conversion the kill follows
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
    job = SaveJob();
  }

  QString SaveJob() {
    NewJob();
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
    QString path = Dir("job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    return path;
  }

  void Start(QProcess& run) const { StartAutomaticRun(run, job); }

  QString Steps() const { return Dir("temp/ReleaseJournal/steps.log"); }
  QString IndexLogFile() const {
    const QStringList logs = QDir(Dir("log")).entryList({"*.idx"}, QDir::Files);
    return logs.isEmpty() ? QString() : Dir("log/" + logs.first());
  }

  // Whether the run has reached the step the case kills at.
  bool Reached(const KillCase& c) const {
    switch (c.at) {
      case KillAt::AfterIntake:
        return QDir(Dir("in")).entryList(QDir::Files).isEmpty() && !QDir(Dir("temp")).entryList(QDir::Files).isEmpty();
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

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
  QString job;
};

TEST_P(ReleaseKill, SecondRunFinishesTheReleaseAndLosesNoPage) {
  const KillCase& c = std::get<0>(GetParam());
  QProcess first;
  Start(first);
  bool caught = false;
  while (!first.waitForFinished(1)) {
    if (Reached(c)) {
      caught = ::kill(pid_t(first.processId()), SIGKILL) == 0;
      first.waitForFinished(-1);
      break;
    }
  }
  const bool journal = QFileInfo(Dir("temp/ReleaseJournal")).isDir();
  const int linesAtKill = CountLines(IndexLogFile(), [](const QByteArray& l) { return !l.trimmed().isEmpty(); });
  const int rowsAtKill = int(RowImages().size());
  const int releasedAtKill = PagesUnder(Dir("out"));

  QProcess second;
  Start(second);
  ASSERT_TRUE(second.waitForFinished(-1));
  const QString errors = QString::fromUtf8(second.readAllStandardError());

  // Every content page in exactly one output document, or left in the
  // temporary folder and named on standard error.
  QStringList documents;
  const int released = PagesUnder(Dir("out"), &documents);
  const QStringList left = QDir(Dir("temp")).entryList(QDir::Files);
  const int leftPages = PagesUnder(Dir("temp"));
  if (journal) {
    EXPECT_TRUE(errors.contains("Unfinished Release")) << errors.toStdString();
  }
  if (leftPages == 0) {
    EXPECT_EQ(released, kContentPages) << errors.toStdString();
    for (const QString& document : documents)
      EXPECT_EQ(PdfPages(Out(document)), kPagesPerDocument) << document.toStdString();
  } else {
    EXPECT_EQ(released, 0);
    EXPECT_EQ(leftPages, kInputPages);
    for (const QString& name : left) EXPECT_TRUE(errors.contains(name)) << name.toStdString();
    EXPECT_NE(second.exitCode(), 0);
  }
  EXPECT_FALSE(QFileInfo::exists(Dir("temp/ReleaseJournal")));

  // No hidden temporary file left beside the documents.
  EXPECT_EQ(QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.")).join(" "),
            QString());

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
      c.name, data_testing::KindName(std::get<1>(GetParam())).c_str(), caught ? "yes" : "no", journal ? "yes" : "no",
      releasedAtKill, linesAtKill, rowsAtKill, kInputPages, released, leftPages, int(documents.size()),
      int(lines.size()), int(rows.size()), second.exitCode());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReleaseKill,
    ::testing::Combine(::testing::Values(KillCase{"AfterIntake", KillAt::AfterIntake, 0},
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
