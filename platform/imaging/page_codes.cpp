/*
 * Checks the integer codes that come in for page types, compressions and file types, and decides
 * which compression a page type can carry. Unknown codes end in one shared exception, so a cast to
 * an enum happens only after its check.
 */
#include "platform/imaging/page_codes.h"

#include "common/qm_error.h"

namespace platform::imaging {

bool CompressionFits(PageType type, Compression compression) {
  switch (compression) {
    case Compression::CcittGroup3OneD:
    case Compression::CcittGroup3:
    case Compression::CcittGroup4: return type == PageType::BlackAndWhite;
    case Compression::Jpeg: return type == PageType::Gray8 || type == PageType::Rgb24;
    default: return true;
  }
}

Compression CompressionFor(PageType type, Compression wanted) {
  // A fitting wish is kept: Rgb24 with Deflate stays Deflate, while Rgb24 with CcittGroup4 becomes
  // Lzw.
  if (CompressionFits(type, wanted)) return wanted;
  return type == PageType::BlackAndWhite ? Compression::CcittGroup4 : Compression::Lzw;
}

namespace {
[[noreturn]] void BadCode(const char* what, int code) {
  throw common::QmError(common::kInvalidArgument,
                        QStringLiteral("Invalid %1 code %2").arg(QLatin1String(what)).arg(code));
}
}  // namespace

PageType PageTypeFromCode(int code) {
  if (code < 1 || code > 6) BadCode("page type", code);
  return static_cast<PageType>(code);
}

Compression CompressionFromCode(int code) {
  // The codes have gaps (7 and 8), so each is listed instead of testing a range.
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
    case 10: return static_cast<Compression>(code);
    default: BadCode("compression", code);
  }
}

FileType FileTypeFromCode(int code) {
  if (code != 1 && code != 6) BadCode("file type", code);
  return static_cast<FileType>(code);
}

}  // namespace platform::imaging
