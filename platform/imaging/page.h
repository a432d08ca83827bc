#pragma once
// One page of an image file as the engine works on it: its pixels, what kind
// of page it is, how it was compressed and its resolution.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>

#include "platform/imaging/page_codes.h"

namespace platform::imaging {

// The most pixels one page may have: an A0 sheet at 600 dpi (about 19,900 by
// 28,100) fits with room to spare; anything larger is not a scanned page.
inline constexpr quint64 kMaxPagePixels = 600'000'000;

// How a TIFF page was stored, beyond its type and compression, so a page
// written again after an edit keeps all the edit did not change.
struct StoredLayout {
  bool fromTiff = false;
  int predictor = 1;     // LZW and Deflate: 1 none, 2 horizontal differencing
  int rowsPerStrip = 0;  // 0: the whole page in one strip
  bool ycbcr = false;    // a JPEG page kept as YCbCr
  int ycbcrSubsampling[2] = {2, 2};
  bool ycbcrSubsamplingTag = false;  // stored, not taken as the default
  int jpegQuality = 0;               // what its quantization tables were made with; 0: not known
  int pageNumber[2] = {-1, -1};      // the PageNumber tag; -1: none
  QList<float> referenceBlackWhite;  // of a YCbCr page, when stored
  // A JPEG page in one strip as one whole JPEG stream (its tables and its
  // data), so a turn can be made on the stored data without decoding it.
  // It stands for the page only while the image is the one it was kept
  // with (QImage::cacheKey equal to jpegImageKey): any change of the pixels
  // makes it stale, and the page is then encoded anew.
  QByteArray jpegStream;
  qint64 jpegImageKey = 0;
  // The page's descriptive text tags (DocumentName, Software, Artist, ...)
  // by tag number; the ImageDescription is written by the callers.
  QList<QPair<int, QByteArray>> texts;
  // The other tags that say what the page is rather than how its data are
  // laid out (SubfileType, WhitePoint, PrimaryChromaticities, an ICC
  // profile, ...), by tag number, each value as libtiff hands it over.
  QList<QPair<int, QByteArray>> carried;
  // Samples the page types do not hold (16 bits a sample, an alpha sample):
  // the image then holds them whole (Format_Grayscale16 for one 16-bit grey
  // sample, Format_RGBA64 otherwise, grey in all three colours), and the
  // page is written back with these. bitsPerSample 0: the page fits its type.
  int bitsPerSample = 0;
  int samplesPerPixel = 0;
  int photometric = 0;
  QList<int> extraSamples;  // the ExtraSamples tag: 1 associated alpha, 2 unassociated
  // The Orientation tag: how the stored rows stand to the page as a viewer
  // shows it. The image always holds the page as shown; it is put back into
  // the stored order when written, under the same tag.
  int orientation = 1;
  // A colour-table page's own table with its 16-bit entries (all reds, then
  // greens, then blues) and its bits a pixel: written again as it was while
  // the image's colours are still the table's.
  QList<quint16> colorMap;
  int paletteBits = 0;
  // A tiled page's tile size; 0: strips.
  int tileWidth = 0;
  int tileHeight = 0;
};

struct Page {
  // Black and white pages are QImage::Format_Mono with index 1 black; grey
  // pages Format_Grayscale8; colour-table pages Format_Indexed8; true colour
  // Format_RGB32; pages with samples beyond those (stored.bitsPerSample set)
  // Format_Grayscale16 or Format_RGBA64.
  QImage image;
  PageType type = PageType::Rgb24;
  Compression compression = Compression::None;
  int xDpi = 0;  // 0: the file does not say
  int yDpi = 0;
  // What the decoder complained of while reading a damaged page ("Line
  // length mismatch at line 12 ..."), empty for a clean one. Such a page
  // still shows, but writing it again would make the damage permanent.
  QString decodeErrors;
  // Set for a page read from a TIFF.
  StoredLayout stored;

  bool isNull() const { return image.isNull(); }
};

// The image in the form Page keeps for the type (see above), converting when needed.
QImage ImageForType(const QImage& image, PageType type);

// Whether the page keeps samples beyond its type (see StoredLayout).
bool KeepsSamples(const Page& page);

// What kind of page it is, for a message: "a 16-bit colour page with
// alpha", "a colour-table page", ...
QString PageKind(const Page& page);

// The image in the form that holds the page's kept samples.
QImage ImageForSamples(const QImage& image, const StoredLayout& stored);

// The page type an image of that form naturally has.
PageType TypeOfImage(const QImage& image);

}  // namespace platform::imaging
