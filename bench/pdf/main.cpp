// Our PDF output against img2pdf and tiff2pdf on the same document: a few
// hundred letter pages at 300 dpi, black and white, CCITT G4, in one
// multi-page TIFF. Ours is timed as release calls it (TIFF and side file in,
// PDF out), once without and once with a text layer; img2pdf and tiff2pdf
// convert the same TIFF. All three pass the G4 data through. Prints one
// name=value line per figure.
//
//   pdf_output [--pages N] [--seed S] [--keep FOLDER]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/bench_tools.h"
#include "common/text_file.h"
#include "platform/imaging/encoded_page.h"
#include "quillmark/engine/pdf/pdf_conversion.h"

namespace {

const int kPageWidth = 2550;  // letter at 300 dpi
const int kPageHeight = 3300;

void Fill(QImage& page, int left, int top, int width, int height) {
  for (int y = top; y < top + height && y < kPageHeight; ++y) {
    uchar* line = page.scanLine(y);
    for (int x = left; x < left + width && x < kPageWidth; ++x) line[x / 8] |= uchar(0x80 >> (x % 8));
  }
}

// Lines of "words": blocks of letter-sized strokes, as a typed page scans.
platform::imaging::Page TypedPage(QRandomGenerator& random) {
  QImage image(kPageWidth, kPageHeight, QImage::Format_Mono);
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  image.fill(0);
  for (int top = 300; top < kPageHeight - 300; top += 60) {
    for (int x = 250; x < kPageWidth - 400;) {
      const int letters = 2 + int(random.bounded(9));
      for (int l = 0; l < letters; ++l, x += 26) {
        Fill(image, x, top + int(random.bounded(8)), 4 + int(random.bounded(6)), 24 + int(random.bounded(10)));
        Fill(image, x + 10, top + 12, 12, 4);
      }
      x += 26;
    }
  }
  platform::imaging::Page page;
  page.image = image;
  page.type = platform::imaging::PageType::BlackAndWhite;
  page.compression = platform::imaging::Compression::CcittGroup4;
  page.xDpi = page.yDpi = 300;
  return page;
}

QString SideText(QRandomGenerator& random, int pages) {
  QString text;
  for (int p = 0; p < pages; ++p) {
    for (int w = 0; w < 350; ++w) text += QStringLiteral("word%1 ").arg(random.bounded(100000));
    text += QStringLiteral("\r\n|--PAGE BREAK--|\r\n");
  }
  return text;
}

double Ours(quillmark::QuillmarkState& qm, const QString& tiff, const QString& pdf) {
  QFile::remove(pdf);
  QElapsedTimer timer;
  timer.start();
  if (quillmark::ConvertImageToPdf(qm, tiff, pdf, QStringLiteral("ACME,4711")) != 1) {
    std::fprintf(stderr, "our conversion failed\n");
    return -1;
  }
  return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int pages = 300;
  quint32 seed = 13;
  QString keep;
  const QStringList args = app.arguments();
  for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--pages") pages = args[i + 1].toInt();
    if (args[i] == "--seed") seed = args[i + 1].toUInt();
    if (args[i] == "--keep") keep = args[i + 1];
  }
  QTemporaryDir temp;
  const QString folder = keep.isEmpty() ? temp.path() : keep;
  QDir().mkpath(folder);
  QRandomGenerator random(seed);

  std::vector<platform::imaging::TiffPage> document;
  for (int p = 0; p < pages; ++p) document.push_back(TypedPage(random));
  const QString plain = folder + "/plain.tif", texted = folder + "/texted.tif";
  platform::imaging::WriteTiffPages(plain, document);
  QFile::copy(plain, texted);
  common::WriteTextFile(folder + "/texted.txt", SideText(random, pages));

  quillmark::QuillmarkState qm;
  const double ours = Ours(qm, plain, folder + "/plain.pdf");
  const double oursText = Ours(qm, texted, folder + "/texted.pdf");
  const double img2pdf = bench::TimedRunMs("img2pdf", {plain, "-o", folder + "/img2pdf.pdf"});
  const double tiff2pdf = bench::TimedRunMs("tiff2pdf", {"-o", folder + "/tiff2pdf.pdf", plain});
  const auto size = [&](const char* name) { return QFileInfo(folder + "/" + name).size(); };

  std::printf("pages=%d\n", pages);
  std::printf("ours_ms=%.1f\nours_text_ms=%.1f\nimg2pdf_ms=%.1f\ntiff2pdf_ms=%.1f\n", ours, oursText, img2pdf,
              tiff2pdf);
  std::printf("ratio_img2pdf=%.3f\nratio_tiff2pdf=%.3f\n", ours / img2pdf, ours / tiff2pdf);
  std::printf("ratio_text_img2pdf=%.3f\n", oursText / img2pdf);
  std::printf("ours_bytes=%lld\nours_text_bytes=%lld\nimg2pdf_bytes=%lld\ntiff2pdf_bytes=%lld\n", size("plain.pdf"),
              size("texted.pdf"), size("img2pdf.pdf"), size("tiff2pdf.pdf"));
  std::printf("size_ratio_img2pdf=%.4f\n", double(size("plain.pdf")) / double(size("img2pdf.pdf")));
  return ours > 0 && img2pdf > 0 && tiff2pdf > 0 ? 0 : 1;
}
