// Two stations release the same pages, byte for byte, under the same
// document name into one output folder: real automatic runs ("quillmark
// job /q"), each with its own input, temporary and log folders. Station 1
// is killed by the fault shim at one call of its release, station 2 then
// releases its whole batch, and station 1 runs again. Every page of both
// ends in the document exactly once (tiffinfo or pdfinfo counts them) and
// each station's index log line counts its own pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>

#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/system/document_lock.h"
#include "quillmark/engine/job/job_config.h"
#include "samples/generator/sample_pages.h"
#include "tests/quillmark/release/release_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/imaging_tools.h"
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
  // Each station's batch is one PDF page kept as PDF, appended to a
  // document of one page that was there before.
  bool pdfPages;
  // Every page is read whole and its words go into the document's text
  // output, each page's text followed by a page-break line.
  bool text;
  // The call station 1 is killed at: the first of its calls that matches,
  // or the one numbered `at` among them (counted from the last when
  // negative).
  const char* killAt;
  int at = 1;
  // A document of one page is in place before either station runs, so
  // each station's pages are appended to it and linked in by one write.
  bool inPlace = false;
};

void PrintTo(const IdenticalCase& c, std::ostream* os) {
  *os << c.name;
}

class IdenticalPages : public release_testing::ReleaseTest, public ::testing::WithParamInterface<IdenticalCase> {
 protected:
  void SetUp() override {
    // The program from a folder of the test's own, beside its own settings.
    QDir().mkpath(Dir("bin"));
    if (::link(QM_QUILLMARK_PROGRAM, QFile::encodeName(Program()).constData()) != 0) {
      ASSERT_TRUE(QFile::copy(QM_QUILLMARK_PROGRAM, Program()));
    }
    if (GetParam().text) {
      common::WriteFileBytesAtomic(Dir("bin/Quillmark.ini"),
                                   "OUTPUT_OCR_TEXT: 1\r\nOCR_FILE_TYPE: TEXT\r\nPAGE_END_STR: " + kPageBreak + "\r\n");
    }
    QDir().mkpath(Dir("out"));
    for (int s = 1; s <= 2; ++s) {
      for (const char* folder : {"in", "temp", "log"}) QDir().mkpath(Dir(Station(s) + folder));
      PutInput(s);
      jobs << SaveJob(s);
    }
    PutDocument();
  }

  void PutDocument() {
    if (GetParam().pdfPages) MakePdf(Out(kDocument + ".PDF"));
    if (GetParam().inPlace) release_testing::MakePages(Out(kDocument + ".TIF"));
  }

  // The pages already in the document before the stations run.
  int PagesBefore() const { return GetParam().pdfPages || GetParam().inPlace ? 1 : 0; }

  // The call number `at` names: counted among the calls station 1's whole
  // run makes, after which everything is as it was before that run.
  int KillAt(const QStringList& args) {
    const IdenticalCase& c = GetParam();
    if (c.at > 0) return c.at;
    const QStringList points = testing_support::FaultPoints(Program(), args, c.killAt, Environment());
    QDir(Dir("out")).removeRecursively();
    QDir().mkpath(Dir("out"));
    for (const char* folder : {"in", "temp", "log"}) {
      QDir(Dir(Station(1) + folder)).removeRecursively();
      QDir().mkpath(Dir(Station(1) + folder));
    }
    PutInput(1);
    PutDocument();
    return int(points.size()) + c.at + 1;
  }

  // A one-page PDF by libtiff's tiff2pdf.
  static void MakePdf(const QString& path) {
    const QString tif = release_testing::MakePages(path + ".tif");
    testing_support::Tool("tiff2pdf", {"-o", path, tif});
    QFile::remove(tif);
  }

  // The station's batch, the same files for every station.
  void PutInput(int s) {
    if (GetParam().pdfPages) {
      static testing_support::TempFolder folder;
      static const QString pdf = [] {
        MakePdf(folder.file("a.pdf"));
        return folder.file("a.pdf");
      }();
      ASSERT_TRUE(QFile::copy(pdf, Dir(Station(s) + "in/a.pdf")));
      return;
    }
    for (const QString& page : Pages())
      ASSERT_TRUE(QFile::copy(page, Dir(Station(s) + "in/" + QFileInfo(page).fileName())));
  }

  int BatchPages() const { return GetParam().pdfPages ? 1 : kPages; }

