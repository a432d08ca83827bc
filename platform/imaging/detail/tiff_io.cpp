#include "platform/imaging/detail/tiff_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "common/file_move.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_placement.h"
#include "platform/system/document_lock.h"

namespace platform::imaging::detail {

namespace {

TIFFExtendProc parentExtender = nullptr;

// libtiff learns the page mark's tag before it opens any file, so the tag
// is read, written and copied like its own text tags.
void AddPageMarkTag(TIFF* tif) {
  static const TIFFFieldInfo kMark[] = {{kPageMarkTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
                                         const_cast<char*>("QuillmarkPageMark")},
                                        {kPageTextTag, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
                                         const_cast<char*>("QuillmarkPageText")}};
  TIFFMergeFieldInfo(tif, kMark, 2);
  if (parentExtender) parentExtender(tif);
}

void RegisterPageMarkTag() {
  static const bool registered = [] {
    parentExtender = TIFFSetTagExtender(AddPageMarkTag);
    return true;
  }();
  (void)registered;
}

int DpiFrom(float resolution, uint16_t unit) {
  if (resolution <= 0) return 0;
  const double dpi = unit == RESUNIT_CENTIMETER ? resolution * 2.54 : resolution;
  return int(std::lround(dpi));
}

void SetDpi(QImage& image, int xDpi, int yDpi) {
  if (xDpi > 0) image.setDotsPerMeterX(int(std::lround(xDpi / 0.0254)));
  if (yDpi > 0) image.setDotsPerMeterY(int(std::lround(yDpi / 0.0254)));
}

Compression CompressionFromTiff(uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE: return Compression::None;
    case COMPRESSION_CCITTRLE: return Compression::CcittGroup3OneD;
    case COMPRESSION_CCITTFAX3: return Compression::CcittGroup3;
    case COMPRESSION_CCITTFAX4: return Compression::CcittGroup4;
    case COMPRESSION_PACKBITS: return Compression::PackBits;
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return Compression::Jpeg;
    case COMPRESSION_LZW: return Compression::Lzw;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return Compression::Deflate;
    default: return Compression::Lzw;  // written back with a lossless one we have
  }
}

uint16_t TiffCompression(Compression c) {
  switch (c) {
    case Compression::None: return COMPRESSION_NONE;
    case Compression::CcittGroup3OneD: return COMPRESSION_CCITTRLE;
    case Compression::CcittGroup3: return COMPRESSION_CCITTFAX3;
    case Compression::CcittGroup4: return COMPRESSION_CCITTFAX4;
    case Compression::PackBits: return COMPRESSION_PACKBITS;
    case Compression::Jpeg: return COMPRESSION_JPEG;
    case Compression::Lzw: return COMPRESSION_LZW;
    case Compression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
  }
  return COMPRESSION_NONE;
}

// The sizes were checked, but memory can still run short for a page that is
// large yet legitimate; a null image must never be written into.
QImage NewImage(TiffFile& in, uint32_t w, uint32_t h, QImage::Format format) {
  QImage image(int(w), int(h), format);
  if (image.isNull()) in.Reject(QStringLiteral("no memory for a page of %1 x %2 pixels").arg(w).arg(h));
  return image;
}

// The stored rows of the current directory, decoded a row at a time, or a
// band at a time where the layout asks for it (a row of tiles, a strip of
// each plane), so a page needs its image and one band rather than a second
// full-size copy. Strips or tiles, samples interleaved or kept in planes:
// each row is handed over in stored order with its samples interleaved, as
// a scanline of an interleaved page would hold them.
void ForEachStoredRow(TiffFile& in, uint32_t w, uint32_t h,
                      const std::function<void(uint32_t y, const uint8_t* row)>& take) {
  TIFF* tif = in.get();
  uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
  if (separate && bps % 8 != 0) in.Reject(QStringLiteral("samples of %1 bits kept in separate planes").arg(bps));
  const uint16_t planes = separate ? spp : 1;
  const uint16_t planeSamples = separate ? 1 : spp;
  const size_t planeRowBytes = (size_t(w) * bps * planeSamples + 7) / 8;
  const bool tiled = TIFFIsTiled(tif);
  if (!tiled && !separate) {
    // Interleaved strips are decoded a row at a time: a page in one strip
    // needs no second copy of itself.
    std::vector<uint8_t> line(std::max<size_t>(size_t(std::max<tmsize_t>(TIFFScanlineSize(tif), 1)), planeRowBytes));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, 0) < 0) in.Fail(QStringLiteral("reading page"));
      take(y, line.data());
    }
    return;
  }
  uint32_t tileWidth = w, bandRows = h;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandRows);
    if (tileWidth == 0 || bandRows == 0) in.Reject(QStringLiteral("tiles of no size"));
  } else {
    uint32_t rows = h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    bandRows = std::clamp<uint32_t>(rows, 1, h);
  }
  const tmsize_t blockSize = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const size_t tileRowBytes = (size_t(tileWidth) * bps * planeSamples + 7) / 8;
  if (blockSize <= 0 || (tiled ? size_t(blockSize) < tileRowBytes * bandRows
                               : size_t(blockSize) < planeRowBytes * std::min(bandRows, h))) {
    in.Fail(QStringLiteral("reading page"));
  }
  std::vector<uint8_t> block(static_cast<size_t>(blockSize));
  std::vector<uint8_t> band(size_t(planes) * planeRowBytes * bandRows);
  std::vector<uint8_t> row(separate ? planeRowBytes * spp : 0);
  const size_t sampleBytes = bps / 8;
  for (uint32_t top = 0; top < h; top += bandRows) {
    const uint32_t rows = std::min(bandRows, h - top);
    for (uint16_t p = 0; p < planes; ++p) {
      uint8_t* planeBand = band.data() + size_t(p) * planeRowBytes * bandRows;
      if (!tiled) {
        if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, top, p), block.data(), blockSize) < 0)
          in.Fail(QStringLiteral("reading page"));
        std::memcpy(planeBand, block.data(), planeRowBytes * rows);
        continue;
      }
      for (uint32_t x = 0; x < w; x += tileWidth) {
        if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, top, 0, p), block.data(), blockSize) < 0)
          in.Fail(QStringLiteral("reading page"));
        // Tile widths are multiples of 16 pixels: a tile starts on a byte.
        const size_t from = size_t(x) * bps * planeSamples / 8;
        const size_t count = std::min(tileRowBytes, planeRowBytes - from);
        for (uint32_t r = 0; r < rows; ++r)
          std::memcpy(planeBand + size_t(r) * planeRowBytes + from, block.data() + size_t(r) * tileRowBytes, count);
      }
    }
    for (uint32_t r = 0; r < rows; ++r) {
      if (!separate) {
        take(top + r, band.data() + size_t(r) * planeRowBytes);
        continue;
      }
      for (uint16_t p = 0; p < planes; ++p) {
        const uint8_t* plane = band.data() + (size_t(p) * bandRows + r) * planeRowBytes;
        for (uint32_t x = 0; x < w; ++x) {
          std::memcpy(row.data() + (size_t(x) * spp + p) * sampleBytes, plane + size_t(x) * sampleBytes, sampleBytes);
        }
      }
      take(top + r, row.data());
    }
  }
}

QImage ReadBilevel(TiffFile& in, uint32_t w, uint32_t h, uint16_t photometric) {
  QImage image = NewImage(in, w, h, QImage::Format_Mono);
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  const size_t bytes = (w + 7) / 8;
  const bool inverted = photometric == PHOTOMETRIC_MINISBLACK;
  ForEachStoredRow(in, w, h, [&](uint32_t y, const uint8_t* line) {
    uchar* out = image.scanLine(int(y));
    if (inverted) {
      for (size_t i = 0; i < bytes; ++i) out[i] = uchar(~line[i]);
    } else {
      std::memcpy(out, line, bytes);
    }
  });
  return image;
}

// Single-sample pages of 4 or 8 bits of grey, or colour-table indexes of 1
// to 8 bits; a colour table is taken whole, its 16-bit entries kept in
// `colorMap` (all reds, then greens, then blues).
QImage ReadSingleSample(TiffFile& in, uint32_t w, uint32_t h, uint16_t bps, uint16_t photometric,
                        QList<quint16>* colorMap) {
  QImage image =
      NewImage(in, w, h, photometric == PHOTOMETRIC_PALETTE ? QImage::Format_Indexed8 : QImage::Format_Grayscale8);
  if (photometric == PHOTOMETRIC_PALETTE) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(in.get(), TIFFTAG_COLORMAP, &r, &g, &b)) in.Fail(QStringLiteral("page without colour table"));
    const int entries = 1 << bps;
    QVector<QRgb> table;
    for (int i = 0; i < entries; ++i) table.append(qRgb(r[i] >> 8, g[i] >> 8, b[i] >> 8));
    image.setColorTable(table);
    if (colorMap) {
      colorMap->clear();
      for (const uint16_t* colour : {r, g, b}) {
        for (int i = 0; i < entries; ++i) colorMap->append(colour[i]);
      }
    }
  }
  const unsigned mask = (1u << bps) - 1;
  ForEachStoredRow(in, w, h, [&](uint32_t y, const uint8_t* line) {
    uchar* out = image.scanLine(int(y));
    for (uint32_t x = 0; x < w; ++x) {
      const size_t bit = size_t(x) * bps;
      uint8_t v = bps == 8 ? line[x] : uint8_t((line[bit / 8] >> (8 - bps - bit % 8)) & mask);
      if (photometric != PHOTOMETRIC_PALETTE) {
        if (bps == 4) v = uint8_t(v * 17);
        if (photometric == PHOTOMETRIC_MINISWHITE) v = uint8_t(255 - v);
      }
      out[x] = v;
    }
  });
  return image;
}

