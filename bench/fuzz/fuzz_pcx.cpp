// PCX and DCX page files. The first byte picks the extension.

#include "bench/fuzz/fuzz_support.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QString path =
      fuzzing::WriteInput(data[0] & 1 ? QStringLiteral("page.dcx") : QStringLiteral("page.pcx"), data + 1, size - 1);
  try {
    const int pages = platform::imaging::PageCount(path);
    for (int p = 1; p <= pages && p <= 4; ++p) platform::imaging::ReadPage(path, p);
  } catch (const common::QmError&) {
  }
  return 0;
}
