// Stations sharing one output folder: two or four real automatic runs
// ("quillmark job /q"), each with its own run, input, temporary and log
// folders, release into one output folder at the same time, documents of
// the same names or of their own, PDF or TIFF output, multi-page on or off;
// in some rows one station is killed in its release and run again while the
// others go on. Every content page is told apart by its width, read back
// with pdfimages and tiffinfo: each ends in exactly one document, each
// station's pages in page order, and every index log line and database row
// names a file that exists with the pages that station released into it.
// Rows on SQLite and on PostgreSQL.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include "common/text_file.h"
#include "platform/data/connection.h"
#include "platform/data/record_set.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/data_backends.h"
#include "tests/support/imaging_tools.h"
#include "tests/support/test_support.h"

using namespace quillmark;
using data_testing::Kind;

namespace {

constexpr int kStationDocuments = 3;
constexpr int kStationDocumentPages = 4;
// A content page's width says whose it is: 600 + station * 100 + document
// * 10 + page.
constexpr int kBaseWidth = 600;

int PageId(int station, int document, int page) {
  return station * 100 + document * 10 + page;
}

enum class Kill { None, InMoves, InPdfStage };

struct StationCase {
  const char* name;
  int stations;
  bool sameNames;
  bool pdf;
  bool multiPage;
  Kill kill;
};

// The row's name stands for it in the test's name.
void PrintTo(const StationCase& c, std::ostream* os) {
  *os << c.name;
}

// The cover sheets of documents 1 .. kStationDocuments, made once.
const QStringList& Covers() {
  static testing_support::TempFolder folder;
  static const QStringList covers = [] {
    const QStringList pages = samples::MakeBatchInput(folder.file("covers"), kStationDocuments, 1);
    QStringList only;
    for (int i = 0; i < pages.size(); i += 2) only << pages[i];
    return only;
  }();
  return covers;
}

void WriteContentPage(const QString& path, int id) {
  QImage image(kBaseWidth + id, 400, QImage::Format_Mono);
  image.setColor(0, qRgb(255, 255, 255));
  image.setColor(1, qRgb(0, 0, 0));
  image.fill(0);
  for (int y = 100; y < 140; ++y)
    for (int x = 50; x < 250; ++x) image.setPixel(x, y, 1);
  release_testing::SaveG4Page(path, image);
}

// The width of each page of a released document, in page order.
QList<int> PageWidths(const QString& path) {
  QList<int> widths;
  if (path.endsWith(".pdf", Qt::CaseInsensitive)) {
    int lastPage = 0;
    for (const QString& line : testing_support::Tool("pdfimages", {"-list", path}).split('\n')) {
      const QStringList f = line.simplified().split(' ');
      if (f.size() < 5 || f[2] != "image") continue;
      const int page = f[0].toInt();
      if (page == lastPage) continue;  // a page in bands: one width
      lastPage = page;
      widths << f[3].toInt();
    }
  } else {
    for (const QString& v : testing_support::TiffInfoField(path, "Image Width")) widths << v.section(' ', 0, 0).toInt();
  }
  return widths;
}

class StationRelease : public release_testing::ReleaseTest,
                       public ::testing::WithParamInterface<std::tuple<StationCase, Kind>> {
 protected:
  void SetUp() override {
    const StationCase& c = std::get<0>(GetParam());
    backend = data_testing::MakeBackend(std::get<1>(GetParam()));
    ASSERT_TRUE(backend);
    connection.Open(backend->ConnectionString());
    connection.Execute(QString("CREATE TABLE \"DOCS\" (\"ID\" %1, \"FIELD1\" varchar(40), \"STATION\" varchar(10), "
                               "\"IMAGEPATH\" varchar(400), \"PAGES\" varchar(10), \"BATCHID\" varchar(60))")
                           .arg(backend->AutoKeyType()));
    QDir().mkpath(Dir("out"));
    for (int s = 1; s <= c.stations; ++s) {
      const QString run = QString("s%1/").arg(s);
      for (const char* folder : {"in", "temp", "log"}) QDir().mkpath(Dir(run + folder));
      int n = 0;
      for (int d = 1; d <= kStationDocuments; ++d) {
        ASSERT_TRUE(QFile::copy(Covers()[d - 1], Dir(run + QString("in/p%1.tif").arg(++n, 3, 10, QChar('0')))));
        for (int p = 1; p <= kStationDocumentPages; ++p)
          WriteContentPage(Dir(run + QString("in/p%1.tif").arg(++n, 3, 10, QChar('0'))), PageId(s, d, p));
      }
      jobs << SaveJob(c, s);
    }
  }

  QString SaveJob(const StationCase& c, int s) {
    const QString run = QString("s%1/").arg(s);
    NewJob();
    qm.job.InputFolder = Dir(run + "in");
    qm.job.TempFolder = Dir(run + "temp");
    qm.job.LogFolder = Dir(run + "log");
    qm.job.OutputFolder = Dir("out");
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.DeleteBarcodePage = true;
    qm.job.OutputFileType = c.pdf ? "PDF" : "TIF";
    qm.job.OutputMultiPage = c.multiPage;
    UseDocsTable(backend->ConnectionString());
    SetField(0, "Barcode");
    SetAttribute(0, Field::FieldCarryForward, "1");
    SetAttribute(0, Field::FieldDbColumn, "FIELD1");
    SetAttribute(0, Field::FieldInFilename, "1");
    // The station's own value, in every row and line; in the names too
    // where each station has documents of its own.
    SetField(1, "Fixed", QString("S%1").arg(s));
    SetAttribute(1, Field::FieldDbColumn, "STATION");
    if (!c.sameNames) SetAttribute(1, Field::FieldInFilename, "1");
    QString path = Dir(run + "job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    return path;
  }

  void Start(QProcess& run, int s) const { StartAutomaticRun(run, jobs[s - 1]); }

  int CountSteps(int s, const char* step, bool done) const {
    QFile file(common::JobStateFolder(QStringLiteral("Quillmark"), Dir(QString("s%1/temp").arg(s))) +
               QStringLiteral("/release/steps.log"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    int n = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
      if (line.contains(QByteArray("\"step\":\"") + step + '"') && line.contains("\"done\":true") == done) ++n;
    return n;
  }

  bool Reached(Kill kill, int s) const {
    switch (kill) {
      case Kill::None: return false;
      case Kill::InMoves: return CountSteps(s, "move", true) >= kStationDocumentPages + 1;
      case Kill::InPdfStage: return CountSteps(s, "pdf", false) >= 2;
    }
    return false;
  }

  std::unique_ptr<data_testing::Backend> backend;
  platform::data::Connection connection;
  QStringList jobs;
};

TEST_P(StationRelease, EveryPageOnceInItsDocumentAndEveryLineAndRowTrue) {
  const StationCase& c = std::get<0>(GetParam());
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int s = 1; s <= c.stations; ++s) {
    runs.push_back(std::make_unique<QProcess>());
    Start(*runs.back(), s);
  }
  bool killed = false;
  if (c.kill != Kill::None) {
    QProcess& first = *runs.front();
    while (!first.waitForFinished(1)) {
      if (Reached(c.kill, 1)) {
        // A busy machine may let the run end between the look and the
        // kill: the signal then finds only its exit, and the run counts as
        // not killed.
        ::kill(pid_t(first.processId()), SIGKILL);
        first.waitForFinished(-1);
        killed = first.exitStatus() == QProcess::CrashExit;
        break;
      }
    }
    if (killed) {
      // Run again while the other stations may still be releasing.
      runs.front() = std::make_unique<QProcess>();
      Start(*runs.front(), 1);
    }
  }
  QString errors;
  std::vector<int> status;
  for (auto& run : runs) {
    if (run->state() != QProcess::NotRunning) {
      EXPECT_TRUE(run->waitForFinished(-1));
    }
    status.push_back(run->exitCode());
    errors += QString::fromUtf8(run->readAllStandardError());
  }
  for (size_t s = 0; s < status.size(); ++s) EXPECT_EQ(status[s], 0) << "station " << s + 1 << errors.toStdString();

  // Where each page ended: document name by page id, and the pages of each
  // station in each document.
  QMap<int, QStringList> placed;
  QMap<QString, QMap<int, int>> stationPages;  // document -> station -> pages
  int pagesOut = 0;
  const QStringList documents =
      QDir(Dir("out")).entryList({"*.pdf", "*.PDF", "*.tif", "*.TIF"}, QDir::Files, QDir::Name);
  for (const QString& document : documents) {
    if (c.pdf) {
      EXPECT_TRUE(document.endsWith(".pdf", Qt::CaseInsensitive)) << document.toStdString() << " stayed TIFF";
    }
    QMap<int, int> lastOfStation;
    // Each station's pages of one document stay together: the stations in
    // the order their runs of pages come.
    QList<int> runsOfStations;
    for (const int width : PageWidths(Out(document))) {
      ++pagesOut;
      const int id = width - kBaseWidth;
      placed[id] << document;
      const int station = id / 100;
      ++stationPages[document][station];
      // A station's pages in page order inside each document.
      EXPECT_GT(id, lastOfStation.value(station, 0)) << document.toStdString();
      lastOfStation[station] = id;
      if (runsOfStations.isEmpty() || runsOfStations.last() != station) runsOfStations << station;
    }
    // (A station killed in its moves goes on after the others when it runs again.)
    for (const int station : QSet<int>(runsOfStations.begin(), runsOfStations.end())) {
      if (!c.multiPage || (killed && station == 1)) continue;
      EXPECT_EQ(runsOfStations.count(station), 1)
          << document.toStdString() << ": station " << station << " in " << runsOfStations.count(station) << " runs";
    }
  }
  int missing = 0;
  int duplicated = 0;
  for (int s = 1; s <= c.stations; ++s) {
    for (int d = 1; d <= kStationDocuments; ++d) {
      QStringList documentsOfOne;
      for (int p = 1; p <= kStationDocumentPages; ++p) {
        const QStringList where = placed.value(PageId(s, d, p));
        if (where.isEmpty()) ++missing;
        if (where.size() > 1) duplicated += int(where.size()) - 1;
        documentsOfOne << where;
      }
      documentsOfOne.removeDuplicates();
      // A document's pages stay together (one file each without multi-page).
      if (c.multiPage) {
        EXPECT_LE(documentsOfOne.size(), 1) << documentsOfOne.join(' ').toStdString();
      }
    }
  }
  EXPECT_EQ(missing, 0) << errors.toStdString();
  EXPECT_EQ(duplicated, 0);
  EXPECT_EQ(pagesOut, c.stations * kStationDocuments * kStationDocumentPages);

  // Every line of every station's index log: an existing file holding the
  // pages the line counts for that station.
  int lines = 0;
  int falseLines = 0;
  for (int s = 1; s <= c.stations; ++s) {
    const QStringList logs = QDir(Dir(QString("s%1/log").arg(s))).entryList({"*.idx"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QSet<QString> named;
    for (const QString& line : common::ReadTextLines(Dir(QString("s%1/log/").arg(s) + logs.first()))) {
      if (line.trimmed().isEmpty()) continue;
      ++lines;
      const QStringList fields = line.split("\",\"");
      ASSERT_GE(fields.size(), 3) << line.toStdString();
      const QString document = QFileInfo(fields[fields.size() - 3]).fileName();
      const int count = fields[fields.size() - 2].toInt();
      const bool inTwice = named.contains(document);
      named.insert(document);
      if (!QFileInfo::exists(Out(document)) || inTwice || stationPages.value(document).value(s) != count) {
        ++falseLines;
        ADD_FAILURE() << "station " << s << ": " << line.toStdString();
      }
    }
    int documentsOfStation = 0;
    for (const auto& perStation : stationPages)
      if (perStation.value(s) > 0) ++documentsOfStation;
    EXPECT_EQ(named.size(), documentsOfStation) << "station " << s;
  }

  // Every row the same way.
  platform::data::RecordSet records;
  records.Open(connection, "SELECT \"IMAGEPATH\", \"PAGES\", \"STATION\" FROM \"DOCS\"");
  int rows = 0;
  int falseRows = 0;
  QSet<QString> rowKeys;
  for (; !records.Eof(); records.MoveNext()) {
    ++rows;
    const QString document = QFileInfo(records.Value(0).toString()).fileName();
    const int station = records.Value(2).toString().mid(1).toInt();
    const QString key = document + '/' + QString::number(station);
    const bool twice = rowKeys.contains(key);
    rowKeys.insert(key);
    if (!QFileInfo::exists(Out(document)) || twice ||
        stationPages.value(document).value(station) != records.Value(1).toString().toInt()) {
      ++falseRows;
      ADD_FAILURE() << "row " << records.Value(0).toString().toStdString() << ", "
                    << records.Value(1).toString().toStdString() << " pages, "
                    << records.Value(2).toString().toStdString();
    }
  }
  records.Close();
  EXPECT_EQ(rows, lines);

  // No lock or temporary file stays beside the documents.
  EXPECT_EQ(testing_support::HiddenFilesIn(Dir("out")).join(' ').toStdString(), "");

  // The figures of the closing note.
  std::printf(
      "[stations] %s on %s: killed %s; pages in %d, out %d, missing %d, duplicated %d; lines %d (false %d), "
      "rows %d (false %d); status %s\n",
      c.name, data_testing::KindName(std::get<1>(GetParam())).c_str(), killed ? "yes" : "no",
      c.stations * kStationDocuments * kStationDocumentPages, pagesOut, missing, duplicated, lines, falseLines, rows,
      falseRows,
      [&] {
        QStringList s;
        for (const int v : status) s << QString::number(v);
        return s.join(',').toStdString();
      }()
          .c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StationRelease,
    ::testing::Combine(
        ::testing::Values(StationCase{"TwoSameNamesPdf", 2, true, true, true, Kill::None},
                          StationCase{"TwoOwnNamesPdf", 2, false, true, true, Kill::None},
                          StationCase{"TwoSameNamesTiff", 2, true, false, true, Kill::None},
                          StationCase{"TwoSameNamesPdfPageFiles", 2, true, true, false, Kill::None},
                          StationCase{"TwoSameNamesPdfKilledInMoves", 2, true, true, true, Kill::InMoves},
                          StationCase{"FourSameNamesPdf", 4, true, true, true, Kill::None},
                          StationCase{"FourSameNamesTiffPageFiles", 4, true, false, false, Kill::None},
                          StationCase{"FourSameNamesPdfKilledInPdfStage", 4, true, true, true, Kill::InPdfStage}),
        ::testing::Values(Kind::SQLite, Kind::PostgreSQL)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + data_testing::KindName(std::get<1>(info.param));
    });

}  // namespace