// Decoded a band of rows at a time, so a page needs its image and a small
// buffer rather than a second full-size copy. The rows come in stored
// order; the caller puts them as the page's orientation says.
QImage ReadRgba(TiffFile& in, uint32_t w, uint32_t h) {
  char message[1024] = "";
  TIFFRGBAImage rgba;
  if (!TIFFRGBAImageOK(in.get(), message) || !TIFFRGBAImageBegin(&rgba, in.get(), 0, message)) {
    in.Reject(QString::fromLocal8Bit(message));
  }
  // Asked for in the page's own orientation, libtiff neither flips nor
  // mirrors: the rows stand as stored.
  rgba.req_orientation = rgba.orientation;
  QImage image = NewImage(in, w, h, QImage::Format_RGB32);
  constexpr uint32_t kBandRows = 64;
  std::vector<uint32_t> band(size_t(w) * kBandRows);
  bool ok = true;
  for (uint32_t top = 0; ok && top < h; top += kBandRows) {
    const uint32_t rows = std::min(kBandRows, h - top);
    rgba.row_offset = int(top);
    rgba.col_offset = 0;
    ok = TIFFRGBAImageGet(&rgba, band.data(), w, rows) != 0;
    for (uint32_t y = 0; ok && y < rows; ++y) {
      QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(int(top + y)));
      const uint32_t* px = band.data() + size_t(y) * w;
      for (uint32_t x = 0; x < w; ++x) out[x] = qRgb(TIFFGetR(px[x]), TIFFGetG(px[x]), TIFFGetB(px[x]));
    }
  }
  TIFFRGBAImageEnd(&rgba);
  if (!ok) in.Fail(QStringLiteral("reading page"));
  return image;
}

// Rows written as strips (scanline by scanline) or gathered into tiles of
// the size given, as the page was stored.
class RowWriter {
 public:
  RowWriter(TiffFile& out, uint32_t width, uint32_t height, size_t rowBytes, size_t bitsPerPixel,
            uint32_t tileWidth, uint32_t tileHeight)
      : out_(out), width_(width), height_(height), rowBytes_(rowBytes), bits_(bitsPerPixel),
        tileWidth_(tileWidth), tileHeight_(tileHeight) {
    if (tiled()) band_.resize(rowBytes_ * tileHeight_);
  }

  void Put(uint32_t y, void* row) {
    if (!tiled()) {
      if (TIFFWriteScanline(out_.get(), row, y, 0) < 0) out_.Fail(QStringLiteral("writing page"));
      return;
    }
    std::memcpy(band_.data() + size_t(y % tileHeight_) * rowBytes_, row, rowBytes_);
    if ((y + 1) % tileHeight_ == 0 || y + 1 == height_) WriteBand(y - y % tileHeight_, y % tileHeight_ + 1);
  }

 private:
  bool tiled() const { return tileWidth_ > 0 && tileHeight_ > 0; }

  void WriteBand(uint32_t top, uint32_t rows) {
    TIFF* tif = out_.get();
    const tmsize_t tileSize = TIFFTileSize(tif);
    const size_t tileRowBytes = (size_t(tileWidth_) * bits_ + 7) / 8;
    if (tileSize <= 0 || size_t(tileSize) < tileRowBytes * tileHeight_) out_.Fail(QStringLiteral("writing page"));
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    for (uint32_t x = 0; x < width_; x += tileWidth_) {
      std::fill(tile.begin(), tile.end(), 0);
      const size_t from = size_t(x) * bits_ / 8;
      const size_t count = std::min(tileRowBytes, rowBytes_ - from);
      for (uint32_t r = 0; r < rows; ++r)
        std::memcpy(tile.data() + size_t(r) * tileRowBytes, band_.data() + size_t(r) * rowBytes_ + from, count);
      if (TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x, top, 0, 0), tile.data(), tileSize) < 0)
        out_.Fail(QStringLiteral("writing page"));
    }
  }

  TiffFile& out_;
  uint32_t width_, height_;
  size_t rowBytes_, bits_;
  uint32_t tileWidth_, tileHeight_;
  std::vector<uint8_t> band_;
};

// Bits a pixel of the rows WriteScanlines hands over.
size_t ScanlineBits(PageType type, int indexBits) {
  switch (type) {
    case PageType::BlackAndWhite: return 1;
    case PageType::Gray4: return 4;
    case PageType::Palette4: return size_t(indexBits > 0 ? indexBits : 4);
    case PageType::Gray8:
    case PageType::Palette8: return 8;
    case PageType::Rgb24: return 24;
  }
  return 8;
}

// `indexBits`: the bits a colour-table index takes in a Palette4 page (1, 2 or 4).
void WriteScanlines(RowWriter& rows, const QImage& image, PageType type, int indexBits) {
  const int w = image.width();
  const int bits = int(ScanlineBits(type, indexBits));
  std::vector<uint8_t> packed(size_t(w / 2 + 1));
  // libtiff's predictor differences a row in the buffer it is given: the
  // page's own pixels are handed over as a copy.
  std::vector<uint8_t> copy(size_t(image.bytesPerLine()));
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    std::vector<uint8_t> rgb;
    std::memcpy(copy.data(), line, copy.size());
    void* data = copy.data();
    if (type == PageType::Gray4 || type == PageType::Palette4) {
      std::fill(packed.begin(), packed.end(), 0);
      const unsigned mask = (1u << bits) - 1;
      for (int x = 0; x < w; ++x) {
        const uint8_t v = type == PageType::Gray4 ? uint8_t(line[x] / 17) : uint8_t(line[x] & mask);
        const size_t bit = size_t(x) * size_t(bits);
        packed[bit / 8] |= uint8_t(v << (8 - bits - int(bit % 8)));
      }
      data = packed.data();
    } else if (type == PageType::Rgb24) {
      rgb.resize(size_t(w) * 3);
      const QRgb* px = reinterpret_cast<const QRgb*>(line);
      for (int x = 0; x < w; ++x) {
        rgb[size_t(x) * 3] = uint8_t(qRed(px[x]));
        rgb[size_t(x) * 3 + 1] = uint8_t(qGreen(px[x]));
        rgb[size_t(x) * 3 + 2] = uint8_t(qBlue(px[x]));
      }
      data = rgb.data();
    }
    rows.Put(uint32_t(y), data);
  }
}

// Whether a page's samples go beyond what the page types hold (16 bits a
// sample, or an alpha sample beside grey or colour) while still being plain
// unsigned samples, which are then read and written whole, in strips or
// tiles, interleaved or in planes, JPEG-compressed too (8 bits, not YCbCr).
bool KeepsWideSamples(TIFF* tif, uint16_t bps, uint16_t spp, uint16_t photometric, uint16_t compression) {
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool shape = (grey && (spp == 1 || spp == 2)) || (photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4));
  return format == SAMPLEFORMAT_UINT && compression != COMPRESSION_OJPEG && (bps == 8 || bps == 16) && shape &&
         (bps == 16 || spp == 2 || spp == 4);
}

// The rows of such a page: one 16-bit grey sample as Grayscale16, anything
// else as RGBA64 (8-bit samples times 257, so they come back exactly; grey
// in all three colours; no alpha sample: opaque). Stored values are kept as
// they are, alpha not applied to the colours.
QImage ReadWideSamples(TiffFile& in, uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric) {
  const bool grey16 = spp == 1;
  QImage image = NewImage(in, w, h, grey16 ? QImage::Format_Grayscale16 : QImage::Format_RGBA64);
  const bool whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
  ForEachStoredRow(in, w, h, [&](uint32_t y, const uint8_t* line) {
    const auto sample = [&](uint32_t i) -> quint16 {
      if (bps != 16) return quint16(line[i] * 257);
      quint16 v = 0;
      std::memcpy(&v, line + size_t(i) * 2, 2);
      return v;
    };
    if (grey16) {
      auto* out = reinterpret_cast<quint16*>(image.scanLine(int(y)));
      for (uint32_t x = 0; x < w; ++x) out[x] = whiteIsZero ? quint16(65535 - sample(x)) : sample(x);
      return;
    }
    auto* out = reinterpret_cast<QRgba64*>(image.scanLine(int(y)));
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t at = x * spp;
      if (spp <= 2) {
        const quint16 v = whiteIsZero ? quint16(65535 - sample(at)) : sample(at);
        out[x] = QRgba64::fromRgba64(v, v, v, spp == 2 ? sample(at + 1) : 65535);
      } else {
        out[x] = QRgba64::fromRgba64(sample(at), sample(at + 1), sample(at + 2), spp == 4 ? sample(at + 3) : 65535);
      }
    }
  });
  return image;
}

