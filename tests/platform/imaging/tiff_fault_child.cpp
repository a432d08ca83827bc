// The in-place TIFF writes as a program of their own, for the fault table
// (tiff_faults_test.cpp), with the fault shim armed around the write:
//   tiff_fault_child append TARGET SOURCE   adds every page of SOURCE to TARGET
//   tiff_fault_child held TARGET SOURCE     the same one page at a time, the
//                                           links held and made at the end
//   tiff_fault_child text FILE TEXT         sets FILE's document text
//   tiff_fault_child texts FILE TEXT        the same through the call for
//                                           many documents
// Exits 0 when the write returned, 1 when it threw or said the document
// failed (its text on stderr).
#include <QString>
#include <cstdio>
#include <vector>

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
    if (mode == QStringLiteral("texts")) {
      return testing_support::RunArmed([&] {
        const std::vector<platform::imaging::FileChange> made = platform::imaging::SetTiffDocumentTexts({a}, {b});
        if (made.at(0).error) throw *made.at(0).error;
      });
    }
  }
  std::fprintf(stderr, "usage: tiff_fault_child append|held TARGET SOURCE | text|texts FILE TEXT\n");
  return 64;
}
