/*
 * Reads pages of PCX files and of DCX files, which hold several, through ImageMagick. Open loads
 * the whole file, tells the format from its first bytes and decodes it from memory; PcxPageCount
 * and ReadPcxPage each do this anew, with nothing kept between calls. ReadPcxPage exports the
 * chosen page as RGB and works out its page type from the pixels. Decoding failures are thrown as
 * QmError with ImageMagick's reason.
 */
#include "platform/imaging/detail/pcx_file.h"

#include <wand/MagickWand.h>

#include <QFile>
#include <cmath>
#include <memory>
#include <mutex>

#include "common/qm_error.h"
#include "common/text_file.h"

namespace platform::imaging::detail {

namespace {

const quint32 kDcxMagic = 987654321;

enum class Kind { None, Pcx, Dcx };

// Needs four bytes; a shorter head gives None. The DCX number is stored low byte first, so such a
// file begins B1 68 DE 3A.
Kind KindOf(const QByteArray& head) {
  if (head.size() >= 4) {
    const quint32 magic = quint32(uchar(head[0])) | quint32(uchar(head[1])) << 8 | quint32(uchar(head[2])) << 16 |
                          quint32(uchar(head[3])) << 24;
    if (magic == kDcxMagic) return Kind::Dcx;
  }
  // Manufacturer 10, a known version, run-length encoding 1.
  if (head.size() >= 4 && uchar(head[0]) == 10 && uchar(head[1]) <= 5 && uchar(head[2]) == 1) return Kind::Pcx;
  return Kind::None;
}

// Frees the wand on every way out, including the exceptions thrown by Fail.
struct WandDeleter {
  void operator()(MagickWand* wand) const { DestroyMagickWand(wand); }
};
using Wand = std::unique_ptr<MagickWand, WandDeleter>;

[[noreturn]] void Fail(MagickWand* wand, const QString& path) {
  ExceptionType severity;
  char* text = MagickGetException(wand, &severity);
  const QString reason = text ? QString::fromLocal8Bit(text) : QString();
  // The message belongs to ImageMagick's allocator and is released only after it was copied into
  // reason.
  if (text) MagickRelinquishMemory(text);
  throw common::QmError(common::kInvalidFileFormat, QStringLiteral("Invalid file format: %1 (%2)").arg(path, reason),
                        path, reason);
}

Wand Open(const QString& path) {
  static std::once_flag started;
  // The library must be set up before the first wand is made, and only once even when several
  // threads read files.
  std::call_once(started, [] { MagickWandGenesis(); });
  // Read the one way in: a link or pipe at the name is refused, not followed
  // or waited on.
  QFile file;
  if (!common::OpenSharedFileForReading(file, path)) {
    throw common::QmError(common::kFileNotFound, common::DescriptionOf(common::kFileNotFound) + ": " + path, path);
  }
  const QByteArray bytes = file.readAll();
  const Kind kind = KindOf(bytes.left(4));
  if (kind == Kind::None)
    throw common::QmError(common::kInvalidFileFormat, QStringLiteral("Not a PCX or DCX file: %1").arg(path), path);
  Wand wand(NewMagickWand());
  // Reading from memory with the format set: the file name never reaches
  // ImageMagick, so nothing in it is taken for options or other readers.
  if (MagickSetFormat(wand.get(), kind == Kind::Dcx ? "DCX" : "PCX") == MagickFalse ||
      MagickReadImageBlob(wand.get(), bytes.constData(), size_t(bytes.size())) == MagickFalse) {
    Fail(wand.get(), path);
  }
  return wand;
}

}  // namespace

// Looks at the first four bytes only, so a true answer does not promise that the file decodes.
bool IsPcxOrDcx(const QString& path) {
  QFile file;
  return common::OpenSharedFileForReading(file, path) && KindOf(file.read(4)) != Kind::None;
}

int PcxPageCount(const QString& path) {
  return int(MagickGetNumberImages(Open(path).get()));
}

Page ReadPcxPage(const QString& path, int page) {
  Wand wand = Open(path);
  const int pages = int(MagickGetNumberImages(wand.get()));
  // Pages count from 1 and the wand's images from 0, so page 1 is index 0. Once the index is set,
  // the size, pixel, colour and resolution calls below refer to that page.
  if (page < 1 || page > pages || MagickSetIteratorIndex(wand.get(), page - 1) == MagickFalse) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("Page %1 does not exist in %2").arg(page).arg(path));
  }
  const size_t w = MagickGetImageWidth(wand.get()), h = MagickGetImageHeight(wand.get());
  QImage rgb(int(w), int(h), QImage::Format_RGB888);
  for (size_t y = 0; y < h; ++y) {
    // Exported row by row because QImage pads its lines to a multiple of four bytes: 5 pixels take
    // 15 bytes in a line of 16.
    if (MagickExportImagePixels(wand.get(), 0, ssize_t(y), w, 1, "RGB", CharPixel, rgb.scanLine(int(y))) ==
        MagickFalse) {
      Fail(wand.get(), path);
    }
  }
  Page result;
  // The reader gives no dependable page type, so the pixels tell.
  bool grey = true, bilevel = true;
  // The first coloured pixel settles both flags and ends the scan. A grey value such as 128 rules
  // out only black and white.
  for (size_t y = 0; y < h && grey; ++y) {
    const uchar* px = rgb.constScanLine(int(y));
    for (size_t x = 0; x < w; ++x, px += 3) {
      if (px[0] != px[1] || px[1] != px[2]) {
        grey = bilevel = false;
        break;
      }
      if (px[0] != 0 && px[0] != 255) bilevel = false;
    }
  }
  // Asked before grey, since a black and white page passes the grey test too.
  if (bilevel) {
    result.type = PageType::BlackAndWhite;
  } else if (grey) {
    result.type = PageType::Gray8;
  } else {
    result.type = MagickGetImageColors(wand.get()) <= 256 ? PageType::Palette8 : PageType::Rgb24;
  }
  result.image = ImageForType(rgb, result.type);
  result.compression = result.type == PageType::BlackAndWhite ? Compression::CcittGroup4 : Compression::Lzw;
  double x = 0, y = 0;
  MagickGetImageResolution(wand.get(), &x, &y);
  // Converts dots per centimetre to dots per inch: 118.11 x 2.54 rounds to 300.
  const double perInch = MagickGetImageUnits(wand.get()) == PixelsPerCentimeterResolution ? 2.54 : 1.0;
  result.xDpi = int(std::lround(x * perInch));
  result.yDpi = int(std::lround(y * perInch));
  // QImage wants dots per metre, so 300 dpi becomes 11811. With a resolution of 0 the image keeps
  // the value it has.
  if (result.xDpi > 0) result.image.setDotsPerMeterX(int(std::lround(result.xDpi / 0.0254)));
  if (result.yDpi > 0) result.image.setDotsPerMeterY(int(std::lround(result.yDpi / 0.0254)));
  return result;
}

}  // namespace platform::imaging::detail