void WriteWideSamples(RowWriter& rows, const QImage& image, const StoredLayout& stored) {
  const int w = image.width();
  const int spp = stored.samplesPerPixel;
  const bool wide = stored.bitsPerSample == 16;
  const bool whiteIsZero = stored.photometric == PHOTOMETRIC_MINISWHITE;
  std::vector<uint16_t> samples(size_t(w) * size_t(spp));
  std::vector<uint8_t> bytes(wide ? 0 : samples.size());
  for (int y = 0; y < image.height(); ++y) {
    if (spp == 1) {
      const auto* in = reinterpret_cast<const quint16*>(image.constScanLine(y));
      for (int x = 0; x < w; ++x) samples[size_t(x)] = whiteIsZero ? quint16(65535 - in[x]) : in[x];
    } else {
      const auto* in = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        uint16_t* px = samples.data() + size_t(x) * size_t(spp);
        if (spp <= 2) {
          px[0] = whiteIsZero ? quint16(65535 - in[x].red()) : in[x].red();
        } else {
          px[0] = in[x].red();
          px[1] = in[x].green();
          px[2] = in[x].blue();
        }
        if (spp == 2 || spp == 4) px[spp - 1] = in[x].alpha();
      }
    }
    void* data = samples.data();
    if (!wide) {
      for (size_t i = 0; i < samples.size(); ++i) bytes[i] = uint8_t((samples[i] + 128) / 257);
      data = bytes.data();
    }
    rows.Put(uint32_t(y), data);
  }
}

// Tags that say what a page is rather than how its data lie, carried over
// to the page written again, as libtiff hands them over and takes them.
// The sample range (Min/MaxSampleValue) is left out: an edit changes it.
enum class Carry { Long, Short, ShortPair, Floats, Text, Counted };
struct CarriedTag {
  ttag_t tag;
  Carry kind;
  int count;  // Floats: how many
};
constexpr CarriedTag kCarriedTags[] = {
    {TIFFTAG_SUBFILETYPE, Carry::Long, 1},
    {TIFFTAG_THRESHHOLDING, Carry::Short, 1},
    {TIFFTAG_INKSET, Carry::Short, 1},
    {TIFFTAG_HALFTONEHINTS, Carry::ShortPair, 2},
    {TIFFTAG_DOTRANGE, Carry::ShortPair, 2},
    {TIFFTAG_WHITEPOINT, Carry::Floats, 2},
    {TIFFTAG_PRIMARYCHROMATICITIES, Carry::Floats, 6},
    {TIFFTAG_YCBCRCOEFFICIENTS, Carry::Floats, 3},
    {TIFFTAG_TARGETPRINTER, Carry::Text, 1},
    {TIFFTAG_ICCPROFILE, Carry::Counted, 1},
    {TIFFTAG_XMLPACKET, Carry::Counted, 1},
    {TIFFTAG_PHOTOSHOP, Carry::Counted, 1},
    {kPageMarkTag, Carry::Text, 1},
    {kPageTextTag, Carry::Text, 1},
};

QList<QPair<int, QByteArray>> ReadCarriedTags(TIFF* tif) {
  QList<QPair<int, QByteArray>> tags;
  const auto keep = [&](ttag_t tag, const void* data, size_t size) {
    tags.append({int(tag), QByteArray(static_cast<const char*>(data), qsizetype(size))});
  };
  for (const CarriedTag& carried : kCarriedTags) {
    switch (carried.kind) {
      case Carry::Long: {
        uint32_t value = 0;
        if (TIFFGetField(tif, carried.tag, &value)) keep(carried.tag, &value, sizeof value);
        break;
      }
      case Carry::Short: {
        uint16_t value = 0;
        if (TIFFGetField(tif, carried.tag, &value)) keep(carried.tag, &value, sizeof value);
        break;
      }
      case Carry::ShortPair: {
        uint16_t pair[2] = {0, 0};
        if (TIFFGetField(tif, carried.tag, &pair[0], &pair[1])) keep(carried.tag, pair, sizeof pair);
        break;
      }
      case Carry::Floats: {
        float* values = nullptr;
        if (TIFFGetField(tif, carried.tag, &values) && values)
          keep(carried.tag, values, sizeof(float) * size_t(carried.count));
        break;
      }
      case Carry::Text: {
        const char* text = nullptr;
        if (TIFFGetField(tif, carried.tag, &text) && text) keep(carried.tag, text, std::strlen(text));
        break;
      }
      case Carry::Counted: {
        uint32_t size = 0;
        void* data = nullptr;
        if (TIFFGetField(tif, carried.tag, &size, &data) && data && size > 0) keep(carried.tag, data, size);
        break;
      }
    }
  }
  return tags;
}

void WriteCarriedTags(TIFF* tif, const QList<QPair<int, QByteArray>>& tags) {
  for (const auto& [tag, value] : tags) {
    const auto* carried = std::find_if(std::begin(kCarriedTags), std::end(kCarriedTags),
                                       [tag = tag](const CarriedTag& c) { return int(c.tag) == tag; });
    if (carried == std::end(kCarriedTags)) continue;
    const char* data = value.constData();
    switch (carried->kind) {
      case Carry::Long: {
        uint32_t v = 0;
        std::memcpy(&v, data, sizeof v);
        TIFFSetField(tif, carried->tag, v);
        break;
      }
      case Carry::Short: {
        uint16_t v = 0;
        std::memcpy(&v, data, sizeof v);
        TIFFSetField(tif, carried->tag, int(v));
        break;
      }
      case Carry::ShortPair: {
        uint16_t pair[2] = {0, 0};
        std::memcpy(pair, data, sizeof pair);
        TIFFSetField(tif, carried->tag, int(pair[0]), int(pair[1]));
        break;
      }
      case Carry::Floats: {
        std::vector<float> values(size_t(carried->count));
        std::memcpy(values.data(), data, sizeof(float) * values.size());
        TIFFSetField(tif, carried->tag, values.data());
        break;
      }
      case Carry::Text: TIFFSetField(tif, carried->tag, data); break;
      case Carry::Counted: TIFFSetField(tif, carried->tag, uint32_t(value.size()), data); break;
    }
  }
}

bool RawCopyable(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_JPEG: return true;
    default: return false;
  }
}

// Upper bound of decoded bytes per stored byte for the codecs that can hold
// more than one bit a pixel: PackBits stays under 128, Deflate under 1,032,
// LZW under 2,800 and JPEG far below; fax codes are left out, their pages are
// one bit a pixel and so bounded by the pixel limit.
constexpr quint64 kMaxExpansion = 4096;

quint64 StrileCount(TIFF* tif) {
  return TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
}

bool IsFax(uint16_t compression) {
  return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
         compression == COMPRESSION_CCITTFAX4 || compression == COMPRESSION_CCITTRLEW;
}

template <typename T>
void CopyTag(TIFF* in, TIFF* out, ttag_t tag) {
  T value;
  if (TIFFGetField(in, tag, &value)) TIFFSetField(out, tag, value);
}

// The descriptive text tags a page keeps through a copy or an edit; the
// ImageDescription is the document text and goes its own way.
constexpr ttag_t kTextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_MAKE,         TIFFTAG_MODEL,
                                TIFFTAG_PAGENAME,     TIFFTAG_SOFTWARE,     TIFFTAG_DATETIME,
                                TIFFTAG_ARTIST,       TIFFTAG_HOSTCOMPUTER, TIFFTAG_COPYRIGHT};

void CopyTextTags(TIFF* in, TIFF* out) {
  for (ttag_t tag : kTextTags) {
    const char* text = nullptr;
    if (TIFFGetField(in, tag, &text) && text) TIFFSetField(out, tag, text);
  }
  uint16_t number = 0, total = 0;
  if (TIFFGetField(in, TIFFTAG_PAGENUMBER, &number, &total)) TIFFSetField(out, TIFFTAG_PAGENUMBER, number, total);
}

// The IJG quality whose scaled luminance table comes closest to the first
// quantization table of the JPEG data given (tables or a whole stream): a
// page encoded again at that quality loses about what it lost when stored.
int JpegQualityOf(const uint8_t* data, size_t size) {
  static constexpr int kLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  // Segment by segment from the start marker: a thumbnail kept in an APP
  // segment (EXIF) has tables of its own that are not the image's.
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  for (size_t i = 2; i + 4 < size;) {
    if (data[i] != 0xFF || data[i + 1] == 0xDA) return 0;
    if (data[i + 1] == 0xFF) {  // a fill byte before a marker
      ++i;
      continue;
    }
    const size_t length = size_t(data[i + 2]) << 8 | data[i + 3];
    if (data[i + 1] != 0xDB) {
      i += 2 + length;
      continue;
    }
    const uint8_t precisionAndId = data[i + 4];
    const bool wide = (precisionAndId >> 4) != 0;
    if (i + 4 + 1 + (wide ? 128 : 64) > size || length < 67) return 0;
    long stored = 0;
    for (int k = 0; k < 64; ++k) {
      const uint8_t* at = data + i + 5 + (wide ? 2 * k : k);
      stored += wide ? (long(at[0]) << 8 | at[1]) : at[0];
    }
    int best = 0;
    long bestDistance = -1;
    for (int q = 1; q <= 100; ++q) {
      const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
      long sum = 0;
      for (int v : kLuminance) sum += std::clamp<long>((v * scale + 50) / 100, 1, 255);
      const long distance = std::labs(sum - stored);
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        best = q;
      }
    }
    return best;
  }
  return 0;
}

