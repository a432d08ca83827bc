// The viewer surfaces on the screen's work, offscreen: A4 pages at 300 dpi,
// black and white, G4, shown one after another at Full Page in the page
// view; the same pages as a PDF (made by img2pdf) rendered page by page at
// the PDF view's resolution against pdftoppm rendering it at the same; and
// the peak memory of the page view at its highest zoom against Full Page.
// Prints one name=value line per figure; ratio_pdftoppm above 1 means we
// are slower. The PDF figures are the best of three rounds each.
//
//   viewer [--pages N] [--seed S]

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "bench/bench_pages.h"
#include "bench/bench_tools.h"
#include "platform/imaging/page_file.h"
#include "platform/imaging/widgets/page_view.h"
#include "platform/pdf/widgets/pdf_view.h"

namespace {

namespace imaging = platform::imaging;

const QSize kA4(2480, 3508);
const QSize kView(1000, 760);

void Print(const char* name, double value) {
  std::printf("%s=%.3f\n", name, value);
  std::fflush(stdout);
}

// Paragraphs of word-like dark boxes, painted and made black and white.
imaging::Page ScannedPage(QRandomGenerator& random) {
  QImage canvas(kA4, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 250; y < kA4.height() - 250; y += 55 + (y % 7 == 0 ? 60 : 0)) {
      for (int x = 240; x < kA4.width() - 240;) {
        const int word = 40 + int(random.bounded(160));
        painter.drawRect(x, y, std::min(word, kA4.width() - 240 - x), 28);
        x += word + 22;
      }
    }
  }
  imaging::Page page;
  page.type = imaging::PageType::BlackAndWhite;
  page.image = imaging::ImageForType(canvas, page.type);
  page.compression = imaging::Compression::CcittGroup4;
  page.xDpi = page.yDpi = 300;
  return page;
}

double Ms(const std::function<void()>& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return double(timer.nsecsElapsed()) / 1e6;
}

// The peak resident memory of what work does alone: the kernel's high-water
// mark is reset to the present first (clear_refs 5).
double PeakMbOf(const std::function<void()>& work) {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
  refs.close();
  work();
  return bench::PeakResidentKb() / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bench::PageRun run = bench::ReadPageRun(app.arguments(), 100);
  const int pages = run.pages;
  QTemporaryDir dir;
  const QStringList files = bench::WriteG4Pages(dir.path(), run, ScannedPage);
  Print("pages", pages);

  imaging::PageView view;
  view.resize(kView);
  view.show();
  QCoreApplication::processEvents();
  const double shown = Ms([&] {
    for (const QString& file : files) {
      view.SetImagePath(file);
      view.Display();
      view.FitTo(imaging::FitMode::FullPage);
      view.Grab();
    }
  });
  Print("ms_per_page", shown / pages);

  const double fullPageMb = PeakMbOf([&] {
    for (int i = 0; i < 5; ++i) view.Grab();
  });
  view.SetZoom(imaging::kMaxZoom);
  const double zoomedMb = PeakMbOf([&] {
    for (int i = 0; i <= 4; ++i) {
      view.SetScroll(view.horizontalScrollBar()->maximum() * i / 4, view.verticalScrollBar()->maximum() * i / 4);
      view.Grab();
    }
  });
  Print("peak_mb_full_page", fullPageMb);
  Print("peak_mb_max_zoom", zoomedMb);
  Print("peak_mb_zoom", zoomedMb / fullPageMb);
  view.hide();

  const QString pdf = dir.filePath("all.pdf");
  if (bench::TimedRunMs("img2pdf", QStringList(files) << "-o" << pdf) < 0) return 1;
  platform::pdf::PdfView pdfView;
  pdfView.resize(kView);
  pdfView.show();
  QCoreApplication::processEvents();
  pdfView.SetSrc(pdf);
  if (pdfView.pageCount() != pages) {
    std::fprintf(stderr, "the PDF view opened %d of %d pages\n", pdfView.pageCount(), pages);
    return 1;
  }
  const double dpi = pdfView.renderDpi(0);
  // Both sides take turns, three rounds, and each keeps its best: on a
  // virtual machine one round alone swings by a third either way.
  double ours = 0, theirs = 0;
  for (int round = 0; round < 3; ++round) {
    const double mine = Ms([&] {
      for (int p = 0; p < pages; ++p) {
        pdfView.ShowPage(p);
        pdfView.grab();
      }
    });
    const double peer =
        bench::TimedRunMs("pdftoppm", {"-r", QString::number(dpi, 'f', 4), pdf, dir.filePath("pdftoppm")});
    if (peer < 0) return 1;
    ours = round == 0 ? mine : std::min(ours, mine);
    theirs = round == 0 ? peer : std::min(theirs, peer);
  }
  Print("pdf_dpi", dpi);
  Print("pdf_ms_per_page", ours / pages);
  Print("pdftoppm_ms_per_page", theirs / pages);
  Print("ratio_pdftoppm", ours / theirs);
  return 0;
}
