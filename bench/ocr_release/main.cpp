// Searchable PDFs from scanned text pages against ocrmypdf. The sample
// generator's documents (a cover sheet with the account and type barcodes,
// then typed pages) at 300 dpi go through the sample job in a child process
// of its own, as "quillmark Sample.qmc /q" runs it: intake, barcode split,
// full-page OCR and the reference zone, release as searchable PDFs. The
// pages those PDFs hold (the job drops the cover sheets) are combined into
// one PDF by img2pdf, which passes G4 through, and made searchable by
// "ocrmypdf --jobs N --output-type pdf --optimize 0", N the recognitions
// the release runs at once. Both outputs are read back by pdftotext for the
// distinct words each holds. Prints one name=value line per figure.
//
//   ocr_release [--pages N] [--jobs N] [--ours-only]
//
// "--ours-only" leaves ocrmypdf out, for profiling the release alone.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>

#include "bench/bench_tools.h"
#include "common/prompter.h"
#include "common/text_file.h"
#include "platform/ocr/ocr_engine.h"
#include "quillmark/engine/autofill/run_autofill.h"
#include "quillmark/engine/startup/run_program.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/release/finalize.h"
#include "samples/generator/sample_pages.h"
#include "samples/generator/sample_run.h"

namespace {

const int kDpi = 300;
const int kPagesPerDocument = 9;  // after each cover sheet

// The sample job with its reference zone moved to where a 300 dpi page has it.
QByteArray JobFile(const QString& runFolder) {
  QString job = QString::fromUtf8(samples::SampleJobFile(runFolder));
  const auto scaled = [](int pixels) { return QString::number(pixels * kDpi / samples::kPageDpi); };
  const QString zone = QStringLiteral("\r\n%1\r\n%2\r\n%3\r\n%4\r\n");
  const QString from = zone.arg(samples::kReferenceZoneX)
                           .arg(samples::kReferenceZoneY)
                           .arg(samples::kReferenceZoneWidth)
                           .arg(samples::kReferenceZoneHeight);
  if (job.count(from) != 1) {
    std::fprintf(stderr, "ocr_release: the sample job's reference zone is not where this benchmark expects it\n");
    std::exit(2);
  }
  job.replace(from, zone.arg(scaled(samples::kReferenceZoneX), scaled(samples::kReferenceZoneY),
                             scaled(samples::kReferenceZoneWidth), scaled(samples::kReferenceZoneHeight)));
  return job.toUtf8();
}

// The run folder as the sample generator makes it, with the benchmark's pages.
QString MakeRun(const QString& folder, int pages) {
  const samples::SampleRun run = samples::SampleRunLayout(folder);
  for (const QString& path : {run.outputFolder, run.logFolder}) QDir().mkpath(path);
  samples::MakeBatchInput(run.inputFolder, pages / (kPagesPerDocument + 1), kPagesPerDocument, kDpi);
  QFile::copy(QStringLiteral(QM_BLANK_DB), run.database);
  QFile::setPermissions(run.database, QFile::ReadOwner | QFile::WriteOwner);
  common::WriteFileBytesAtomic(run.jobFile, JobFile(run.folder));
  return run.jobFile;
}

// The child: runs the job as the program does without a display; prints
// ms=, peak_kb= and status=.
int ReleaseChild(const QString& jobFile, int jobs) {
  quillmark::QuillmarkState qm;
  common::UnattendedPrompter prompter;
  qm.services.Use(prompter);
  qm.services.Use(std::make_shared<platform::ocr::OcrEngine>(jobs));
  QTemporaryDir programFolder;
  qm.ProgramFolder = programFolder.path();
  quillmark::InstallRelease(qm);
  qm.seams.RunAutoFill = quillmark::RunAutoFill;
  // A busy machine must not make the watchdog give a page up.
  qm.form.OcrWatchdogInterval = 24 * 3600 * 1000;
  QElapsedTimer timer;
  timer.start();
  const int status = quillmark::RunProgram(qm, {QString(), jobFile, QStringLiteral("/q")});
  const double ms = double(timer.nsecsElapsed()) / 1e6;
  std::printf("ms=%.1f\ncpu_ms=%.1f\npeak_kb=%ld\nstatus=%d\n", ms, bench::CpuMs(), bench::PeakResidentKb(), status);
  return 0;
}

QString ChildFigure(const QString& output, const QString& name) {
  for (const QString& line : output.split('\n'))
    if (line.startsWith(name + '=')) return line.mid(name.size() + 1);
  return {};
}

QString Run(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  process.waitForFinished(-1);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// Distinct words of the PDFs' text as pdftotext reads it, in lower case,
// without the punctuation around them.
QSet<QString> Words(const QStringList& pdfs) {
  static const QRegularExpression edges(QStringLiteral("^[^\\w]+|[^\\w]+$"));
  QSet<QString> words;
  for (const QString& pdf : pdfs)
    for (QString word : Run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).toLower().split(
             QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
      word.remove(edges);
      if (!word.isEmpty()) words.insert(word);
    }
  return words;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.value(1) == QStringLiteral("--child")) return ReleaseChild(args.value(2), args.value(3).toInt());
  int pages = 200;
  int jobs = QThread::idealThreadCount();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QStringLiteral("--pages")) pages = args[i + 1].toInt();
    if (args[i] == QStringLiteral("--jobs")) jobs = args[i + 1].toInt();
  }
  pages = std::max(pages / (kPagesPerDocument + 1), 1) * (kPagesPerDocument + 1);

  QTemporaryDir work;
  const QString jobFile = MakeRun(work.filePath(QStringLiteral("run")), pages);
  const samples::SampleRun run = samples::SampleRunLayout(work.filePath(QStringLiteral("run")));
  // The typed pages, before the release takes them from the input folder.
  QStringList typed;
  const QStringList input = QDir(run.inputFolder).entryList(QDir::Files, QDir::Name);
  for (int k = 0; k < input.size(); ++k)
    if (k % (kPagesPerDocument + 1) != 0) typed << run.inputFolder + '/' + input[k];
  const QString peerFolder = work.filePath(QStringLiteral("peer"));
  QDir().mkpath(peerFolder);
  for (const QString& page : typed) QFile::copy(page, peerFolder + '/' + QFileInfo(page).fileName());
  QStringList peerPages;
  for (const QString& page : typed) peerPages << peerFolder + '/' + QFileInfo(page).fileName();
  const QString combined = work.filePath(QStringLiteral("pages.pdf"));
  if (bench::TimedRunMs(QStringLiteral("img2pdf"), peerPages + QStringList{QStringLiteral("-o"), combined}) < 0)
    return 1;

  const QString child = Run(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--child"), jobFile, QString::number(jobs)});
  const double oursMs = ChildFigure(child, QStringLiteral("ms")).toDouble();
  const double oursCpuMs = ChildFigure(child, QStringLiteral("cpu_ms")).toDouble();
  const double peakMb = ChildFigure(child, QStringLiteral("peak_kb")).toDouble() / 1024;
  QStringList ourPdfs;
  for (const QString& name : QDir(run.outputFolder).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
    ourPdfs << run.outputFolder + '/' + name;

  const QString peerPdf = work.filePath(QStringLiteral("peer.pdf"));
  if (args.contains(QStringLiteral("--ours-only"))) {
    std::printf("ours_ms=%.1f\nours_cpu_ms=%.1f\nwords_ours=%lld\npeak_mb=%.1f\n", oursMs, oursCpuMs,
                static_cast<long long>(Words(ourPdfs).size()), peakMb);
    return 0;
  }
  const double cpuBefore = bench::CpuMs(RUSAGE_CHILDREN);
  const double peerMs = bench::TimedRunMs(
      QStringLiteral("ocrmypdf"), {QStringLiteral("--jobs"), QString::number(jobs), QStringLiteral("--output-type"),
                                   QStringLiteral("pdf"), QStringLiteral("--optimize"), QStringLiteral("0"),
                                   QStringLiteral("--quiet"), combined, peerPdf});
  const double peerCpuMs = bench::CpuMs(RUSAGE_CHILDREN) - cpuBefore;
  const QSet<QString> ours = Words(ourPdfs);
  const QSet<QString> peer = Words({peerPdf});

  std::printf("pages=%d\nsearchable_pages=%lld\njobs=%d\nstatus=%s\ndocuments=%lld\n", pages,
              static_cast<long long>(typed.size()), jobs, qPrintable(ChildFigure(child, QStringLiteral("status"))),
              static_cast<long long>(ourPdfs.size()));
  // Processor time too: on a busy machine the wall clocks say little.
  std::printf("ours_ms=%.1f\nocrmypdf_ms=%.1f\nours_cpu_ms=%.1f\nocrmypdf_cpu_ms=%.1f\ncpu_ratio_ocrmypdf=%.3f\n",
              oursMs, peerMs, oursCpuMs, peerCpuMs, oursCpuMs / peerCpuMs);
  std::printf("words_both=%lld\n", static_cast<long long>(QSet<QString>(ours).intersect(peer).size()));
  std::printf("ratio_ocrmypdf=%.3f\nwords_ours=%lld\nwords_peer=%lld\npeak_mb=%.1f\n", oursMs / peerMs,
              static_cast<long long>(ours.size()), static_cast<long long>(peer.size()), peakMb);
  return peerMs > 0 && oursMs > 0 ? 0 : 1;
}