// A JPEG page in one strip as one whole stream: the tables kept in the
// directory, then the strip's own stream after its start marker.
QByteArray WholeJpegStream(TIFF* tif) {
  if (TIFFIsTiled(tif) || TIFFNumberOfStrips(tif) != 1) return {};
  const uint64_t count = TIFFGetStrileByteCount(tif, 0);
  if (count < 4) return {};
  QByteArray strip(qsizetype(count), Qt::Uninitialized);
  const tmsize_t got = TIFFReadRawStrip(tif, 0, strip.data(), tmsize_t(count));
  if (got < 4) return {};
  strip.truncate(qsizetype(got));
  if (uint8_t(strip[0]) != 0xFF || uint8_t(strip[1]) != 0xD8) return {};
  uint32_t tableSize = 0;
  void* tables = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tableSize, &tables) || tableSize < 4) return strip;
  const auto* t = static_cast<const char*>(tables);
  // The tables are a stream of their own: start marker, tables, end marker.
  if (uint8_t(t[tableSize - 2]) != 0xFF || uint8_t(t[tableSize - 1]) != 0xD9) return {};
  return QByteArray(t, qsizetype(tableSize - 2)) + strip.mid(2);
}

// A whole JPEG stream split as TIFF keeps it: its quantization and Huffman
// tables for the JPEGTABLES tag, the rest for the strip. A JFIF marker has
// no place in a TIFF page and is left out. False when the stream cannot be
// walked up to its scan.
bool SplitJpegStream(const QByteArray& stream, QByteArray& tables, QByteArray& strip) {
  const auto byte = [&](qsizetype i) { return uint8_t(stream[i]); };
  if (stream.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
  tables = QByteArray("\xFF\xD8", 2);
  strip = QByteArray("\xFF\xD8", 2);
  qsizetype at = 2;
  while (at + 4 <= stream.size()) {
    if (byte(at) != 0xFF) return false;
    const uint8_t marker = byte(at + 1);
    if (marker == 0xDA) {  // the scan: the rest of the stream
      strip += stream.mid(at);
      tables += QByteArray("\xFF\xD9", 2);
      return true;
    }
    const qsizetype length = qsizetype(byte(at + 2)) << 8 | byte(at + 3);
    if (length < 2 || at + 2 + length > stream.size()) return false;
    const QByteArray segment = stream.mid(at, 2 + length);
    if (marker == 0xDB || marker == 0xC4)
      tables += segment;
    else if (marker != 0xE0)
      strip += segment;
    at += 2 + length;
  }
  return false;
}

// How the current directory stores its page, for writing it again.
StoredLayout ReadLayout(TIFF* tif, uint32_t height, uint16_t compression) {
  StoredLayout layout;
  layout.fromTiff = true;
  uint16_t predictor = PREDICTOR_NONE;
  if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor)) layout.predictor = predictor;
  uint32_t rows = 0;
  if (!TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows) && rows < height) {
    layout.rowsPerStrip = int(rows);
  }
  uint32_t tileWidth = 0, tileHeight = 0;
  if (TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) &&
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight)) {
    layout.tileWidth = int(tileWidth);
    layout.tileHeight = int(tileHeight);
  }
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  layout.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  uint16_t photometric = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (compression == COMPRESSION_JPEG) {
    layout.ycbcr = photometric == PHOTOMETRIC_YCBCR;
    uint16_t subH = 2, subV = 2;
    layout.ycbcrSubsamplingTag = TIFFGetField(tif, TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV) != 0;
    layout.ycbcrSubsampling[0] = subH;
    layout.ycbcrSubsampling[1] = subV;
    float* reference = nullptr;
    if (layout.ycbcr && TIFFGetField(tif, TIFFTAG_REFERENCEBLACKWHITE, &reference) && reference) {
      for (int i = 0; i < 6; ++i) layout.referenceBlackWhite.append(reference[i]);
    }
    layout.jpegStream = WholeJpegStream(tif);
    uint32_t tableSize = 0;
    void* tables = nullptr;
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tableSize, &tables) && tableSize > 0) {
      layout.jpegQuality = JpegQualityOf(static_cast<const uint8_t*>(tables), tableSize);
    }
    if (layout.jpegQuality == 0 && TIFFNumberOfStrips(tif) > 0) {
      // Tables kept in the strips themselves: the first strip's header holds them.
      const uint64_t count = std::min<uint64_t>(TIFFGetStrileByteCount(tif, 0), 1 << 16);
      std::vector<uint8_t> head(size_t(std::max<uint64_t>(count, 1)));
      const tmsize_t got = TIFFReadRawStrip(tif, 0, head.data(), tmsize_t(count));
      if (got > 0) layout.jpegQuality = JpegQualityOf(head.data(), size_t(got));
    }
  }
  for (ttag_t tag : kTextTags) {
    const char* text = nullptr;
    if (TIFFGetField(tif, tag, &text) && text) layout.texts.append({int(tag), QByteArray(text)});
  }
  uint16_t number = 0, total = 0;
  if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &number, &total)) {
    layout.pageNumber[0] = number;
    layout.pageNumber[1] = total;
  }
  layout.carried = ReadCarriedTags(tif);
  return layout;
}

}  // namespace

int JpegQuality(const QByteArray& jpeg) {
  return JpegQualityOf(reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size()));
}

// The file under UpdateInPlace: writes past the old end go to disk as they
// come; writes into the old part are held back, and reads see them, until
// Commit makes them once everything new is on disk.
class InPlaceIo {
 public:
  InPlaceIo(int fd, uint64_t oldSize) : fd_(fd), old_(oldSize), end_(oldSize) {}

  static tmsize_t Read(thandle_t self, void* buffer, tmsize_t size) {
    return static_cast<InPlaceIo*>(self)->ReadAt(static_cast<char*>(buffer), size);
  }
  static tmsize_t Write(thandle_t self, void* buffer, tmsize_t size) {
    return static_cast<InPlaceIo*>(self)->WriteAt(static_cast<const char*>(buffer), size);
  }
  static toff_t Seek(thandle_t self, toff_t offset, int whence) {
    auto* io = static_cast<InPlaceIo*>(self);
    const int64_t base = whence == SEEK_CUR ? int64_t(io->pos_) : whence == SEEK_END ? int64_t(io->end_) : 0;
    io->pos_ = uint64_t(std::max<int64_t>(base + int64_t(offset), 0));
    return io->pos_;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t self) { return static_cast<InPlaceIo*>(self)->end_; }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  // The system's error of a failed read or write (an unreadable block, a
  // full disk), 0 when none failed.
  int writeError() const { return error_; }

  // Makes the held-back writes and flushes them. Throws common::QmError.
  void Commit(const QString& path) {
    MakeHeld(path);
    Flush(path);
  }

  // Makes the held-back writes without flushing them. Throws common::QmError.
  void MakeHeld(const QString& path) { MakeHeld(path, 0, UINT64_MAX); }

  // The same for the held writes, or their parts, in [from, to).
  void MakeHeld(const QString& path, uint64_t from, uint64_t to) {
    for (const auto& [offset, bytes] : held_) {
      const uint64_t begin = std::max(offset, from);
      const uint64_t end = std::min(offset + uint64_t(bytes.size()), to);
      if (begin < end && !WriteAll(bytes.constData() + (begin - offset), qint64(end - begin), begin))
        throw common::QmError::FromErrno(error_, path);
    }
  }

  void Flush(const QString& path) const {
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) throw common::QmError::FromErrno(errno, path);
  }

  uint64_t end() const { return end_; }
  // The writes held back so far, for a later io on the same file.
  std::map<uint64_t, QByteArray> TakeHeld() { return std::move(held_); }
  void Hold(std::map<uint64_t, QByteArray> held) { held_ = std::move(held); }

 private:
  tmsize_t ReadAt(char* buffer, tmsize_t size) {
    tmsize_t got = 0;
    while (got < size) {
      const ssize_t n = ::pread(fd_, buffer + got, size_t(size - got), off_t(pos_ + uint64_t(got)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // libtiff takes a header it cannot read for a new file and writes
        // one, and a directory it cannot read for the last: either would
        // unlink the pages the file holds. The update fails instead.
        error_ = errno;
        return -1;
      }
      if (n == 0) break;
      got += n;
    }
    for (const auto& [offset, bytes] : held_) {
      const uint64_t from = std::max(pos_, offset);
      const uint64_t to = std::min(pos_ + uint64_t(got), offset + uint64_t(bytes.size()));
      if (from < to) std::memcpy(buffer + (from - pos_), bytes.constData() + (from - offset), to - from);
    }
    pos_ += uint64_t(got);
    return got;
  }

  tmsize_t WriteAt(const char* data, tmsize_t size) {
    uint64_t at = pos_;
    tmsize_t left = size;
    if (at < old_ && left > 0) {
      const tmsize_t held = tmsize_t(std::min<uint64_t>(uint64_t(left), old_ - at));
      Hold(at, QByteArray(data, qsizetype(held)));
      at += uint64_t(held);
      data += held;
      left -= held;
    }
    if (left > 0 && !WriteAll(data, left, at)) return -1;
    end_ = std::max(end_, at + uint64_t(left));
    pos_ += uint64_t(size);
    return size;
  }

  // Holds a write into the old part, merged with the held writes it touches
  // so that Commit writes each range once with its last value. libtiff
  // rewriting the first page's directory writes the header's link twice,
  // first 0, then the new place: made one by one, a kill between the two
  // left a file with no page.
  void Hold(uint64_t at, const QByteArray& bytes) {
    const auto endOf = [](const auto& held) { return held.first + uint64_t(held.second.size()); };
    uint64_t from = at;
    uint64_t to = at + uint64_t(bytes.size());
    auto first = held_.upper_bound(at);
    if (first != held_.begin() && endOf(*std::prev(first)) >= at) --first;
    auto last = first;
    for (; last != held_.end() && last->first <= to; ++last) {
      from = std::min(from, last->first);
      to = std::max(to, endOf(*last));
    }
    QByteArray merged(qsizetype(to - from), '\0');
    for (auto it = first; it != last; ++it)
      std::memcpy(merged.data() + (it->first - from), it->second.constData(), size_t(it->second.size()));
    std::memcpy(merged.data() + (at - from), bytes.constData(), size_t(bytes.size()));
    held_.erase(first, last);
    held_.emplace(from, std::move(merged));
  }

  bool WriteAll(const char* data, qint64 size, uint64_t at) {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_, data, size_t(size), off_t(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? errno : ENOSPC;
        return false;
      }
      data += n;
      size -= n;
      at += uint64_t(n);
    }
    return true;
  }

  int fd_;
  uint64_t old_;
  uint64_t end_;
  uint64_t pos_ = 0;
  int error_ = 0;
  std::map<uint64_t, QByteArray> held_;  // by offset, none touching another
};

