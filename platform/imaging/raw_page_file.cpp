/*
 * Writes a device's raw samples as a one-page TIFF. WriteRawPage checks the buffer and the folder,
 * then lets ReplaceFile supply the output file that WriteTiff fills: tags first, then the rows,
 * then the directory.
 */
#include "platform/imaging/raw_page_file.h"

#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "common/qm_error.h"
#include "platform/imaging/detail/tiff_io.h"

namespace platform::imaging {
namespace {

void SetFields(TIFF* tif, const RawPage& page) {
  // Only one-bit, one-channel pages can be CCITT G4, and their 1 bits are black, hence MINISWHITE.
  // Other single-channel pages count 0 as black.
  const bool bilevel = page.depth == 1 && page.channels == 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(page.depth));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(page.channels));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               page.channels == 3 ? PHOTOMETRIC_RGB
               : bilevel          ? PHOTOMETRIC_MINISWHITE
                                  : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // The default strip size is computed from the width, depth and channels, so those tags must be
  // set before this call.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, bilevel ? static_cast<uint32_t>(page.height) : TIFFDefaultStripSize(tif, 0));
  if (page.dpi > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(page.dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(page.dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
}

void WriteTiff(detail::TiffFile& out, const RawPage& page) {
  TIFF* tif = out.get();
  SetFields(tif, page);
  const tsize_t rowBytes = TIFFScanlineSize(tif);
  // A device row may be padded beyond the TIFF row but not be shorter: 100 RGB pixels of 16 bits
  // need 600 bytes. It also keeps libtiff from reading past the row buffer.
  if (rowBytes <= 0 || rowBytes > page.bytesPerLine) out.Fail(QStringLiteral("writing the rows of"));
  QByteArray row(page.bytesPerLine, '\0');
  for (int y = 0; y < page.height; ++y) {
    // libtiff may encode the row buffer in place.
    std::copy_n(page.data.constData() + qsizetype(y) * page.bytesPerLine, page.bytesPerLine, row.data());
    if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) != 1) out.Fail(QStringLiteral("writing"));
  }
  if (TIFFWriteDirectory(tif) != 1) out.Fail(QStringLiteral("writing"));
}

}  // namespace

void WriteRawPage(const QString& path, const RawPage& page) {
  // The product is taken in qsizetype, so a large scan does not overflow int.
  if (page.width <= 0 || page.height <= 0 || page.data.size() < qsizetype(page.height) * page.bytesPerLine)
    throw common::QmError(common::kInvalidFileFormat, "The scanner delivered no complete page for " + path);
  const QFileInfo target(path);
  if (!target.absoluteDir().exists())
    throw common::QmError(common::kPathNotFound, common::DescriptionOf(common::kPathNotFound) + ": " + path, path);
  try {
    // Under a temporary name, flushed, then renamed over any older page in one step.
    detail::ReplaceFile(path, [&](detail::TiffFile& out) { WriteTiff(out, page); });
  } catch (const common::QmError& e) {
    // Number, description and detail are kept, while the path becomes the one the caller asked
    // for.
    throw common::QmError(e.number(), e.description(), path, e.detail());
  }
}

}  // namespace platform::imaging
