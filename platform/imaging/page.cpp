/*
 * Converts images to the pixel form a page type or a set of kept samples calls for, and goes the
 * other way from an image to its type. Bit images are brought to one convention, index 1 black,
 * whatever their table said before. An Indexed8 image wanted as a colour-table page is handed back
 * as it is, which keeps its own table.
 */
#include "platform/imaging/page.h"

#include <QColor>

#include "platform/imaging/page_operations.h"

namespace platform::imaging {

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// Black and white with index 1 black, whatever table the source carried.
QImage ToMono(const QImage& image) {
  if (image.format() == QImage::Format_Mono && image.colorCount() == 2 && image.color(0) == kWhite &&
      image.color(1) == kBlack) {
    return image;
  }
  QImage mono;
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
    mono = image.convertToFormat(QImage::Format_Mono);
    // The darker entry decides which bit value means ink. With a table of black then white, entry
    // 1 is the lighter, so all bits are flipped; the new table set below then shows the same
    // picture.
    const bool oneIsDark = qGray(mono.color(1)) < qGray(mono.color(0));
    if (!oneIsDark) mono.invertPixels();
  } else {
    return BlackAndWhiteImage(image);
  }
  mono.setColorTable({kWhite, kBlack});
  mono.setDotsPerMeterX(image.dotsPerMeterX());
  mono.setDotsPerMeterY(image.dotsPerMeterY());
  return mono;
}

}  // namespace

QImage ImageForType(const QImage& image, PageType type) {
  switch (type) {
    case PageType::BlackAndWhite: return ToMono(image);
    // Both grey depths share one 8-bit form, so the image alone no longer tells Gray4 from Gray8.
    case PageType::Gray4:
    case PageType::Gray8: return image.convertToFormat(QImage::Format_Grayscale8);
    case PageType::Palette4:
    case PageType::Palette8:
      return image.format() == QImage::Format_Indexed8 ? image : image.convertToFormat(QImage::Format_Indexed8);
    case PageType::Rgb24: return image.convertToFormat(QImage::Format_RGB32);
  }
  return image;
}

bool KeepsSamples(const Page& page) {
  return page.stored.bitsPerSample > 0;
}

QString PageKind(const Page& page) {
  const StoredLayout& stored = page.stored;
  if (KeepsSamples(page)) {
    const bool colour = stored.samplesPerPixel >= 3;
    // Two samples are grey plus alpha, four are colour plus alpha: 16 bits with 4 samples reads "a
    // 16-bit colour page with alpha".
    const bool alpha = stored.samplesPerPixel == 2 || stored.samplesPerPixel == 4;
    const QString article = stored.bitsPerSample == 8 ? QStringLiteral("an") : QStringLiteral("a");
    return QStringLiteral("%1 %2-bit %3 page%4")
        .arg(article)
        .arg(stored.bitsPerSample)
        .arg(colour ? QStringLiteral("colour") : QStringLiteral("grey"))
        .arg(alpha ? QStringLiteral(" with alpha") : QString());
  }
  switch (page.type) {
    case PageType::BlackAndWhite: return QStringLiteral("a black and white page");
    case PageType::Gray4:
    case PageType::Gray8: return QStringLiteral("a grey page");
    case PageType::Palette4:
    case PageType::Palette8: return QStringLiteral("a colour-table page");
    case PageType::Rgb24: return QStringLiteral("a colour page");
  }
  return QStringLiteral("a page");
}

QImage ImageForSamples(const QImage& image, const StoredLayout& stored) {
  const QImage::Format format = stored.samplesPerPixel == 1 ? QImage::Format_Grayscale16 : QImage::Format_RGBA64;
  return image.format() == format ? image : image.convertToFormat(format);
}

PageType TypeOfImage(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return PageType::BlackAndWhite;
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16: return PageType::Gray8;
    case QImage::Format_Indexed8:
      // An indexed image counts as grey only when entry i is the grey level i; a table of the 16
      // greys 0, 17, 34 and so on up to 255 gives Palette4.
      if (image.isGrayscale()) return PageType::Gray8;
      return image.colorCount() <= 16 ? PageType::Palette4 : PageType::Palette8;
    default: return PageType::Rgb24;
  }
}

}  // namespace platform::imaging