TiffFile::TiffFile(const QString& path, const char* mode, InPlaceIo& io) : path_(path) {
  RegisterPageMarkTag();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffFile::OnError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffFile::OnWarning, this);
  tif_ = TIFFClientOpenExt(common::NameBytes(path).constData(), mode, &io, &InPlaceIo::Read, &InPlaceIo::Write,
                           &InPlaceIo::Seek, &InPlaceIo::Close, &InPlaceIo::Size, &InPlaceIo::Map, &InPlaceIo::Unmap,
                           options);
  TIFFOpenOptionsFree(options);
  if (!tif_) Fail(QStringLiteral("opening"));
}

TiffFile::TiffFile(const QString& path, const char* mode) : path_(path) {
  RegisterPageMarkTag();
  reading_ = mode[0] == 'r' && !QByteArray(mode).contains('+');
  // Pages and documents sit in folders other accounts may write: a FIFO at
  // the name would hold an open for ever, a link would lead elsewhere. The
  // file is opened without either and libtiff gets the descriptor.
  const int flags = mode[0] == 'r'   ? (reading_ ? O_RDONLY : O_RDWR)
                    : mode[0] == 'w' ? O_RDWR | O_CREAT | O_TRUNC
                                     : O_RDWR | O_CREAT;
  const int fd = common::OpenInSharedFolder(path, flags);
  if (fd < 0)
    throw common::QmError(common::kFileNotFound, common::DescriptionOf(common::kFileNotFound) + ": " + path, path);
  struct stat info {};
  if (mode[0] == 'r' && ::fstat(fd, &info) == 0) fileSize_ = quint64(std::max<off_t>(info.st_size, 0));
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffFile::OnError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffFile::OnWarning, this);
  tif_ = TIFFFdOpenExt(fd, common::NameBytes(path).constData(), mode, options);
  TIFFOpenOptionsFree(options);
  if (!tif_) {
    // A descriptor libtiff did not take stays the caller's to close.
    ::close(fd);
    Fail(QStringLiteral("opening"));
  }
}

TiffFile::~TiffFile() {
  if (tif_) TIFFClose(tif_);
}

int TiffFile::OnError(TIFF*, void* self, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  auto* file = static_cast<TiffFile*>(self);
  file->lastError_ = (module ? QString::fromLocal8Bit(module) + ": " : QString()) + QString::fromLocal8Bit(text);
  file->messages_ << file->lastError_;
  return 1;
}

// The fax decoders report a damaged line ("Line length mismatch", "Premature
// EOL") as a warning and go on.
int TiffFile::OnWarning(TIFF*, void* self, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<TiffFile*>(self)->messages_
      << (module ? QString::fromLocal8Bit(module) + ": " : QString()) + QString::fromLocal8Bit(text);
  return 1;
}

QString TiffFile::TakeMessages() {
  const QString text = messages_.join(QLatin1Char('\n'));
  messages_.clear();
  return text;
}

int TiffFile::directoryCount() const {
  if (reading_ && count_ >= 0) return count_;
  const int count = int(TIFFNumberOfDirectories(tif_));
  if (reading_) count_ = count;
  return count;
}

void TiffFile::SelectDirectory(int index) {
  // A later page is reached from the current one; libtiff's own move starts
  // from the first page, which makes going through a file page by page cost
  // the square of its pages in reads.
  const int current = int(TIFFCurrentDirectory(tif_));
  const auto forward = [&] {
    for (int at = current; at < index; ++at)
      if (!TIFFReadDirectory(tif_)) return false;
    return true;
  };
  if (index < 0 || index >= directoryCount() ||
      !(index > current && current >= 0 ? forward() : TIFFSetDirectory(tif_, tdir_t(index)))) {
    throw common::QmError(common::kInvalidArgument,
                          QStringLiteral("Page %1 does not exist in %2").arg(index + 1).arg(path_));
  }
}

void TiffFile::Close() {
  if (!tif_) return;
  TIFF* tif = tif_;
  tif_ = nullptr;
  TIFFFlush(tif);
  TIFFClose(tif);
  if (!lastError_.isEmpty()) Fail(QStringLiteral("writing"));
}

void TiffFile::Fail(const QString& what) const {
  QString text = QStringLiteral("Invalid file format: %1 %2").arg(what, path_);
  if (!lastError_.isEmpty()) text += " (" + lastError_ + ")";
  throw common::QmError(common::kInvalidFileFormat, text, path_, lastError_);
}

void TiffFile::Reject(const QString& reason) const {
  const QString text = QStringLiteral("Invalid file format: %1 (%2)").arg(path_, reason);
  throw common::QmError(common::kInvalidFileFormat, text, path_, reason);
}

void TiffFile::FailOnError(const QString& what) const {
  if (!lastError_.isEmpty()) Fail(what);
}

void CheckDeclaredSizes(TiffFile& in) {
  TIFF* tif = in.get();
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, compression = COMPRESSION_NONE;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (w == 0 || h == 0) in.Fail(QStringLiteral("empty page in"));
  const quint64 pixels = quint64(w) * h;  // both below 2^32: cannot overflow
  if (pixels > kMaxPagePixels) {
    in.Reject(
        QStringLiteral("a page of %1 x %2 pixels is over the limit of %3 pixels").arg(w).arg(h).arg(kMaxPagePixels));
  }
  const quint64 size = in.fileSize();
  const quint64 striles = StrileCount(tif);
  if (striles == 0 || striles > size)
    in.Reject(QStringLiteral("%1 strips declared in a file of %2 bytes").arg(striles).arg(size));
  quint64 stored = 0;
  for (quint64 s = 0; s < striles; ++s) {
    int failed = 0;
    const quint64 offset = TIFFGetStrileOffsetWithErr(tif, uint32_t(s), &failed);
    const quint64 count = TIFFGetStrileByteCountWithErr(tif, uint32_t(s), &failed);
    if (failed || count > size || offset > size - count) {
      in.Reject(QStringLiteral("strip %1 of %2 bytes at %3 lies outside the file of %4 bytes")
                    .arg(s)
                    .arg(count)
                    .arg(offset)
                    .arg(size));
    }
    stored += count;  // each count is at most the file size, and so are the strips: no overflow
  }
  quint64 bitsPerRow = 0, decoded = 0;
  if (__builtin_mul_overflow(quint64(w), quint64(bps) * spp, &bitsPerRow) ||
      __builtin_mul_overflow((bitsPerRow + 7) / 8, quint64(h), &decoded)) {
    in.Reject(QStringLiteral("a page of %1 x %2 pixels of %3 x %4 bits").arg(w).arg(h).arg(spp).arg(bps));
  }
  if (IsFax(compression) && bitsPerRow == w) return;
  const quint64 expansion = compression == COMPRESSION_NONE ? 1 : kMaxExpansion;
  if (decoded / expansion > stored) {
    in.Reject(QStringLiteral("%1 bytes of page data cannot hold a page of %2 x %3 pixels").arg(stored).arg(w).arg(h));
  }
}

