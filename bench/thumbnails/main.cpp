// The viewer's thumbnails and page reorder against other tools on the same
// files: A4 pages at 300 dpi, black and white, G4, one file each. Our
// thumbnails are made as the grid asks for them (153 x 198, every file,
// Speed and then Quality); vipsthumbnail makes the same in one run, and
// ImageMagick's montage the first 100. A file of all pages is then written
// in reverse order by us and copied by tiffcp. Prints one name=value line
// per figure; ratios above 1 mean we are slower.
//
//   thumbnails [--pages N] [--seed S]

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <numeric>

#include "bench/bench_pages.h"
#include "platform/imaging/page_file.h"
#include "platform/imaging/thumbnail.h"

namespace {

namespace imaging = platform::imaging;

const int kPageWidth = 2480;
const int kPageHeight = 3508;
const QSize kThumb(153, 198);

void Print(const char* name, double value) {
  std::printf("%s=%.3f\n", name, value);
  std::fflush(stdout);
}

double PeakMegabytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// A page of text-like lines of black blocks, different on every page.
imaging::Page MakePage(QRandomGenerator& random) {
  QImage image(kPageWidth, kPageHeight, QImage::Format_Mono);
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  image.fill(0);
  for (int y = 200; y < kPageHeight - 200; y += 60) {
    int x = 200;
    while (x < kPageWidth - 300) {
      const int w = 20 + int(random.bounded(120));
      for (int yy = y; yy < y + 30; ++yy) {
        uchar* line = image.scanLine(yy);
        for (int xx = x; xx < x + w; ++xx) line[xx >> 3] |= uchar(0x80 >> (xx & 7));
      }
      x += w + 25;
    }
  }
  imaging::Page page;
  page.image = image;
  page.type = imaging::PageType::BlackAndWhite;
  page.compression = imaging::Compression::CcittGroup4;
  page.xDpi = page.yDpi = 300;
  return page;
}

double Seconds(const std::function<void()>& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return timer.nsecsElapsed() / 1e9;
}

double RunTool(const QString& program, const QStringList& args) {
  return Seconds([&] {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
      std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bench::PageRun run = bench::ReadPageRun(app.arguments(), 1000);
  const int pages = run.pages;
  QTemporaryDir dir;
  const QStringList files = bench::WriteG4Pages(dir.path(), run, MakePage);
  Print("pages", pages);

  const double speed = Seconds([&] {
    for (const QString& file : files) imaging::PageThumbnail(file, 1, kThumb, imaging::ThumbnailScale::Speed);
  });
  const double quality = Seconds([&] {
    for (const QString& file : files) imaging::PageThumbnail(file, 1, kThumb, imaging::ThumbnailScale::Quality);
  });
  Print("speed_ms_per_page", speed * 1000 / pages);
  Print("quality_ms_per_page", quality * 1000 / pages);

  QDir(dir.path()).mkdir("vips");
  const double vips =
      RunTool("vipsthumbnail", QStringList{"--size", "153x198", "-o", dir.filePath("vips/%s.png")} + files);
  Print("vips_ms_per_page", vips * 1000 / pages);
  Print("ratio_vips", speed / vips);

  const QStringList first = files.mid(0, std::min<qsizetype>(100, files.size()));
  // Five files a run: ImageMagick keeps every page whole in its pixel cache,
  // and its resource policy (1 GiB of disk) refuses more A4 pages than that.
  double montage = 0;
  for (qsizetype i = 0; i < first.size(); i += 5) {
    montage += RunTool("montage", QStringList{"-geometry", "153x198+2+2"} + first.mid(i, 5) +
                                      QStringList{dir.filePath("montage.png")});
  }
  Print("montage_ms_per_page", montage * 1000 / first.size());
  Print("ratio_montage", (speed / pages) / (montage / first.size()));

  const QString all = dir.filePath("all.tif");
  RunTool("tiffcp", files + QStringList{all});
  std::vector<int> order(static_cast<size_t>(pages));
  std::iota(order.rbegin(), order.rend(), 1);
  const double reorder = Seconds([&] { imaging::ReorderPages(all, order); });
  const double tiffcp = RunTool("tiffcp", {all, dir.filePath("copy.tif")});
  Print("reorder_s", reorder);
  Print("tiffcp_s", tiffcp);
  Print("ratio_tiffcp", reorder / tiffcp);
  Print("peak_mb", PeakMegabytes());
  return 0;
}
