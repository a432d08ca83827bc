// TIFF page files through every operation the batch runs on them: read,
// append to another file, delete a page, store and read the document text.

#include "bench/fuzz/fuzz_support.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"

namespace {

template <typename F>
void Try(F&& f) {
  try {
    f();
  } catch (const common::QmError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace im = platform::imaging;
  const QString path = fuzzing::WriteInput(QStringLiteral("page.tif"), data, size);
  int pages = 0;
  Try([&] { pages = im::PageCount(path); });
  for (int p = 1; p <= pages && p <= 4; ++p) Try([&] { im::ReadPage(path, p); });
  const QString target = fuzzing::ScratchFolder() + QStringLiteral("/target.tif");
  QFile::remove(target);
  Try([&] { im::AppendPages(target, path, 1, std::min(pages, 4)); });
  Try([&] { im::TiffDocumentText(path); });
  Try([&] { im::SetTiffDocumentText(path, QStringLiteral("text")); });
  if (pages > 1) Try([&] { im::DeletePages(fuzzing::WriteInput(QStringLiteral("page.tif"), data, size), 1, 1); });
  return 0;
}
