// The in-place TIFF writes as a program of their own, for the fault table
// (tiff_faults_test.cpp), with the fault shim armed around the write:
//   tiff_fault_child append TARGET SOURCE   adds every page of SOURCE to TARGET
//   tiff_fault_child held TARGET SOURCE     the same one page at a time, the
//                                           links held and made at the end
//   tiff_fault_child text FILE TEXT         sets FILE's document text
// Exits 0 when the write returned, 1 when it threw (its text on stderr).
#include <QString>
#include <cstdio>

#include "platform/imaging/page_file.h"
#include "tests/support/fault_arm.h"

int main(int argc, char** argv) {
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (argc == 4) {
    const QString a = QString::fromLocal8Bit(argv[2]);
    const QString b = QString::fromLocal8Bit(argv[3]);
    if (mode == QStringLiteral("append")) {
      const int pages = platform::imaging::PageCount(b);
      return testing_support::RunArmed([&] { platform::imaging::AppendPages(a, b, 1, pages); });
    }
    if (mode == QStringLiteral("held")) {
      const int pages = platform::imaging::PageCount(b);
      return testing_support::RunArmed([&] {
        platform::imaging::HeldLinks held;
        for (int page = 1; page <= pages; ++page) platform::imaging::AppendPagesHeld(a, b, page, 1, held);
        platform::imaging::MakeHeldLinks(a, held);
      });
    }
    if (mode == QStringLiteral("text"))
      return testing_support::RunArmed([&] { platform::imaging::SetTiffDocumentText(a, b); });
  }
  std::fprintf(stderr, "usage: tiff_fault_child append|held TARGET SOURCE | text FILE TEXT\n");
  return 64;
}