Page ReadDirectory(TiffFile& in) {
  TIFF* tif = in.get();
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, compression = COMPRESSION_NONE;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  CheckDeclaredSizes(in);

  Page page;
  page.compression = CompressionFromTiff(compression);
  const Resolution dpi = ReadResolution(in);
  page.xDpi = dpi.x;
  page.yDpi = dpi.y;
  in.TakeMessages();
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool palette = photometric == PHOTOMETRIC_PALETTE;
  const bool wideSamples = KeepsWideSamples(tif, bps, spp, photometric, compression);
  QList<quint16> colorMap;
  if (wideSamples) {
    page.type = grey ? PageType::Gray8 : PageType::Rgb24;
    page.image = ReadWideSamples(in, w, h, bps, spp, photometric);
  } else if (spp == 1 && bps == 1 && grey) {
    page.type = PageType::BlackAndWhite;
    page.image = ReadBilevel(in, w, h, photometric);
  } else if (spp == 1 && (((bps == 4 || bps == 8) && grey) ||
                          (palette && (bps == 1 || bps == 2 || bps == 4 || bps == 8)))) {
    page.type = palette ? (bps == 8 ? PageType::Palette8 : PageType::Palette4)
                        : (bps == 4 ? PageType::Gray4 : PageType::Gray8);
    page.image = ReadSingleSample(in, w, h, bps, photometric, &colorMap);
  } else {
    const QImage rgba = ReadRgba(in, w, h);
    page.type = spp == 1 && grey ? (bps == 1 ? PageType::BlackAndWhite : PageType::Gray8) : PageType::Rgb24;
    page.image = ImageForType(rgba, page.type);
  }
  page.compression = CompressionFor(page.type, page.compression);
  page.decodeErrors = in.TakeMessages();
  page.stored = ReadLayout(tif, h, compression);
  // The image holds the page as a viewer shows it, whatever order its rows
  // are stored in; the resolutions go with the sides they were given for.
  const Placement shown = PlacementOfOrientation(page.stored.orientation);
  page.image = Placed(page.image, shown);
  if (SwapsSides(shown)) std::swap(page.xDpi, page.yDpi);
  SetDpi(page.image, page.xDpi, page.yDpi);
  if (palette && !colorMap.isEmpty()) {
    page.stored.colorMap = colorMap;
    page.stored.paletteBits = bps;
  }
  if (wideSamples) {
    page.stored.bitsPerSample = bps;
    page.stored.samplesPerPixel = spp;
    page.stored.photometric = photometric;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extra) {
      for (uint16_t i = 0; i < extraCount; ++i) page.stored.extraSamples.append(extra[i]);
    }
  }
  // Last: any change of the image after this makes the stored stream stale.
  if (!page.stored.jpegStream.isEmpty()) page.stored.jpegImageKey = page.image.cacheKey();
  in.TakeMessages();
  return page;
}