  static inline const QByteArray kPageBreak = "=== page end ===";
  QString Program() const { return Dir("bin/quillmark"); }

  static QString Station(int s) { return QString("s%1/").arg(s); }

  QString SaveJob(int s) {
    NewJob();
    qm.job.InputFolder = Dir(Station(s) + "in");
    qm.job.TempFolder = Dir(Station(s) + "temp");
    qm.job.LogFolder = Dir(Station(s) + "log");
    qm.job.OutputFolder = Dir("out");
    qm.job.PreIndexBatch = true;
    if (GetParam().pdfPages) {
      qm.job.FileTypesToProcess = "PDF";
      qm.job.SplitMultiPageInput = false;
    } else {
      qm.job.BarcodeEnabled = true;
      qm.job.DeleteBarcodePage = true;
    }
    qm.job.OutputFileType = GetParam().pdf ? "PDF" : "TIF";
    qm.job.OutputMultiPage = true;
    qm.job.FullPageOcr = GetParam().text;
    qm.job.LoggingEnabled = true;
    qm.job.LogQuotes = true;
    if (GetParam().pdfPages) {
      SetField(0, "Fixed", kDocument);
    } else {
      SetField(0, "Barcode");
      SetAttribute(0, Field::FieldCarryForward, "1");
    }
    SetAttribute(0, Field::FieldInFilename, "1");
    QString path = Dir(Station(s) + "job.qmc");
    EXPECT_TRUE(SaveJobConfig(qm, path));
    return path;
  }

  static QMap<QString, QString> Environment() { return {{"QT_QPA_PLATFORM", "offscreen"}}; }

  // The whole run of a station; its exit status.
  int Run(int s, QString& errors) const {
    const release_testing::ProgramEnd end = release_testing::RunAutomatic(Program(), jobs[s - 1]);
    errors += end.errors;
    return end.status;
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
  const testing_support::FaultRun killed = testing_support::RunWithFault(Program(), args, c.killAt, KillAt(args),
                                                                         testing_support::Fault::Kill, Environment());
  ASSERT_TRUE(killed.killed) << "no call matched " << c.killAt << killed.err.toStdString()
                             << AllFilesUnder(Dir(".")).join(' ').toStdString();
  QString errors;
  // (A whole PDF's text side file is kept as not released, which alone ends
  // such a run with status 1.)
  const int status2 = Run(2, errors);
  const int status1 = Run(1, errors);
  if (!c.pdfPages) {
    EXPECT_EQ(status2, 0) << errors.toStdString();
    EXPECT_EQ(status1, 0) << errors.toStdString();
  }

  const QString document = Out(kDocument + (c.pdf ? ".PDF" : ".TIF"));
  EXPECT_EQ(c.pdf ? PdfPages(document) : TiffPages(document), PagesBefore() + 2 * BatchPages()) << errors.toStdString();
  EXPECT_EQ(LoggedPages(1), BatchPages()) << AllFilesUnder(Dir(".")).join(' ').toStdString();
  EXPECT_EQ(LoggedPages(2), BatchPages());
  if (c.text) {
    // A text part for every page of the document.
    const QList<QByteArray> lines = common::ReadFileBytes(Out(kDocument + ".txt")).split('\n');
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.trimmed() == kPageBreak; }),
              2 * BatchPages());
  }
  // Nothing of either station stays behind: no page in a temporary folder,
  // no hidden file beside the document.
  EXPECT_TRUE(AllFilesUnder(Dir(Station(1) + "temp"))
                  .filter(QRegularExpression("\\.tif$", QRegularExpression::CaseInsensitiveOption))
                  .isEmpty());
  EXPECT_EQ(testing_support::HiddenFilesIn(Dir("out")).join(' ').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdenticalPages,
    ::testing::Values(
        // Killed right before its first page goes into the output folder: a
        // new document, written beside under a temporary name, is not yet
        // renamed in.
        IdenticalCase{"KilledBeforeItsFirstMoveTiff", false, false, false, "^rename ACC-001\\.TIF$"},
        IdenticalCase{"KilledBeforeItsFirstMovePdf", true, false, false, "^rename ACC-001\\.TIF$"},
        // Killed while it writes its last page into the new document beside.
        IdenticalCase{"KilledWhileItWritesItsNewDocumentBesideTiff", false, false, false,
                      "^p?write \\.ACC-001\\.TIF\\.~mv.*$", -1},
        // Killed right before its first page is appended to the document.
        IdenticalCase{"KilledBeforeItsFirstAppendTiff", false, false, false, "^p?write ACC-001\\.TIF$", 1, true},
        IdenticalCase{"KilledBeforeItsFirstAppendPdf", true, false, false, "^p?write ACC-001\\.TIF$", 1, true},
        // Killed right before its first page's text goes into the text output.
        IdenticalCase{"KilledBeforeItsFirstTextTiff", false, false, true, "^(p?write|rename) ACC-001\\.txt$"},
        // Killed after its PDF page was appended, before the document went under its name.
        IdenticalCase{"KilledBeforeItsPdfAppendIsRenamedIn", true, true, false, "^rename ACC-001\\.PDF$"},
        // Killed while it marks its batch files before the first page moves:
        // writing a page's new directory, then linking it in.
        IdenticalCase{"KilledWhileItMarksItsPagesTiff", false, false, false, "^pwrite page-0003\\.tif$"},
        IdenticalCase{"KilledWhileItLinksItsMarksTiff", false, false, false, "^pwrite page-0003\\.tif$", 5},
        // Killed with its pages written at the document's end and the
        // journal flushed, before they were linked in; before the one write
        // that links them all in (the links among them made and flushed);
        // before that write was flushed.
        IdenticalCase{"KilledBeforeItsPagesAreLinkedInTiff", false, false, false, "^fdatasync ACC-001\\.TIF$", 1, true},
        IdenticalCase{"KilledBeforeItsPagesAreLinkedInPdf", true, false, false, "^fdatasync ACC-001\\.TIF$", 1, true},
        IdenticalCase{"KilledBeforeTheWriteThatLinksItsPagesInTiff", false, false, false, "^pwrite ACC-001\\.TIF$", -1,
                      true},
        IdenticalCase{"KilledBeforeItsLinksAreFlushedTiff", false, false, false, "^fdatasync ACC-001\\.TIF$", 2, true},
        // Killed once the document was flushed, between removing its batch files.
        IdenticalCase{"KilledBetweenRemovingItsPlacedPagesTiff", false, false, false, "^unlink page-0004\\.tif$"}),
    [](const auto& info) { return std::string(info.param.name); });

