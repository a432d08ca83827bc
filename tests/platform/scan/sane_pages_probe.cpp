// Scans the number of pages its argument gives from SANE's test scanner, one
// scan after another, and ends: 0 when every page was read, 1 on a failure.
// A scan that never returns keeps it running, which is what its test looks for.
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "common/qm_error.h"
#include "platform/scan/scanner.h"

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1;
  platform::scan::Scanner scanner;
  scanner.SelectDevice(QStringLiteral("test:0"));
  try {
    scanner.Open();
  } catch (const common::QmError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  // The page is read whole and not kept: reading is what is looked at.
  const auto noFile = [](int) { return QString(); };
  for (int page = 0; page < pages; ++page) {
    const platform::scan::ScanRun run = scanner.ScanPages(noFile, {});
    if (run.failure) {
      std::fprintf(stderr, "page %d: %s\n", page + 1, run.failure->what());
      return 1;
    }
  }
  return 0;
}