Resolution ReadResolution(TiffFile& in) {
  uint16_t unit = RESUNIT_INCH;
  float xres = 0, yres = 0;
  TIFFGetFieldDefaulted(in.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(in.get(), TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(in.get(), TIFFTAG_YRESOLUTION, &yres);
  return Resolution{DpiFrom(xres, unit), DpiFrom(yres, unit)};
}

QString ReadPageMark(TiffFile& in, unsigned tag) {
  const char* mark = nullptr;
  if (!TIFFGetField(in.get(), tag, &mark) || !mark) return {};
  return QString::fromUtf8(mark);
}

void WritePageMark(TiffFile& out, const QString& mark, unsigned tag) {
  if (!TIFFSetField(out.get(), tag, mark.toUtf8().constData())) out.Fail(QStringLiteral("marking page"));
}

QString ReadDescription(TiffFile& in) {
  const char* text = nullptr;
  if (!TIFFGetField(in.get(), TIFFTAG_IMAGEDESCRIPTION, &text) || !text) return {};
  return QString::fromUtf8(text);
}

void WriteDirectory(TiffFile& out, const Page& page, PageType type, Compression compression,
                    const QString& description) {
  if (page.isNull()) throw common::QmError(common::kInvalidArgument, QStringLiteral("No image to write"));
  if (!CompressionFits(type, compression)) {
    throw common::QmError(
        common::kInvalidArgument,
        QStringLiteral("Compression %1 cannot be used for page type %2").arg(int(compression)).arg(int(type)));
  }
  // A page that keeps samples beyond its type is written with them while it
  // keeps its type and a compression that takes them.
  const StoredLayout& kept = page.stored;
  // JPEG holds 8 bits a sample at most.
  const bool wideSamples = KeepsSamples(page) && type == page.type &&
                           (compression != Compression::Jpeg || kept.bitsPerSample == 8) &&
                           CompressionFits(type, compression) && compression != Compression::CcittGroup3 &&
                           compression != Compression::CcittGroup4 && compression != Compression::CcittGroup3OneD;
  QImage image = wideSamples ? ImageForSamples(page.image, kept) : ImageForType(page.image, type);
  if (type == PageType::Palette4 && image.colorCount() > 16) type = PageType::Palette8;
  // Stored rows stand as the page's orientation says: the page as shown is
  // put back into that order, and the tag kept.
  const Placement shown = PlacementOfOrientation(kept.orientation);
  image = Placed(image, Inverse(shown));
  const int xDpi = SwapsSides(shown) ? page.yDpi : page.xDpi;
  const int yDpi = SwapsSides(shown) ? page.xDpi : page.yDpi;
  // A colour table of fewer than 16 entries keeps its own bits a pixel.
  const bool palette = type == PageType::Palette4 || type == PageType::Palette8;
  int indexBits = 0;
  if (palette && kept.paletteBits > 0 && kept.paletteBits < 8 && image.colorCount() <= (1 << kept.paletteBits) &&
      type == PageType::Palette4) {
    indexBits = kept.paletteBits;
  }
  TIFF* tif = out.get();
  uint16_t bps = 8, spp = 1, photometric = PHOTOMETRIC_MINISBLACK;
  switch (type) {
    case PageType::BlackAndWhite:
      bps = 1;
      photometric = PHOTOMETRIC_MINISWHITE;
      break;
    case PageType::Gray4: bps = 4; break;
    case PageType::Gray8: break;
    case PageType::Palette4:
      bps = uint16_t(indexBits > 0 ? indexBits : 4);
      photometric = PHOTOMETRIC_PALETTE;
      break;
    case PageType::Palette8: photometric = PHOTOMETRIC_PALETTE; break;
    case PageType::Rgb24:
      spp = 3;
      photometric = PHOTOMETRIC_RGB;
      break;
  }
  if (wideSamples) {
    bps = uint16_t(kept.bitsPerSample);
    spp = uint16_t(kept.samplesPerPixel);
    photometric = uint16_t(kept.photometric);
  }
  // A page read from a TIFF keeps how it was stored; the layout applies
  // while its compression does.
  const StoredLayout& stored = page.stored;
  const bool sameCodec = stored.fromTiff && compression == page.compression;
  const bool ycbcr = sameCodec && compression == Compression::Jpeg && spp == 3 && stored.ycbcr;
  if (ycbcr) photometric = PHOTOMETRIC_YCBCR;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(kept.orientation >= 1 && kept.orientation <= 8 ? kept.orientation : 1));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, TiffCompression(compression));
  if (wideSamples) {
    const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    std::vector<uint16_t> extra(size_t(spp - colours), EXTRASAMPLE_UNASSALPHA);
    for (size_t i = 0; i < extra.size() && i < size_t(kept.extraSamples.size()); ++i)
      extra[i] = uint16_t(kept.extraSamples[qsizetype(i)]);
    if (!extra.empty()) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(extra.size()), extra.data());
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  }
  uint32_t blockRows = 8;
  if (compression == Compression::Jpeg) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, sameCodec && stored.jpegQuality > 0 ? stored.jpegQuality : 85);
    if (ycbcr) {
      // The pixels go in as RGB; the codec turns them into YCbCr, subsampled
      // as the page was.
      const uint16_t subH = uint16_t(std::clamp(stored.ycbcrSubsampling[0], 1, 4));
      const uint16_t subV = uint16_t(std::clamp(stored.ycbcrSubsampling[1], 1, 4));
      if (stored.ycbcrSubsamplingTag || subH != 2 || subV != 2) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, subH, subV);
      }
      if (stored.referenceBlackWhite.size() == 6) {
        TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, stored.referenceBlackWhite.constData());
      }
      blockRows = 8u * subV;
    }
  }
  const bool lzwOrDeflate = compression == Compression::Lzw || compression == Compression::Deflate;
  // Horizontal differencing works on whole bytes only.
  if (sameCodec && lzwOrDeflate && stored.predictor == PREDICTOR_HORIZONTAL && bps >= 8) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  // Fax pages go in one strip as scanners write them; JPEG strips must hold
  // whole blocks of 8 rows. A page from a TIFF keeps its strips' height (one
  // strip stays one strip), so a page turned and turned back is stored as
  // before.
  const bool fax = compression == Compression::CcittGroup3 || compression == Compression::CcittGroup4 ||
                   compression == Compression::CcittGroup3OneD;
  uint32_t rows = fax ? uint32_t(image.height()) : TIFFDefaultStripSize(tif, 0);
  if (sameCodec) rows = stored.rowsPerStrip > 0 ? uint32_t(stored.rowsPerStrip) : uint32_t(image.height());
  if (compression == Compression::Jpeg && rows < uint32_t(image.height())) {
    rows = std::max<uint32_t>(blockRows, rows / blockRows * blockRows);
  }
  // A tiled page stays tiled, with its tiles' size, unless its data go in
  // as one JPEG stream below; fax codes are written in strips.
  const bool keepStream = sameCodec && compression == Compression::Jpeg && !stored.jpegStream.isEmpty() &&
                          stored.jpegImageKey == page.image.cacheKey();
  const bool tiles = stored.fromTiff && stored.tileWidth > 0 && stored.tileHeight > 0 && !fax && !keepStream;
  if (tiles) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(stored.tileWidth));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(stored.tileHeight));
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::min<uint32_t>(rows, uint32_t(image.height())));
  }
  for (const auto& [tag, text] : stored.texts) TIFFSetField(tif, ttag_t(tag), text.constData());
  WriteCarriedTags(tif, stored.carried);
  if (stored.pageNumber[0] >= 0) {
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(stored.pageNumber[0]), uint16_t(stored.pageNumber[1]));
  }
  if (xDpi > 0 && yDpi > 0) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(xDpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(yDpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  if (photometric == PHOTOMETRIC_PALETTE) {
    const int entries = 1 << bps;
    std::vector<uint16_t> r(size_t(entries), 0), g(size_t(entries), 0), b(size_t(entries), 0);
    for (int i = 0; i < image.colorCount() && i < entries; ++i) {
      r[size_t(i)] = uint16_t(qRed(image.color(i)) * 257);
      g[size_t(i)] = uint16_t(qGreen(image.color(i)) * 257);
      b[size_t(i)] = uint16_t(qBlue(image.color(i)) * 257);
    }
    // The page's own table while the image still has its colours: its
    // entries keep their 16 bits.
    const QList<quint16>& map = kept.colorMap;
    bool ownTable = map.size() == 3 * entries && image.colorCount() <= entries;
    for (int i = 0; ownTable && i < image.colorCount(); ++i) {
      ownTable = image.color(i) == qRgb(map[i] >> 8, map[entries + i] >> 8, map[2 * entries + i] >> 8);
    }
    if (ownTable) {
      for (int i = 0; i < entries; ++i) {
        r[size_t(i)] = map[i];
        g[size_t(i)] = map[entries + i];
        b[size_t(i)] = map[2 * entries + i];
      }
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (!description.isEmpty()) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.toUtf8().constData());
  // A JPEG page whose stored stream still stands for its pixels (turned
  // without decoding) is written as that stream: nothing is lost.
  QByteArray tables, strip;
  if (keepStream && SplitJpegStream(stored.jpegStream, tables, strip)) {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(image.height()));
    TIFFSetField(tif, TIFFTAG_JPEGTABLES, uint32_t(tables.size()), tables.constData());
    if (TIFFWriteRawStrip(tif, 0, strip.data(), tmsize_t(strip.size())) < 0) out.Fail(QStringLiteral("writing page"));
  } else {
    if (ycbcr) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    const size_t bits = wideSamples ? size_t(spp) * bps : ScanlineBits(type, indexBits);
    RowWriter rows(out, uint32_t(image.width()), uint32_t(image.height()), (size_t(image.width()) * bits + 7) / 8,
                   bits, tiles ? uint32_t(stored.tileWidth) : 0, tiles ? uint32_t(stored.tileHeight) : 0);
    if (wideSamples)
      WriteWideSamples(rows, image, kept);
    else
      WriteScanlines(rows, image, type, indexBits);
  }
  if (!TIFFWriteDirectory(tif)) out.Fail(QStringLiteral("writing page"));
}

bool CopyDirectoryRaw(TiffFile& in, TiffFile& out, const QString* description) {
  TIFF* src = in.get();
  TIFF* dst = out.get();
  uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(src, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(src, TIFFTAG_PLANARCONFIG, &planar);
  if (!RawCopyable(compression) || TIFFIsTiled(src) || planar != PLANARCONFIG_CONTIG) return false;
  CheckDeclaredSizes(in);

  CopyTag<uint32_t>(src, dst, TIFFTAG_IMAGEWIDTH);
  CopyTag<uint32_t>(src, dst, TIFFTAG_IMAGELENGTH);
  CopyTag<uint16_t>(src, dst, TIFFTAG_BITSPERSAMPLE);
  CopyTag<uint16_t>(src, dst, TIFFTAG_SAMPLESPERPIXEL);
  CopyTag<uint16_t>(src, dst, TIFFTAG_PHOTOMETRIC);
  TIFFSetField(dst, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(dst, TIFFTAG_PLANARCONFIG, planar);
  CopyTag<uint16_t>(src, dst, TIFFTAG_FILLORDER);
  CopyTag<uint16_t>(src, dst, TIFFTAG_ORIENTATION);
  CopyTag<uint32_t>(src, dst, TIFFTAG_ROWSPERSTRIP);
  CopyTag<float>(src, dst, TIFFTAG_XRESOLUTION);
  CopyTag<float>(src, dst, TIFFTAG_YRESOLUTION);
  CopyTag<uint16_t>(src, dst, TIFFTAG_RESOLUTIONUNIT);
  CopyTag<uint16_t>(src, dst, TIFFTAG_SAMPLEFORMAT);
  if (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTRLE) {
    CopyTag<uint32_t>(src, dst, TIFFTAG_GROUP3OPTIONS);
  }
  if (compression == COMPRESSION_CCITTFAX4) CopyTag<uint32_t>(src, dst, TIFFTAG_GROUP4OPTIONS);
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
      compression == COMPRESSION_DEFLATE) {
    CopyTag<uint16_t>(src, dst, TIFFTAG_PREDICTOR);
  }
  if (compression == COMPRESSION_JPEG) {
    // The strips hold abbreviated JPEG streams; their tables go along.
    uint32_t tableSize = 0;
    void* tables = nullptr;
    if (TIFFGetField(src, TIFFTAG_JPEGTABLES, &tableSize, &tables) && tableSize > 0) {
      TIFFSetField(dst, TIFFTAG_JPEGTABLES, tableSize, tables);
    }
    uint16_t subH = 2, subV = 2;
    if (TIFFGetField(src, TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV)) {
      TIFFSetField(dst, TIFFTAG_YCBCRSUBSAMPLING, subH, subV);
    }
    float* reference = nullptr;
    if (TIFFGetField(src, TIFFTAG_REFERENCEBLACKWHITE, &reference)) {
      TIFFSetField(dst, TIFFTAG_REFERENCEBLACKWHITE, reference);
    }
  }
  uint16_t* r = nullptr;
  uint16_t *g = nullptr, *b = nullptr;
  if (TIFFGetField(src, TIFFTAG_COLORMAP, &r, &g, &b)) TIFFSetField(dst, TIFFTAG_COLORMAP, r, g, b);
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(src, TIFFTAG_EXTRASAMPLES, &extraCount, &extra)) {
    TIFFSetField(dst, TIFFTAG_EXTRASAMPLES, extraCount, extra);
  }
  const QString text = description ? *description : ReadDescription(in);
  if (!text.isEmpty()) TIFFSetField(dst, TIFFTAG_IMAGEDESCRIPTION, text.toUtf8().constData());
  CopyTextTags(src, dst);
  WriteCarriedTags(dst, ReadCarriedTags(src));

  std::vector<uint8_t> buffer;
  const tstrip_t strips = TIFFNumberOfStrips(src);
  for (tstrip_t s = 0; s < strips; ++s) {
    const uint64_t count = TIFFGetStrileByteCount(src, s);
    buffer.resize(size_t(std::max<uint64_t>(count, 1)));
    const tmsize_t got = TIFFReadRawStrip(src, s, buffer.data(), tmsize_t(count));
    if (got < 0) in.Fail(QStringLiteral("reading page"));
    if (TIFFWriteRawStrip(dst, s, buffer.data(), got) < 0) out.Fail(QStringLiteral("writing page"));
  }
  if (!TIFFWriteDirectory(dst)) out.Fail(QStringLiteral("writing page"));
  return true;
}

void CopyDirectory(TiffFile& in, TiffFile& out, const QString* description) {
  if (CopyDirectoryRaw(in, out, description)) return;
  const QString text = description ? *description : ReadDescription(in);
  const Page page = ReadDirectory(in);
  WriteDirectory(out, page, page.type, page.compression, text);
}

void ReplaceFile(const QString& path, const std::function<void(TiffFile& out)>& write, int expectedPages,
                 common::ExistingTarget existing) {
  const system::DocumentLock lock(path);
  common::FileReplacement file(path);
  const QString tempPath = file.temporaryPath();
  {
    TiffFile out(tempPath, "w");
    write(out);
    out.Close();
  }
  if (expectedPages >= 0) {
    TiffFile check(tempPath, "r");
    if (check.directoryCount() != expectedPages) {
      throw common::QmError(common::kPathFileAccessError,
                            QStringLiteral("Writing %1 gave %2 pages instead of %3")
                                .arg(path)
                                .arg(check.directoryCount())
                                .arg(expectedPages),
                            path);
    }
  }
  file.Commit(existing);
}

namespace {

// Closes the descriptor, which also lets go of its lock.
struct OpenFile {
  int fd = -1;
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the file that holds the name once its document lock is taken, with
// the local lock as well, and gives its state as opened. Throws
// common::QmError; system::DocumentBusy when another program held the local
// lock past the wait.
void OpenUnderName(const QString& path, OpenFile& file, struct stat& opened) {
  // The lock guards the file now under the name: a file opened before a
  // writer that takes no lock renamed a new one over it is opened again.
  for (int attempt = 0;; ++attempt) {
    // Documents lie in folders other accounts may write: a link or pipe put
    // under the name is never written through.
    file.fd = common::OpenInSharedFolder(path, O_RDWR);
    if (file.fd < 0) throw common::QmError::FromErrno(ENOENT, path);
    // The local lock as well, for programs here that know only that one
    // (flock(1), a tool that locks the file it writes). It is only ever
    // tried, and waited for by the one policy: an outside program that
    // holds it past the bound fails the document, said, rather than holding
    // this station and the locks it has without end. A file system without
    // locks (ENOLCK, EOPNOTSUPP) goes without it.
    int refused = 0;
    const bool taken = system::WaitForLock(
        [&] {
          for (;;) {
            if (::flock(file.fd, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) return false;
            refused = errno;
            return true;
          }
        },
        path);
    if (!taken) throw system::DocumentBusy(path);
    if (refused != 0 && refused != ENOLCK && refused != EOPNOTSUPP && refused != EINVAL)
      throw common::QmError::FromErrno(refused, path);
    if (::fstat(file.fd, &opened) != 0) throw common::QmError::FromErrno(errno, path);
    struct stat named {};
    if (::lstat(common::NameBytes(path).constData(), &named) != 0) throw common::QmError::FromErrno(errno, path);
    if (named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) return;
    if (attempt >= 100)
      throw common::QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), path,
                            QStringLiteral("the file keeps being replaced while it is opened"));
    ::close(file.fd);
    file.fd = -1;
  }
}

// Runs write() on the file through io; on a failure the file is cut back to
// its old size and the error thrown.
void WriteNewPart(const QString& path, const char* mode, int fd, off_t oldSize, InPlaceIo& io,
                  const std::function<void(TiffFile& out)>& write) {
  try {
    try {
      TiffFile out(path, mode, io);
      write(out);
      out.Close();
    } catch (const common::QmError&) {
      // libtiff words a full disk as a write failure; the system's error says it.
      if (io.writeError() != 0) throw common::QmError::FromErrno(io.writeError(), path);
      throw;
    }
    if (io.writeError() != 0) throw common::QmError::FromErrno(io.writeError(), path);
  } catch (...) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd, oldSize);
    throw;
  }
}

}  // namespace

