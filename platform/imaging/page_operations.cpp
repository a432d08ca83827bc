#include "platform/imaging/page_operations.h"

#include <leptonica/allheaders.h>

#include <QTransform>

#include <cstring>
#include <memory>

#include "common/qm_error.h"
#include "platform/imaging/detail/pix.h"
#include "platform/imaging/jpeg_turn.h"
#include "platform/imaging/page_placement.h"

namespace platform::imaging {

using detail::FromPix;
using detail::PixPtr;
using detail::ToPix;

namespace {

[[noreturn]] void Failed(const char* what) {
  throw common::QmError(common::kInternalError, QStringLiteral("Image operation failed: %1").arg(what));
}

PIX* Checked(PIX* pix, const char* what) {
  if (!pix) Failed(what);
  return pix;
}

// Rows of 1 or 8 bits per pixel: Qt keeps bytes in order, leptonica keeps
// 32-bit words, so the bytes are copied and then swapped to word order.
PixPtr PackedToPix(const QImage& image, int depth) {
  PixPtr pix(Checked(pixCreate(image.width(), image.height(), depth), "create"));
  const int wpl = pixGetWpl(pix.get());
  const int bytes = (image.width() * depth + 7) / 8;
  l_uint32* data = pixGetData(pix.get());
  for (int y = 0; y < image.height(); ++y) std::memcpy(data + size_t(y) * wpl, image.constScanLine(y), size_t(bytes));
  pixEndianByteSwap(pix.get());
  return pix;
}

}  // namespace

namespace detail {

PixPtr ToPix(const QImage& source) {
  if (source.format() == QImage::Format_Mono) return PackedToPix(source, 1);  // index 1 is black, as leptonica
  if (source.format() == QImage::Format_Grayscale8) return PackedToPix(source, 8);
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  PixPtr pix(Checked(pixCreate(image.width(), image.height(), 32), "create"));
  const int wpl = pixGetWpl(pix.get());
  l_uint32* data = pixGetData(pix.get());
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    l_uint32* out = data + size_t(y) * wpl;
    for (int x = 0; x < image.width(); ++x) {
      out[x] = (l_uint32(qRed(in[x])) << 24) | (l_uint32(qGreen(in[x])) << 16) | (l_uint32(qBlue(in[x])) << 8);
    }
  }
  return pix;
}

QImage FromPix(PIX* source) {
  PixPtr owned;
  PIX* pix = source;
  if (pixGetColormap(pix)) {
    owned.reset(Checked(pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC), "colour table"));
    pix = owned.get();
  }
  const int w = pixGetWidth(pix), h = pixGetHeight(pix), depth = pixGetDepth(pix);
  const int wpl = pixGetWpl(pix);
  if (depth == 1 || depth == 8) {
    PixPtr swapped(Checked(pixCopy(nullptr, pix), "copy"));
    pixEndianByteSwap(swapped.get());
    QImage image(w, h, depth == 1 ? QImage::Format_Mono : QImage::Format_Grayscale8);
    if (depth == 1) image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    const int bytes = (w * depth + 7) / 8;
    const l_uint32* data = pixGetData(swapped.get());
    for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), data + size_t(y) * wpl, size_t(bytes));
    return image;
  }
  if (depth != 32) {
    PixPtr wide(Checked(pixConvertTo32(pix), "convert"));
    return FromPix(wide.get());
  }
  QImage image(w, h, QImage::Format_RGB32);
  const l_uint32* data = pixGetData(pix);
  for (int y = 0; y < h; ++y) {
    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    const l_uint32* in = data + size_t(y) * wpl;
    for (int x = 0; x < w; ++x) out[x] = qRgb(int(in[x] >> 24), int((in[x] >> 16) & 0xff), int((in[x] >> 8) & 0xff));
  }
  return image;
}

}  // namespace detail

