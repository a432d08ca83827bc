// Our barcode reader against zbarimg on the same pages: a few hundred A4
// pages at 300 dpi, black and white, G4 TIFF, each with one to three Code 128
// symbols at varied places. Our reader is timed as the engine calls it (file
// in, values out, job mask 0, one symbol per read with the repeated reads);
// zbarimg reads all pages in one run. Prints one name=value line per figure.
//
//   barcodes [--pages N] [--seed S] [--mask M]

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/bench_tools.h"
#include "platform/barcode/barcode_reader.h"
#include "platform/imaging/page_file.h"

namespace {

const int kPageWidth = 2480;  // A4 at 300 dpi
const int kPageHeight = 3508;
const int kModule = 3;  // 10 mil bars at 300 dpi
const int kBarHeight = 180;

void DrawCode128(QImage& page, const QString& value, int left, int top) {
  const ZXing::BitMatrix bars =
      ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).setMargin(0).encode(value.toStdString(), 0, 1);
  for (int m = 0; m < bars.width(); ++m) {
    if (!bars.get(m, 0)) continue;
    for (int y = top; y < top + kBarHeight; ++y) {
      for (int x = left + m * kModule; x < left + (m + 1) * kModule; ++x) page.setPixel(x, y, 1);
    }
  }
}

// Pages with 1-3 symbols in distinct places of a 2 x 6 grid, jittered.
QSet<QString> MakePages(const QString& folder, int pages, quint32 seed, QStringList& files) {
  QRandomGenerator random(seed);
  QSet<QString> expected;
  for (int p = 0; p < pages; ++p) {
    QImage page(kPageWidth, kPageHeight, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
    QList<int> places = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const int count = 1 + int(random.bounded(3));
    for (int s = 0; s < count; ++s) {
      const int slot = places.takeAt(int(random.bounded(places.size())));
      const QString value = QStringLiteral("P%1-S%2-%3").arg(p, 4, 10, QChar('0')).arg(s).arg(random.bounded(100000));
      const int left = (slot % 2) * 1240 + 80 + int(random.bounded(500));
      const int top = (slot / 2) * 580 + 60 + int(random.bounded(300));
      DrawCode128(page, value, left, top);
      expected.insert(value);
    }
    platform::imaging::Page content;
    content.image = page;
    content.type = platform::imaging::PageType::BlackAndWhite;
    content.compression = platform::imaging::Compression::CcittGroup4;
    content.xDpi = content.yDpi = 300;
    const QString path = QStringLiteral("%1/page%2.tif").arg(folder).arg(p, 4, 10, QChar('0'));
    platform::imaging::SavePage(path, content, platform::imaging::FileType::Tiff, content.type, content.compression);
    files << path;
  }
  return expected;
}

void Print(const char* name, const QString& value) {
  std::printf("%s=%s\n", name, value.toUtf8().constData());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int pages = 300;
  quint32 seed = 20240105;
  quint32 mask = 0;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--pages") pages = args[i + 1].toInt();
    if (args[i] == "--seed") seed = args[i + 1].toUInt();
    if (args[i] == "--mask") mask = args[i + 1].toUInt();
  }
  QTemporaryDir folder;
  QStringList files;
  const QSet<QString> expected = MakePages(folder.path(), pages, seed, files);

  QElapsedTimer timer;
  timer.start();
  const double cpuStart = bench::CpuMs();
  QSet<QString> ours;
  for (const QString& file : files) {
    for (const platform::barcode::Barcode& b : platform::barcode::ReadBarcodesFromFile(file, mask))
      ours.insert(b.value);
  }
  const double ourSeconds = timer.nsecsElapsed() / 1e9;
  const double ourCpuSeconds = (bench::CpuMs() - cpuStart) / 1e3;

  QProcess zbar;
  timer.restart();
  zbar.start("zbarimg", QStringList({"-q", "--raw"}) + files);
  const double peerCpuStart = bench::CpuMs(RUSAGE_CHILDREN);
  zbar.waitForFinished(-1);
  const double peerSeconds = timer.nsecsElapsed() / 1e9;
  const double peerCpuSeconds = (bench::CpuMs(RUSAGE_CHILDREN) - peerCpuStart) / 1e3;
  QSet<QString> peer;
  for (const QString& line : QString::fromUtf8(zbar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
    peer.insert(line.trimmed());
  }

  Print("pages", QString::number(pages));
  Print("symbols", QString::number(expected.size()));
  Print("mask", QString::number(mask));
  Print("seconds", QString::number(ourSeconds, 'f', 3));
  Print("peer_seconds", QString::number(peerSeconds, 'f', 3));
  // Processor time too: on a busy machine the wall clocks say little.
  Print("cpu_seconds", QString::number(ourCpuSeconds, 'f', 3));
  Print("peer_cpu_seconds", QString::number(peerCpuSeconds, 'f', 3));
  Print("cpu_ratio", QString::number(ourCpuSeconds / peerCpuSeconds, 'f', 3));
  Print("ratio", QString::number(ourSeconds / peerSeconds, 'f', 3));
  Print("found", QString::number((ours & expected).size()));
  Print("peer_found", QString::number((peer & expected).size()));
  Print("missed_of_peer", QString::number((peer - ours).size()));
  Print("wrong", QString::number((ours - expected).size()));
  Print("peer_wrong", QString::number((peer - expected).size()));
  return (peer - ours).isEmpty() && (ours - expected).isEmpty() ? 0 : 1;
}
