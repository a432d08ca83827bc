/*
 * Makes a small picture of one page by one of three routes. A JPEG wanted quickly is decoded
 * straight at the reduced size; other pages are read in full, then either reduced cheaply or
 * averaged over their area. The leptonica routes scale by one factor for both sides and correct
 * the last rounding with Qt, so the result has exactly the fitted size.
 */
#include "platform/imaging/thumbnail.h"

#include <QImageReader>

#include "common/qm_error.h"
#include "platform/imaging/detail/pix.h"
#include "platform/imaging/page_file.h"

namespace platform::imaging {

namespace {

// Never enlarges. The lower bound keeps a very long page visible: 4000 x 10 in a 100 x 100 box
// would scale to 100 x 0 and becomes 100 x 1.
QSize Fitted(const QSize& size, const QSize& box) {
  if (size.width() <= box.width() && size.height() <= box.height()) return size;
  return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Goes by the file's content, so a JPEG under another extension is still recognised.
bool IsJpegFile(const QString& path) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format().toLower();
  return format == "jpeg" || format == "jpg";
}

// libjpeg decodes at 1/2, 1/4 or 1/8 of the size when asked for a smaller
// picture, which is most of the saving.
QImage ReducedJpeg(const QString& path, const QSize& box) {
  QImageReader reader(path, "jpeg");
  // The size is read without decoding the picture. An unreadable one is invalid, which Fitted
  // hands back unchanged, and the null test after the read reports the failure.
  const QSize target = Fitted(reader.size(), box);
  reader.setScaledSize(target);
  QImage image = reader.read();
  if (image.isNull()) {
    throw common::QmError(common::kInvalidFileFormat,
                          QStringLiteral("Invalid file format: %1 (%2)").arg(path, reader.errorString()), path);
  }
  return image;
}

QImage GreyFromMono(const QImage& mono, const QSize& target) {
  const double factor = std::min(double(target.width()) / mono.width(), double(target.height()) / mono.height());
  // The page already fits, so only the format changes.
  if (factor >= 1.0) return mono.convertToFormat(QImage::Format_Grayscale8);
  detail::PixPtr pix = detail::ToPix(mono);
  detail::PixPtr grey(pixScaleToGray(pix.get(), float(factor)));
  if (!grey) {
    throw common::QmError(common::kInternalError, QStringLiteral("Image operation failed: scale to grey"));
  }
  // Leptonica picks among its fixed reductions; the last few pixels of
  // size are made up on the small picture.
  const QImage reduced = detail::FromPix(grey.get());
  if (reduced.size() == target) return reduced;
  return reduced.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Each thumbnail pixel the mean of the page pixels it covers (leptonica's
// area map), on grey or colour.
QImage AreaAveraged(const QImage& image, const QSize& target) {
  // Rounding in the target can make the two ratios differ: 1000 x 333 fitted to 100 x 33 gives 0.1
  // and about 0.0991. The smaller one yields about 99 x 33, which the last step stretches to the
  // target.
  const double factor = std::min(double(target.width()) / image.width(), double(target.height()) / image.height());
  detail::PixPtr pix = detail::ToPix(image);
  // Bit 0 becomes white and bit 1 black. The new pix is made before reset frees the old one, and a
  // failure leaves null for the check below.
  if (pixGetDepth(pix.get()) == 1) pix.reset(pixConvert1To8(nullptr, pix.get(), 255, 0));
  if (!pix) throw common::QmError(common::kInternalError, QStringLiteral("Image operation failed: grey"));
  if (factor >= 1.0) return detail::FromPix(pix.get());
  detail::PixPtr scaled(pixScaleAreaMap(pix.get(), float(factor), float(factor)));
  if (!scaled) throw common::QmError(common::kInternalError, QStringLiteral("Image operation failed: scale"));
  const QImage result = detail::FromPix(scaled.get());
  if (result.size() == target) return result;
  return result.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage PageThumbnail(const QString& path, int page, const QSize& box, ThumbnailScale scale) {
  if (box.width() < 1 || box.height() < 1) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("A thumbnail needs a size of at least 1 x 1"));
  }
  // Only page 1 can take the short way; other page numbers are left to ReadPage to resolve.
  if (scale == ThumbnailScale::Speed && page == 1 && !IsTiffFile(path) && IsJpegFile(path)) {
    return ReducedJpeg(path, box);
  }
  const Page content = ReadPage(path, page);
  const QSize target = Fitted(content.image.size(), box);
  if (scale == ThumbnailScale::Speed) {
    if (content.image.format() == QImage::Format_Mono) return GreyFromMono(content.image, target);
    return content.image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  return AreaAveraged(content.image, target);
}

}  // namespace platform::imaging
