/*
 * Moves compressed TIFF pages in and out without decoding them. On reading, a page whose layout
 * and compression qualify is returned as raw strip data made into complete streams; other TIFF
 * pages are decoded from the same open directory. On writing, each page becomes one directory of a
 * new file, encoded data being stored as a single strip with tags rebuilt from the page's fields.
 * The current directory of libtiff is the shared state: a page must be selected before the read
 * helpers run, and its tags set before its strip is written.
 */
#include "platform/imaging/encoded_page.h"

#include <tiffio.h>

#include <algorithm>
#include <array>

#include "common/qm_error.h"
#include "platform/imaging/detail/tiff_io.h"
#include "platform/imaging/page_file.h"

namespace platform::imaging {
namespace {

using detail::TiffFile;

// Fill order 2 stores the first pixel in the lowest bit; a PDF decoder wants it in the highest.
void ReverseBits(QByteArray& data) {
  static const std::array<uchar, 256> table = [] {
    std::array<uchar, 256> t{};
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      // Bit b moves to bit 7 - b: 0x13 (00010011) becomes 0xC8 (11001000).
      for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
      t[size_t(i)] = uchar(r);
    }
    return t;
  }();
  // The cast to uchar matters: where char is signed, bytes from 0x80 up would give a negative
  // index.
  for (char& c : data) c = char(table[uchar(c)]);
}

// A strip of a TIFF JPEG page may leave out the tables it shares with the
// others (kept once in JPEGTables); a stream of its own needs them back.
QByteArray WithTables(const QByteArray& strip, const QByteArray& tables) {
  // Four bytes would be just the start and end markers with no table between them, hence more than
  // 4.
  const bool tablesUsable = tables.size() > 4 && tables.startsWith("\xff\xd8") && tables.endsWith("\xff\xd9");
  if (!tablesUsable || !strip.startsWith("\xff\xd8")) return strip;
  // Drops the end marker of the tables and the start marker of the strip, so the joined stream has
  // one of each.
  return tables.left(tables.size() - 2) + strip.mid(2);
}

// Horizontal and vertical sampling of the first component relative to the
// second (the chroma subsampling TIFF records for YCbCr), from the frame header.
std::array<uint16_t, 2> JpegSubsampling(const QByteArray& jpeg) {
  const auto byte = [&](qsizetype i) { return i < jpeg.size() ? int(uchar(jpeg[i])) : 0; };
  qsizetype i = 2;
  while (i + 4 <= jpeg.size() && byte(i) == 0xff) {
    const int marker = byte(i + 1);
    const int length = (byte(i + 2) << 8) | byte(i + 3);
    // 0xC4, 0xC8 and 0xCC lie in the range of the frame markers but are not frame headers.
    const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame && byte(i + 9) >= 3) {
      // Each component takes three bytes (id, sampling, table number) after the count at offset 9,
      // so the sampling bytes are at 11 and 14. The high half is horizontal, the low half
      // vertical: luma 0x22 with chroma 0x11 gives 2 and 2.
      const int luma = byte(i + 11), chroma = byte(i + 14);
      const int h = std::max(1, (luma >> 4) / std::max(1, chroma >> 4));
      const int v = std::max(1, (luma & 15) / std::max(1, chroma & 15));
      return {uint16_t(h), uint16_t(v)};
    }
    // The length counts its own two bytes but not the two of the marker: a segment at 2 with
    // length 16 is followed by one at 20.
    i += 2 + length;
  }
  return {1, 1};
}

// Decides from the tags alone whether the strips can be taken as stored; an empty result sends the
// page to the decoder.
std::optional<PageCodec> PassThroughCodec(TIFF* tif) {
  uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, bps = 1, spp = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint32_t faxOptions = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // Tiles are not full-width bands, and with separate planes a strip holds only one component.
  if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG) return std::nullopt;
  const bool grey = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  if (compression == COMPRESSION_CCITTFAX4 && bps == 1 && spp == 1 && grey) {
    // Uncompressed runs inside G4 data are something PDF readers rarely take.
    TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &faxOptions);
    if (faxOptions & GROUP4OPT_UNCOMPRESSED) return std::nullopt;
    return PageCodec::CcittG4;
  }
  // One-component JPEG must be min-is-black, because WriteEncoded stores grey JPEG that way and
  // EncodedPage keeps no inversion for it.
  if (compression == COMPRESSION_JPEG && bps == 8 &&
      ((spp == 1 && photometric == PHOTOMETRIC_MINISBLACK) ||
       (spp == 3 && (photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_RGB)))) {
    return PageCodec::Jpeg;
  }
  return std::nullopt;
}

std::vector<EncodedBand> ReadBands(TiffFile& in, PageCodec codec, int height) {
  TIFF* tif = in.get();
  uint32_t rowsPerStrip = uint32_t(height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // The tag defaults to the largest 32-bit value, meaning one strip for the whole page; clamping
  // turns that into the page height.
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, uint32_t(height));
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
  QByteArray tables;
  uint32_t tableSize = 0;
  void* tableData = nullptr;
  if (codec == PageCodec::Jpeg && TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tableSize, &tableData) && tableData) {
    // Copied, since the pointer belongs to libtiff and is tied to the current directory.
    tables = QByteArray(static_cast<const char*>(tableData), qsizetype(tableSize));
  }
  std::vector<EncodedBand> bands;
  const tstrip_t strips = TIFFNumberOfStrips(tif);
  for (tstrip_t s = 0; s < strips; ++s) {
    QByteArray data(qsizetype(TIFFGetStrileByteCount(tif, s)), Qt::Uninitialized);
    const tmsize_t got = TIFFReadRawStrip(tif, s, data.data(), tmsize_t(data.size()));
    if (got < 0) in.Fail(QStringLiteral("reading page"));
    data.truncate(qsizetype(got));
    // A raw read returns the bytes as stored, without applying the fill order, so it is done here.
    if (codec == PageCodec::CcittG4 && fillOrder == FILLORDER_LSB2MSB) ReverseBits(data);
    if (codec == PageCodec::Jpeg) data = WithTables(data, tables);
    // The last strip may be short: height 2500 with 1000 rows a strip gives bands of 1000, 1000
    // and 500. Strips starting at or below the page's end give no rows and are skipped.
    const int rows = std::min<int>(int(rowsPerStrip), height - int(s * rowsPerStrip));
    if (rows > 0) bands.push_back(EncodedBand{data, rows});
  }
  return bands;
}