// Station 1 alone, with its output folder on a file system that fills while
// it places its pages (a tmpfs in a mount namespace of its own, with room
// for little more than the first page): the document fails whole, so every
// page is kept beside the input, once, with the cover; no document and no
// index log line are left for it.
class FullOutputFolder : public IdenticalPages {};

TEST_P(FullOutputFolder, TheDocumentIsKeptWholeWithItsCoverAndHasNoLine) {
  const qint64 page = QFileInfo(Pages()[1]).size();
  static const QString script = QStringLiteral(
      "mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 99\n"
      "head -c $(( $(df -B1 --output=avail \"$1\" | tail -n 1) - $5 )) /dev/zero > \"$1/filler\" 2>/dev/null\n"
      "\"$2\" \"$3\" /q 2> \"$4/run.err\"; echo $? > \"$4/run.status\"\n"
      "rm -f \"$1/filler\"\n"
      "mkdir -p \"$4/outcopy\"; cp -a \"$1/.\" \"$4/outcopy/\"\n");
  QProcess process;
  StartInOwnMounts(process, script,
                   {Dir("out"), Program(), jobs[0], Dir("."), QString::number((page + 4095) / 4096 * 4096 + 4096)});
  ASSERT_TRUE(process.waitForStarted(-1)) << process.errorString().toStdString();
  process.waitForFinished(-1);
  if (process.exitCode() == 99) GTEST_SKIP() << "no tmpfs can be mounted here";
  const QString errors = QString::fromUtf8(common::ReadFileBytes(Dir("run.err")));
  ASSERT_TRUE(errors.contains("No space left") || errors.contains("Disk full")) << errors.toStdString();

  const QString document = Dir("outcopy/" + kDocument + ".TIF");
  const int inDocument = QFileInfo::exists(document) ? TiffPages(document) : 0;
  int kept = 0;
  for (const QString& file : AllFilesUnder(Dir(Station(1) + "in")))
    if (file.endsWith(".tif", Qt::CaseInsensitive)) kept += TiffPages(Dir(Station(1) + "in/" + file));
  // The pages that went in before the folder filled are not linked in:
  // every page stays with its document's cover sheet.
  EXPECT_EQ(inDocument, 0) << errors.toStdString();
  EXPECT_EQ(kept, kPages + 1) << errors.toStdString() << AllFilesUnder(Dir(".")).join(' ').toStdString();
  EXPECT_LE(LoggedPages(1), 0) << errors.toStdString();
  EXPECT_TRUE(testing_support::HiddenFilesIn(Dir("outcopy")).isEmpty())
      << testing_support::HiddenFilesIn(Dir("outcopy")).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tiff, FullOutputFolder,
                         ::testing::Values(IdenticalCase{"WhileItPlacesItsPages", false, false, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Station 1 alone, killed after its pages went into the TIFF and before its
// PDF stage put the TIFF aside; then the TIFF is taken away and a PDF of the
// document's name is there. The run again does not take the document for
// converted, since none of its pages is in that PDF: the run fails and its
// index log names no PDF.
class TiffTakenAway : public IdenticalPages {};

TEST_P(TiffTakenAway, ADocumentIsConvertedOnlyWhenItsOwnPagesAreInThePdf) {
  const IdenticalCase& c = GetParam();
  const testing_support::FaultRun killed = testing_support::RunWithFault(Program(), {jobs[0], "/q"}, c.killAt, 1,
                                                                         testing_support::Fault::Kill, Environment());
  ASSERT_TRUE(killed.killed) << "no call matched " << c.killAt << killed.err.toStdString();
  ASSERT_TRUE(QFile::remove(Out(kDocument + ".TIF")));
  MakePdf(Out(kDocument + ".PDF"));
  QString errors;
  EXPECT_NE(Run(1, errors), 0);
  EXPECT_EQ(PdfPages(Out(kDocument + ".PDF")), 1);
  const QStringList logs = QDir(Dir(Station(1) + "log")).entryList({"*.idx"}, QDir::Files);
  ASSERT_EQ(logs.size(), 1);
  const QString log = QString::fromUtf8(common::ReadFileBytes(Dir(Station(1) + "log/" + logs.first())));
  EXPECT_FALSE(log.contains(kDocument + ".PDF", Qt::CaseInsensitive)) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pdf, TiffTakenAway,
                         ::testing::Values(IdenticalCase{"BeforeItsPdfStage", true, false, false,
                                                         "^rename \\.ACC-001\\.TIF\\..*\\.qmconvert$"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Station 1 stopped between its pages of the document (its first page is
// in, its text going into the text output): it still holds the document, so
// no other station can take it; station 2, started then, puts its pages in
// only after all of station 1's, and each station's pages stay together.
class HeldDocument : public IdenticalPages {};

TEST_P(HeldDocument, AStationHoldsItsDocumentAcrossItsPages) {
  const IdenticalCase& c = GetParam();
  const QString document = Out(kDocument + ".TIF");
  bool held = false;
  QProcess second;
  const testing_support::FaultRun first = testing_support::RunStoppedAt(
      Program(), {jobs[0], "/q"}, c.killAt, 1,
      [&] {
        try {
          const platform::system::DocumentLock probe(document, std::chrono::milliseconds(0));
        } catch (const common::QmError&) {
          held = true;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(environment);
        second.start(Program(), {jobs[1], "/q"});
        EXPECT_TRUE(second.waitForStarted(-1));
      },
      Environment());
  EXPECT_TRUE(second.waitForFinished(-1));
  const QString errors = first.err + QString::fromUtf8(second.readAllStandardError());
  EXPECT_TRUE(held) << "the document was free between station 1's pages";
  EXPECT_EQ(first.exitCode, 0) << errors.toStdString();
  EXPECT_EQ(second.exitCode(), 0) << errors.toStdString();
  // Station 1's pages, then station 2's: the same pages twice over.
  EXPECT_EQ(TiffPages(document), 2 * kPages);
  EXPECT_EQ(LoggedPages(1), kPages);
  EXPECT_EQ(LoggedPages(2), kPages);
}

INSTANTIATE_TEST_SUITE_P(Tiff, HeldDocument,
                         ::testing::Values(IdenticalCase{"BetweenItsPages", false, false, true,
                                                         "^(p?write|rename) ACC-001\\.txt$"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