namespace {

// Leptonica works on 1, 8 and 32 bits; colour-table pages go through true colour.
PixPtr PixOfPage(const Page& page) {
  return ToPix(page.image);
}

// Leptonica holds 8 bits a sample and no alpha: a page with more is left
// as it is rather than written back with less.
void RefuseWideSamples(const Page& page, const char* done) {
  if (!KeepsSamples(page)) return;
  throw common::QmError(common::kInvalidArgument,
                        QStringLiteral("This page (%1) cannot be %2 without losing samples; it is left as it is")
                            .arg(PageKind(page))
                            .arg(QLatin1String(done)));
}

Page WithImage(const Page& page, const QImage& image) {
  Page result = page;
  result.image = KeepsSamples(page) ? ImageForSamples(image, page.stored) : ImageForType(image, page.type);
  result.image.setDotsPerMeterX(page.image.dotsPerMeterX());
  result.image.setDotsPerMeterY(page.image.dotsPerMeterY());
  return result;
}

}  // namespace

QImage BlackAndWhiteImage(const QImage& image) {
  if (image.format() == QImage::Format_Mono) return ImageForType(image, PageType::BlackAndWhite);
  PixPtr pix = ToPix(image.format() == QImage::Format_Indexed8 ? image.convertToFormat(QImage::Format_RGB32) : image);
  PixPtr mono(Checked(pixConvertTo1(pix.get(), 128), "black and white"));
  QImage result = FromPix(mono.get());
  result.setDotsPerMeterX(image.dotsPerMeterX());
  result.setDotsPerMeterY(image.dotsPerMeterY());
  return result;
}

namespace {

// The lossless JPEG transform that moves stored data as `placement` moves them.
std::optional<JpegTurn> JpegTurnOf(const Placement& placement) {
  if (placement == kTurnRight) return JpegTurn::Right;
  if (placement == kTurnLeft) return JpegTurn::Left;
  if (placement == kHalfTurn) return JpegTurn::Half;
  if (placement == kMirrorAcross) return JpegTurn::MirrorAcross;
  if (placement == kMirrorDown) return JpegTurn::MirrorDown;
  if (placement == kTranspose) return JpegTurn::Transpose;
  if (placement == kTransverse) return JpegTurn::Transverse;
  return std::nullopt;
}

// The page turned so, every pixel moved and none changed: a colour table
// and its indexes, 16-bit samples and alpha stay as they were. An odd
// number of quarters swaps the resolutions. A JPEG page whose stored data
// are at hand and whose size is a whole number of its coding blocks is
// turned on those data too, so writing it loses nothing.
Page Turned(const Page& page, const Placement& turn) {
  Page result = WithImage(page, Placed(page.image, turn));
  if (SwapsSides(turn)) {
    std::swap(result.xDpi, result.yDpi);
    result.image.setDotsPerMeterX(page.image.dotsPerMeterY());
    result.image.setDotsPerMeterY(page.image.dotsPerMeterX());
  }
  StoredLayout& stored = result.stored;
  QByteArray stream;
  if (!stored.jpegStream.isEmpty() && stored.jpegImageKey == page.image.cacheKey()) {
    // The data lie as the page's orientation says: shown = orientation *
    // stored, so the stored data move by the turn seen from their side.
    const Placement orientation = PlacementOfOrientation(stored.orientation);
    const Placement onData = Followed(Followed(orientation, turn), Inverse(orientation));
    if (const auto jpeg = JpegTurnOf(onData)) stream = TurnJpegDataLosslessly(stored.jpegStream, *jpeg);
  }
  stored.jpegStream = stream;
  stored.jpegImageKey = stream.isEmpty() ? 0 : result.image.cacheKey();
  // A quarter turn of a subsampled page swaps its sampling across and down.
  if (!stream.isEmpty() && SwapsSides(turn)) std::swap(stored.ycbcrSubsampling[0], stored.ycbcrSubsampling[1]);
  return result;
}

}  // namespace

Page RotateQuarterTurn(const Page& page) {
  return Turned(page, kTurnRight);
}

Page RotateQuarterTurnLeft(const Page& page) {
  return Turned(page, kTurnLeft);
}

Page HalfTurn(const Page& page) {
  return Turned(page, kHalfTurn);
}