void WriteEncoded(TiffFile& out, const EncodedPage& page) {
  // Checked before any tag is set. The page is written as one strip, and separately coded streams
  // cannot simply be joined into one, so a page read as several bands is refused.
  if (page.bands.size() != 1 || page.width <= 0 || page.height <= 0) {
    throw common::QmError(common::kInvalidArgument, QStringLiteral("An encoded page to write must be one band"));
  }
  TIFF* tif = out.get();
  const bool jpeg = page.codec == PageCodec::Jpeg;
  const uint16_t spp = jpeg ? uint16_t(page.components) : 1;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(jpeg ? 8 : 1));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
  if (jpeg) {
    const uint16_t photometric =
        spp == 1 ? PHOTOMETRIC_MINISBLACK : (page.rgbJpeg ? PHOTOMETRIC_RGB : PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    if (photometric == PHOTOMETRIC_YCBCR) {
      // A raw write does not look into the stream, and the tag defaults to 2 by 2, so the real
      // sampling has to be recorded for decoders.
      const auto sampling = JpegSubsampling(page.bands.front().data);
      TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, sampling[0], sampling[1]);
    }
    // The stream carries its own tables; none are shared between strips.
    TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
  } else {
    // The inverse of how ReadEncoded sets blackIs1, so polarity survives a round trip.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.blackIs1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  }
  if (page.xDpi > 0 && page.yDpi > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.xDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.yDpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // libtiff takes a non-const pointer; data() on this copy detaches it from the shared buffer,
  // leaving the caller's page untouched.
  QByteArray data = page.bands.front().data;
  if (TIFFWriteRawStrip(tif, 0, data.data(), tmsize_t(data.size())) < 0) out.Fail(QStringLiteral("writing page"));
  // Finishes this page and leaves libtiff with a fresh directory, so the next page starts without
  // these tags.
  if (!TIFFWriteDirectory(tif)) out.Fail(QStringLiteral("writing page"));
}

std::optional<EncodedPage> ReadEncoded(TiffFile& in) {
  TIFF* tif = in.get();
  const std::optional<PageCodec> codec = PassThroughCodec(tif);
  if (!codec) return std::nullopt;
  EncodedPage out;
  out.codec = *codec;
  uint32_t w = 0, h = 0;
  uint16_t spp = 1, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // Must come before the sizes are narrowed to int and before ReadBands allocates from the strip
  // byte counts.
  detail::CheckDeclaredSizes(in);
  out.width = int(w);
  out.height = int(h);
  const detail::Resolution dpi = detail::ReadResolution(in);
  out.xDpi = dpi.x;
  out.yDpi = dpi.y;
  out.blackIs1 = photometric == PHOTOMETRIC_MINISWHITE;
  out.components = spp;
  out.rgbJpeg = photometric == PHOTOMETRIC_RGB;
  out.bands = ReadBands(in, out.codec, out.height);
  // With no band to hand over, the caller decodes the page instead.
  if (out.bands.empty()) return std::nullopt;
  return out;
}

}  // namespace

// A TIFF stays open for the reader's lifetime, so Read only changes directory; for other files
// just the path and count are kept.
PageReader::PageReader(const QString& path) : path_(path) {
  if (IsTiffFile(path)) {
    tiff_ = std::make_unique<TiffFile>(path, "r");
    pageCount_ = tiff_->directoryCount();
  } else {
    pageCount_ = PageCount(path);
  }
}

// Defined here because the header only declares TiffFile, and unique_ptr needs the complete type
// to delete it.
PageReader::~PageReader() = default;

TiffPage PageReader::Read(int page) {
  if (!tiff_) return ReadPage(path_, page);
  // Pages count from 1 here and directories from 0. ReadEncoded leaves this directory selected, so
  // the fallback below decodes the same page.
  tiff_->SelectDirectory(page - 1);
  if (std::optional<EncodedPage> encoded = ReadEncoded(*tiff_)) return std::move(*encoded);
  return detail::ReadDirectory(*tiff_);
}

void WriteTiffPages(const QString& path, const std::vector<TiffPage>& pages) {
  // An exception from any page leaves the callback before the rename, so the file already at path
  // stays as it was.
  detail::ReplaceFile(path, [&](TiffFile& out) {
    for (const TiffPage& page : pages) {
      if (const auto* encoded = std::get_if<EncodedPage>(&page)) {
        WriteEncoded(out, *encoded);
      } else {
        const Page& pixels = std::get<Page>(page);
        detail::WriteDirectory(out, pixels, pixels.type, CompressionFor(pixels.type, pixels.compression), QString());
      }
    }
  });
}

}  // namespace platform::imaging
