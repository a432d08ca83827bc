// Two stations release the same pages, byte for byte, under the same
// document name into one output folder: real automatic runs ("quillmark
// job /q"), each with its own input, temporary and log folders. Station 1
// is killed by the fault shim at one call of its release, station 2 then
// releases its whole batch, and station 1 runs again. Every page of both
// ends in the document exactly once (tiffinfo or pdfinfo counts them) and
// each station's index log line counts its own pages.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "common/text_file.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/test_support.h"

using namespace quillmark;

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

struct IdenticalCase {
  const char* name;
  bool pdf;
  // The call station 1 is killed at: the first of its calls that matches.
  const char* killAt;
};

void PrintTo(const IdenticalCase& c, std::ostream* os) {
  *os << c.name;
}

class IdenticalPages : public release_testing::ReleaseTest, public ::testing::WithParamInterface<IdenticalCase> {
 protected:
  void SetUp() override {
    QDir().mkpath(Dir("out"));
    for (int s = 1; s <= 2; ++s) {
      for (const char* folder : {"in", "temp", "log"}) QDir().mkpath(Dir(Station(s) + folder));
      for (const QString& page : Pages())
        ASSERT_TRUE(QFile::copy(page, Dir(Station(s) + "in/" + QFileInfo(page).fileName())));
      jobs << SaveJob(s);
    }
  }

  static QString Station(int s) { return QString("s%1/").arg(s); }

  QString SaveJob(int s) {
    NewJob();
    qm.job.InputFolder = Dir(Station(s) + "in");
    qm.job.TempFolder = Dir(Station(s) + "temp");
    qm.job.LogFolder = Dir(Station(s) + "log");
    qm.job.OutputFolder = Dir("out");
    qm.job.PreIndexBatch = true;
    qm.job.BarcodeEnabled = true;
    qm.job.DeleteBarcodePage = true;
    qm.job.OutputFileType = GetParam().pdf ? "PDF" : "TIF";
    qm.job.OutputMultiPage = true;
    qm.job.LoggingEnabled = true;
    qm.job.LogQuotes = true;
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
    QProcess run;
    StartAutomaticRun(run, jobs[s - 1]);
    EXPECT_TRUE(run.waitForFinished(-1));
    errors += QString::fromUtf8(run.readAllStandardError());
    return run.exitCode();
  }

  // The pages the station's index log line counts in the document.
  int LoggedPages(int s) const {
    const QString folder = Dir(Station(s) + "log");
    const QStringList logs = QDir(folder).entryList({"*.idx"}, QDir::Files);
    if (logs.size() != 1) return -1;
    int pages = 0;
    for (const QString& line : common::ReadTextLines(folder + "/" + logs.first())) {
      const QStringList fields = line.split("\",\"");
      if (fields.size() < 3) continue;
      if (QFileInfo(fields[fields.size() - 3]).completeBaseName() == kDocument)
        pages += fields[fields.size() - 2].toInt();
    }
    return pages;
  }

  QStringList jobs;
};

TEST_P(IdenticalPages, EachStationsPagesAreInTheDocumentOnce) {
  const IdenticalCase& c = GetParam();
  const QStringList args{jobs[0], "/q"};
  const testing_support::FaultRun killed = testing_support::RunWithFault(QM_QUILLMARK_PROGRAM, args, c.killAt, 1,
                                                                         testing_support::Fault::Kill, Environment());
  ASSERT_TRUE(killed.killed) << "no call matched " << c.killAt << killed.err.toStdString()
                             << AllFilesUnder(Dir(".")).join(' ').toStdString();
  QString errors;
  EXPECT_EQ(Run(2, errors), 0) << errors.toStdString();
  EXPECT_EQ(Run(1, errors), 0) << errors.toStdString();

  const QString document = Out(kDocument + (c.pdf ? ".PDF" : ".TIF"));
  EXPECT_EQ(c.pdf ? PdfPages(document) : TiffPages(document), 2 * kPages) << errors.toStdString();
  EXPECT_EQ(LoggedPages(1), kPages) << AllFilesUnder(Dir(".")).join(' ').toStdString();
  EXPECT_EQ(LoggedPages(2), kPages);
  // Nothing of either station stays behind: no page in a temporary folder,
  // no hidden file beside the document.
  EXPECT_TRUE(AllFilesUnder(Dir(Station(1) + "temp"))
                  .filter(QRegularExpression("\\.tif$", QRegularExpression::CaseInsensitiveOption))
                  .isEmpty());
  EXPECT_EQ(
      QDir(Dir("out")).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.")).join(' ').toStdString(),
      "");
}

INSTANTIATE_TEST_SUITE_P(Table, IdenticalPages,
                         ::testing::Values(
                             // Killed right before its first page goes into the output folder.
                             IdenticalCase{"KilledBeforeItsFirstMoveTiff", false, "^rename ACC-001\\.TIF$"},
                             IdenticalCase{"KilledBeforeItsFirstMovePdf", true, "^rename ACC-001\\.TIF$"},
                             // Killed right before its second page is appended to the document.
                             IdenticalCase{"KilledBeforeItsFirstAppendTiff", false, "^p?write ACC-001\\.TIF$"},
                             IdenticalCase{"KilledBeforeItsFirstAppendPdf", true, "^p?write ACC-001\\.TIF$"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
