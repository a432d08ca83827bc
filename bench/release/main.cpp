// Release of a generated batch against the tools that do the same merges:
// 300 dpi G4 letter pages with a cover sheet every 10 pages, released (a) to
// multi-page TIFF against tiffcp merging the same pages and (b) to PDF
// without OCR against img2pdf building the same PDFs. Each release runs in a
// child process of its own, so its peak memory is the release's alone, once
// for the whole batch and once for half of it. Prints one name=value line
// per figure.
//
//   release_bench [--pages N]
//   release_bench --make-pages FOLDER N            (the generated pages only)
//   release_bench --child tiff|pdf SOURCE WORK N   (one release, for a profiler)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench/bench_tools.h"
#include "platform/imaging/page_file.h"
#include "quillmark/engine/state/job_defaults.h"
#include "quillmark/release/finalize.h"

namespace {

const int kDocumentPages = 10;  // a cover sheet and nine pages

QString PageName(int k) {
  return QStringLiteral("p%1.TIF").arg(k, 5, 10, QLatin1Char('0'));
}

// One typed-looking letter page, written once and copied for every page.
void MakePages(const QString& folder, int pages) {
  QImage image(2550, 3300, QImage::Format_Mono);
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  image.fill(0);
  for (int top = 300; top < 3000; top += 60)
    for (int x = 250; x < 2150; x += 26 + (x % 7) * 13)
      for (int y = top; y < top + 26; ++y) image.setPixel(x + y % 5, y, 1);
  platform::imaging::Page page;
  page.image = image;
  page.type = platform::imaging::PageType::BlackAndWhite;
  page.compression = platform::imaging::Compression::CcittGroup4;
  page.xDpi = page.yDpi = 300;
  const QString first = folder + "/" + PageName(0);
  platform::imaging::SavePage(first, page, platform::imaging::FileType::Tiff, page.type, page.compression);
  for (int k = 1; k < pages; ++k) QFile::copy(first, folder + "/" + PageName(k));
}

// The child: releases the first `pages` pages of source; prints ms= and peak_kb=.
int ReleaseChild(const QString& mode, const QString& source, const QString& work, int pages) {
  quillmark::QuillmarkState qm;
  quillmark::StartJobModel(qm);
  quillmark::InstallRelease(qm);
  for (const char* sub : {"temp", "out", "log"}) QDir().mkpath(work + "/" + sub);
  qm.job.TempFolder = work + "/temp";
  qm.job.OutputFolder = work + "/out";
  qm.job.LogFolder = work + "/log";
  qm.program.AbortedBatchFolder = QStringLiteral("DELETE");
  qm.FieldDefs.assign(5, quillmark::DefaultFieldRow());
  qm.FieldDefs[0][quillmark::Field::FieldType] = QStringLiteral("Text");
  qm.FieldDefs[0][quillmark::Field::FieldInFilename] = QStringLiteral("1");
  if (mode == QStringLiteral("pdf")) {
    qm.overrides.OutputFileType = QStringLiteral("TIF");
    qm.overrides.OutputIsPdf = true;
  }
  qm.batch.BatchFolder = qm.job.TempFolder;
  qm.batch.BatchStartTime = QDateTime::currentDateTime();
  qm.batch.BatchFiles.emplace();
  qm.batch.IndexValues.emplace();
  for (int k = 0; k < pages; ++k) {
    QFile::copy(source + "/" + PageName(k), qm.job.TempFolder + "/" + PageName(k));
    quillmark::BatchFileEntry entry;
    entry[quillmark::BatchFile::Name] = PageName(k);
    entry[quillmark::BatchFile::Mark] = k % kDocumentPages == 0 ? QStringLiteral("1") : QStringLiteral("0");
    qm.batch.BatchFiles->push_back(entry);
    qm.batch.IndexValues->push_back(QStringList{QStringLiteral("Doc%1").arg(k / kDocumentPages)});
  }
  qm.batch.LastFileIndex = pages - 1;
  QElapsedTimer timer;
  timer.start();
  quillmark::Finalize(qm);
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  std::printf("ms=%.1f\npeak_kb=%ld\n", ms, bench::PeakResidentKb());
  return 0;
}

struct ChildFigures {
  double ms = -1;
  double peakMb = -1;
};

ChildFigures RunChild(const QString& mode, const QString& source, int pages) {
  QTemporaryDir work;
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {"--child", mode, source, work.path(), QString::number(pages)});
  child.waitForFinished(-1);
  ChildFigures figures;
  for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
    if (line.startsWith("ms=")) figures.ms = line.mid(3).toDouble();
    if (line.startsWith("peak_kb=")) figures.peakMb = line.mid(8).toDouble() / 1024;
  }
  return figures;
}

// The same documents by the tool: each document's nine pages into one file.
double ByTool(const QString& source, int pages, bool pdf) {
  QTemporaryDir out;
  double total = 0;
  for (int first = 0; first < pages; first += kDocumentPages) {
    QStringList args;
    for (int k = first + 1; k < std::min(first + kDocumentPages, pages); ++k) args << source + "/" + PageName(k);
    if (args.isEmpty()) continue;
    const QString target = out.path() + QStringLiteral("/Doc%1.").arg(first / kDocumentPages);
    const double ms = pdf ? bench::TimedRunMs("img2pdf", args + QStringList{"-o", target + "pdf"})
                          : bench::TimedRunMs("tiffcp", args + QStringList{target + "tif"});
    if (ms < 0) return -1;
    total += ms;
  }
  return total;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.value(1) == "--make-pages") {
    MakePages(args.value(2), args.value(3).toInt());
    return 0;
  }
  if (args.value(1) == "--child")
    return ReleaseChild(args.value(2), args.value(3), args.value(4), args.value(5).toInt());
  const int pages = args.value(1) == "--pages" ? args.value(2).toInt() : 1000;
  QTemporaryDir source;
  MakePages(source.path(), pages);
  const ChildFigures tiff = RunChild("tiff", source.path(), pages);
  const ChildFigures pdf = RunChild("pdf", source.path(), pages);
  const ChildFigures tiffHalf = RunChild("tiff", source.path(), pages / 2);
  const ChildFigures pdfHalf = RunChild("pdf", source.path(), pages / 2);
  const double tiffcp = ByTool(source.path(), pages, false);
  const double img2pdf = ByTool(source.path(), pages, true);
  std::printf("pages=%d\nours_tiff_ms=%.1f\ntiffcp_ms=%.1f\nratio_tiffcp=%.2f\n", pages, tiff.ms, tiffcp,
              tiff.ms / tiffcp);
  std::printf("ours_pdf_ms=%.1f\nimg2pdf_ms=%.1f\nratio_img2pdf=%.2f\n", pdf.ms, img2pdf, pdf.ms / img2pdf);
  std::printf("peak_mb=%.1f\npeak_mb_half=%.1f\n", std::max(tiff.peakMb, pdf.peakMb),
              std::max(tiffHalf.peakMb, pdfHalf.peakMb));
  return 0;
}