namespace {

// A colour-table page is inverted in its table: every index stays, and the
// table's own 16-bit entries are inverted with it, so inverting twice gives
// back the page exactly.
Page InvertedTable(const Page& page) {
  Page result = page;
  QList<QRgb> table = page.image.colorTable();
  for (QRgb& colour : table) {
    colour = qRgba(255 - qRed(colour), 255 - qGreen(colour), 255 - qBlue(colour), qAlpha(colour));
  }
  result.image.setColorTable(table);
  for (quint16& entry : result.stored.colorMap) entry = quint16(0xffff - entry);
  return result;
}

}  // namespace

Page Invert(const Page& page) {
  if (page.image.format() == QImage::Format_Indexed8) return InvertedTable(page);
  if (KeepsSamples(page)) {
    // The colours inverted, alpha kept.
    QImage inverted = page.image.copy();
    inverted.invertPixels(QImage::InvertRgb);
    return WithImage(page, inverted);
  }
  PixPtr pix = PixOfPage(page);
  PixPtr inverted(Checked(pixInvert(nullptr, pix.get()), "invert"));
  return WithImage(page, FromPix(inverted.get()));
}

std::optional<Page> TrimBorder(const Page& page) {
  PixPtr pix = PixOfPage(page);
  PixPtr mono;
  PIX* ink = pix.get();
  if (pixGetDepth(ink) != 1) {
    mono.reset(Checked(pixConvertTo1(ink, 128), "black and white"));
    ink = mono.get();
  }
  BOX* found = nullptr;
  if (pixClipBoxToForeground(ink, nullptr, nullptr, &found) != 0 || !found) return std::nullopt;
  l_int32 x = 0, y = 0, w = 0, h = 0;
  boxGetGeometry(found, &x, &y, &w, &h);
  boxDestroy(&found);
  const int marginX = page.xDpi > 0 ? page.xDpi / 10 : 10;
  const int marginY = page.yDpi > 0 ? page.yDpi / 10 : 10;
  const QRect content =
      QRect(x - marginX, y - marginY, w + 2 * marginX, h + 2 * marginY).intersected(page.image.rect());
  if (content == page.image.rect()) return std::nullopt;
  return Crop(page, content);
}

Page Deskew(const Page& page) {
  RefuseWideSamples(page, "straightened");
  PixPtr pix = PixOfPage(page);
  PixPtr straight(Checked(pixDeskew(pix.get(), 0), "deskew"));
  return WithImage(page, FromPix(straight.get()));
}

Page Despeckle(const Page& page, int strength) {
  if (strength < 1) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("Despeckle strength %1 is below 1").arg(strength));
  }
  RefuseWideSamples(page, "despeckled");
  PixPtr pix = PixOfPage(page);
  PixPtr clean;
  if (pixGetDepth(pix.get()) == 1) {
    clean.reset(Checked(pixSelectBySize(pix.get(), strength, strength, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr),
                        "despeckle"));
  } else {
    const int size = strength + (strength % 2 ? 2 : 1);  // the next odd size above
    clean.reset(Checked(pixMedianFilter(pix.get(), size, size), "despeckle"));
  }
  return WithImage(page, FromPix(clean.get()));
}

Page ConvertToBlackAndWhite(const Page& page) {
  Page result = page;
  result.type = PageType::BlackAndWhite;
  result.image = BlackAndWhiteImage(page.image);
  result.compression = CompressionFor(PageType::BlackAndWhite, page.compression);
  return result;
}

Page Crop(const Page& page, const QRect& rect) {
  const QRect clipped = rect.intersected(page.image.rect());
  if (clipped.isEmpty()) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("The crop rectangle lies off the page"));
  }
  // Cut from the page's own pixels: wide samples, alpha, and a colour
  // table's indexes and entries are kept as they were.
  if (KeepsSamples(page) || page.image.format() == QImage::Format_Indexed8) {
    return WithImage(page, page.image.copy(clipped));
  }
  PixPtr pix = PixOfPage(page);
  BOX* box = boxCreate(clipped.x(), clipped.y(), clipped.width(), clipped.height());
  PixPtr part(pixClipRectangle(pix.get(), box, nullptr));
  boxDestroy(&box);
  if (!part) Failed("crop");
  return WithImage(page, FromPix(part.get()));
}

}  // namespace platform::imaging