void UpdateInPlace(const QString& path, const char* mode, const std::function<void(TiffFile& out)>& write,
                   common::AppendFlush links) {
  const system::DocumentLock lock(path);
  OpenFile file;
  struct stat before {};
  OpenUnderName(path, file, before);
  InPlaceIo io(file.fd, uint64_t(before.st_size));
  WriteNewPart(path, mode, file.fd, before.st_size, io, write);
  try {
    io.Flush(path);
  } catch (...) {
    [[maybe_unused]] const int ignored = ::ftruncate(file.fd, before.st_size);
    throw;
  }
  if (links == common::AppendFlush::ToDisk)
    io.Commit(path);
  else
    io.MakeHeld(path);
}

namespace {

std::map<uint64_t, QByteArray> ToIo(const std::map<quint64, QByteArray>& writes) {
  return {writes.begin(), writes.end()};
}

// The file opened for held links must be the one they were held for, as
// large as they left it: another writer would have written past them.
void RequireHeldFile(const QString& path, const struct stat& opened, const HeldLinks& held) {
  if (held.writes.empty()) return;
  if (quint64(opened.st_dev) != held.device || quint64(opened.st_ino) != held.inode ||
      quint64(opened.st_size) != held.size) {
    throw common::QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen), path,
                          QStringLiteral("the file changed while pages were being added to it"));
  }
}

}  // namespace

void UpdateHeld(const QString& path, const char* mode, const std::function<void(TiffFile& out)>& write,
                HeldLinks& held) {
  const system::DocumentLock lock(path);
  OpenFile file;
  struct stat before {};
  OpenUnderName(path, file, before);
  RequireHeldFile(path, before, held);
  InPlaceIo io(file.fd, uint64_t(before.st_size));
  io.Hold(ToIo(held.writes));
  WriteNewPart(path, mode, file.fd, before.st_size, io, write);
  if (held.writes.empty()) held.start = quint64(before.st_size);
  const std::map<uint64_t, QByteArray> writes = io.TakeHeld();
  held.writes = {writes.begin(), writes.end()};
  held.device = quint64(before.st_dev);
  held.inode = quint64(before.st_ino);
  held.size = io.end();
}

void MakeHeld(const QString& path, HeldLinks& held) {
  if (held.writes.empty()) return;
  const system::DocumentLock lock(path);
  OpenFile file;
  struct stat opened {};
  OpenUnderName(path, file, opened);
  RequireHeldFile(path, opened, held);
  InPlaceIo io(file.fd, held.size);
  io.Hold(ToIo(held.writes));
  // The links among the new pages first, which no reader sees yet; then,
  // once all of that is on disk, the one small write into the document as
  // it was that links them all in.
  io.MakeHeld(path, held.start, UINT64_MAX);
  io.Flush(path);
  io.MakeHeld(path, 0, held.start);
  held = HeldLinks();
  try {
    io.Flush(path);
  } catch (const common::QmError& e) {
    // The linking write is made: the pages are in the document, only not
    // yet known to be on disk.
    throw common::MovedNotFlushed(e.number(), e.description(), e.path(), e.detail());
  }
}

namespace {

// One open descriptor on each file system the files are on, to flush it,
// closed with this.
class FileSystems {
 public:
  FileSystems() = default;
  FileSystems(const FileSystems&) = delete;
  FileSystems& operator=(const FileSystems&) = delete;
  ~FileSystems() {
    for (const auto& [device, fd] : fds_) ::close(fd);
  }

  // Keeps a descriptor on the file system of `path`, which was opened as
  // `opened`, unless one is kept already.
  void Add(const QString& path, const struct stat& opened) {
    if (fds_.contains(opened.st_dev)) return;
    // A descriptor of its own: a copy of the file's would keep the file's
    // local lock after it is closed.
    const int fd = ::open(common::NameBytes(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat now {};
    if (fd >= 0 && ::fstat(fd, &now) == 0 && now.st_dev == opened.st_dev)
      fds_[opened.st_dev] = fd;
    else if (fd >= 0)
      ::close(fd);
  }

  // Flushes each; the system's error for each whose flush failed, 0 for
  // each flushed. A file system without a descriptor is missing.
  std::map<dev_t, int> Flush() const {
    std::map<dev_t, int> errors;
    for (const auto& [device, fd] : fds_) errors[device] = ::syncfs(fd) == 0 ? 0 : errno;
    return errors;
  }

 private:
  std::map<dev_t, int> fds_;
};

}  // namespace

std::vector<ManyChange> UpdateManyInPlace(const QStringList& paths, const char* mode,
                                          const std::function<void(int index, TiffFile& out)>& write) {
  struct Staged {
    int index;
    struct stat before;
    uint64_t end;
    std::map<uint64_t, QByteArray> held;
  };
  std::vector<ManyChange> changes(size_t(paths.size()));
  std::vector<Staged> staged;
  FileSystems systems;
  // First every file's new part, linked nowhere yet.
  for (int i = 0; i < paths.size(); ++i) {
    try {
      const system::DocumentLock lock(paths[i]);
      OpenFile file;
      struct stat before {};
      OpenUnderName(paths[i], file, before);
      InPlaceIo io(file.fd, uint64_t(before.st_size));
      WriteNewPart(paths[i], mode, file.fd, before.st_size, io, [&](TiffFile& out) { write(i, out); });
      systems.Add(paths[i], before);
      staged.push_back({i, before, io.end(), io.TakeHeld()});
    } catch (const common::QmError& e) {
      // This file is left as it was. What libtiff refused with no system
      // error behind it may go another way.
      changes[size_t(i)].change.error = e;
      changes[size_t(i)].otherWay = e.number() == common::kInvalidFileFormat;
    }
  }
  // Then, once all of that is on disk, the links to it, and those flushed.
  const std::map<dev_t, int> newParts = systems.Flush();
  std::vector<const Staged*> linked;
  for (const Staged& change : staged) {
    const QString& path = paths[change.index];
    ManyChange& result = changes[size_t(change.index)];
    try {
      const system::DocumentLock lock(path);
      OpenFile file;
      struct stat now {};
      OpenUnderName(path, file, now);
      const bool same = now.st_dev == change.before.st_dev && now.st_ino == change.before.st_ino &&
                        uint64_t(now.st_size) == change.end;
      const auto flushed = newParts.find(change.before.st_dev);
      if (flushed == newParts.end() || flushed->second != 0) {
        // The new part may not be on disk: it is cut off again.
        if (same) {
          [[maybe_unused]] const int ignored = ::ftruncate(file.fd, change.before.st_size);
        }
        if (flushed != newParts.end()) {
          result.change.error = common::QmError::FromErrno(flushed->second, path);
        } else {
          // Its file system could not be reached to flush: the file alone
          // is flushed when it goes another way.
          result.change.error = common::QmError::FromErrno(EBADF, path);
          result.otherWay = true;
        }
        continue;
      }
      if (!same) {
        // Changed by someone else since: left as it is.
        result.change.error = common::QmError(common::kFileAlreadyOpen, common::DescriptionOf(common::kFileAlreadyOpen),
                                              path, QStringLiteral("the file changed while it was being written"));
        result.otherWay = true;
        continue;
      }
      InPlaceIo io(file.fd, uint64_t(change.before.st_size));
      io.Hold(change.held);
      io.MakeHeld(path);
      linked.push_back(&change);
    } catch (const common::QmError& e) {
      result.change.error = e;
    }
  }
  const std::map<dev_t, int> links = systems.Flush();
  for (const Staged* change : linked) {
    const auto flushed = links.find(change->before.st_dev);
    if (flushed == links.end() || flushed->second == 0) continue;
    // The links are made: the change is in the file, only not known to be
    // on disk.
    ManyChange& result = changes[size_t(change->index)];
    result.change.error = common::QmError::FromErrno(flushed->second, paths[change->index]);
    result.change.unflushed = true;
  }
  return changes;
}

}  // namespace platform::imaging::detail
