/*
 * Turns one scanned image in memory into a single-page TIFF on disk. WriteScannedPage checks that
 * the image holds as many bytes as its size calls for, has WriteTiff encode it row by row into a
 * temporary file beside the target, and renames that over the target. A failure on the way removes
 * the temporary file and comes back as text, with the earlier page left as it was.
 */
#include "platform/scan/scan_page_tiff.h"

#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace platform::scan {
namespace {

bool WriteTiff(const QString& path, const ScannedImage& image) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) return false;
  const bool bilevel = image.depth == 1 && image.channels == 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(image.depth));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.channels));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Bit 1 is black in bilevel data, hence white as the minimum; in grey samples 0 is black.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               image.channels == 3 ? PHOTOMETRIC_RGB : bilevel ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // libtiff works out its default strip from the row size, so width, depth and channels must be
  // set before this.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bilevel ? static_cast<uint32_t>(image.height) : TIFFDefaultStripSize(tif, 0));
  if (image.dpi > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  const tsize_t rowBytes = TIFFScanlineSize(tif);
  // A row may be padded at its end but not be shorter than libtiff reads: 2480 RGB pixels at 8
  // bits need 7440 bytes, so a line of 7000 is refused.
  bool ok = rowBytes > 0 && rowBytes <= image.bytesPerLine;
  QByteArray row(image.bytesPerLine, '\0');
  for (int y = 0; ok && y < image.height; ++y) {
    // libtiff may encode the row buffer in place.
    std::copy_n(image.data.constData() + qsizetype(y) * image.bytesPerLine, image.bytesPerLine, row.data());
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  ok = ok && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  return ok;
}

}  // namespace

QString WriteScannedPage(const QString& path, const ScannedImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.data.size() < qsizetype(image.height) * image.bytesPerLine)
    return "The scanner delivered no complete page";
  // The temporary file shares the target's folder because rename() cannot cross file systems.
  const QFileInfo target(path);
  // Made by libtiff itself so the page gets the user's usual permissions.
  const QString temp = target.absoluteDir().filePath(".scan-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".tif");
  if (!WriteTiff(temp, image)) {
    QFile::remove(temp);
    return "Cannot write the page file " + path;
  }
  // rename() replaces an existing page in one step.
  if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
    QFile::remove(temp);
    return "Cannot replace the page file " + path;
  }
  return {};
}

}  // namespace platform::scan
