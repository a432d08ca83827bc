#pragma once
// What the benchmarks over generated pages share: their "--pages N" and
// "--seed S" arguments, and the one-page G4 TIFF files they time.

#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/imaging/page.h"
#include "platform/imaging/page_file.h"

namespace bench {

struct PageRun {
  int pages = 0;
  quint32 seed = 1;
};

inline PageRun ReadPageRun(const QStringList& args, int pages) {
  PageRun run{pages, 1};
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--pages") run.pages = args[i + 1].toInt();
    if (args[i] == "--seed") run.seed = args[i + 1].toUInt();
  }
  return run;
}

// Writes run.pages black-and-white pages made by `make`, one G4 TIFF each,
// into the folder; their paths in order.
inline QStringList WriteG4Pages(const QString& folder, const PageRun& run,
                                const std::function<platform::imaging::Page(QRandomGenerator&)>& make) {
  namespace imaging = platform::imaging;
  QRandomGenerator random(run.seed);
  QStringList files;
  for (int p = 0; p < run.pages; ++p) {
    const QString path = folder + QStringLiteral("/page%1.tif").arg(p, 4, 10, QChar('0'));
    imaging::SavePage(path, make(random), imaging::FileType::Tiff, imaging::PageType::BlackAndWhite,
                      imaging::Compression::CcittGroup4);
    files << path;
  }
  return files;
}

}  // namespace bench
