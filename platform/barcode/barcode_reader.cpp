#include "platform/barcode/barcode_reader.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QMutex>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/barcode/detail/symbologies.h"
#include "platform/imaging/page_file.h"

namespace platform::barcode {

namespace {

// zxing-cpp 1.4.0 aborts on an assertion when one call looks for several
// symbols on a page with a linear barcode, so every call asks for one symbol;
// the symbol found is then blanked out and the page read again.
const int kMaxSymbolsPerPage = 64;
const int kDarkLevel = 128;

struct Symbol {
  QString value;
  QRect rect;
};

bool IsDark(const QImage& lum, int x, int y) {
  return lum.constScanLine(y)[x] < kDarkLevel;
}

// How far a row (or column) agrees with a reference one over a span: the bars
// of a linear symbol run straight across it, text and pictures do not.
double Agreement(const QImage& lum, bool rows, int line, int reference, int from, int to) {
  int same = 0;
  for (int i = from; i <= to; ++i) {
    const bool a = rows ? IsDark(lum, i, line) : IsDark(lum, line, i);
    const bool b = rows ? IsDark(lum, i, reference) : IsDark(lum, reference, i);
    same += a == b;
  }
  return double(same) / double(to - from + 1);
}

// From the first to the last dark pixel of a row (or column) within [from, to].
std::pair<int, int> DarkSpan(const QImage& lum, bool row, int line, int from, int to) {
  auto dark = [&](int i) { return row ? IsDark(lum, i, line) : IsDark(lum, line, i); };
  int first = from, last = to;
  while (first < to && !dark(first)) ++first;
  while (last > first && !dark(last)) --last;
  return {first, last};
}

// The reader gives a linear symbol's position as the scan lines it used, at
// times with some of the quiet zone; the symbol runs from its first bar to its
// last and is as high as its bars, found by following them up and down.
QRect WholeLinearSymbol(const QImage& lum, const QRect& found) {
  const QRect page = lum.rect();
  const bool horizontal = found.width() >= found.height();
  QRect r = found.intersected(page);
  if (r.isEmpty()) return r;
  if (horizontal) {
    const auto [first, last] = DarkSpan(lum, true, r.center().y(), r.left(), r.right());
    r.setLeft(first);
    r.setRight(last);
  } else {
    const auto [first, last] = DarkSpan(lum, false, r.center().x(), r.top(), r.bottom());
    r.setTop(first);
    r.setBottom(last);
  }
  const double kSameBars = 0.85;
  if (horizontal) {
    const int reference = r.center().y();
    int top = r.top(), bottom = r.bottom();
    while (top > 0 && Agreement(lum, true, top - 1, reference, r.left(), r.right()) >= kSameBars) --top;
    while (bottom < page.bottom() && Agreement(lum, true, bottom + 1, reference, r.left(), r.right()) >= kSameBars) {
      ++bottom;
    }
    return QRect(QPoint(r.left(), top), QPoint(r.right(), bottom));
  }
  const int reference = r.center().x();
  int left = r.left(), right = r.right();
  while (left > 0 && Agreement(lum, false, left - 1, reference, r.top(), r.bottom()) >= kSameBars) --left;
  while (right < page.right() && Agreement(lum, false, right + 1, reference, r.top(), r.bottom()) >= kSameBars) {
    ++right;
  }
  return QRect(QPoint(left, r.top()), QPoint(right, r.bottom()));
}

QRect BoundingRect(const ZXing::Position& position) {
  int left = position[0].x, right = position[0].x, top = position[0].y, bottom = position[0].y;
  for (const auto& p : position) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The symbol with its quiet zone, painted white.
void Blank(QImage& lum, const QRect& symbol, bool linear, bool horizontal) {
  const int along = std::max(12, (horizontal ? symbol.width() : symbol.height()) / 8);
  const int across = linear ? 4 : along;
  const QRect zone =
      horizontal ? symbol.adjusted(-along, -across, along, across) : symbol.adjusted(-across, -along, across, along);
  const QRect clipped = zone.intersected(lum.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    std::fill_n(lum.scanLine(y) + clipped.left(), clipped.width(), uchar(255));
  }
}

// Grey levels for the reader. Qt's own conversion of a black and white page
// takes longer than reading its barcodes, so those pages are expanded here.
QImage Luminance(const QImage& image, const QRect& area) {
  if (image.format() != QImage::Format_Mono) {
    return image.copy(area).convertToFormat(QImage::Format_Grayscale8);
  }
  const uchar zero = uchar(qGray(image.color(0))), one = uchar(qGray(image.color(1)));
  std::array<std::array<uchar, 8>, 256> expanded;
  for (int byte = 0; byte < 256; ++byte) {
    for (int bit = 0; bit < 8; ++bit) expanded[size_t(byte)][size_t(bit)] = (byte >> (7 - bit)) & 1 ? one : zero;
  }
  QImage lum(area.size(), QImage::Format_Grayscale8);
  const int first = area.left(), last = area.right();
  for (int y = 0; y < area.height(); ++y) {
    const uchar* in = image.constScanLine(area.top() + y);
    uchar* out = lum.scanLine(y);
    int sx = first;
    for (; sx <= last && (sx & 7); ++sx) *out++ = expanded[in[sx >> 3]][size_t(sx & 7)];
    for (; sx + 7 <= last; sx += 8, out += 8) std::memcpy(out, expanded[in[sx >> 3]].data(), 8);
    for (; sx <= last; ++sx) *out++ = expanded[in[sx >> 3]][size_t(sx & 7)];
  }
  return lum;
}

void WarnUnsupportedOnce(quint32 typeMask) {
  static QMutex mutex;
  static QSet<QString> warned;
  const QMutexLocker lock(&mutex);
  for (const QString& name : UnsupportedSymbologies(typeMask)) {
    if (warned.contains(name)) continue;
    warned.insert(name);
    std::fprintf(stderr, "Barcode symbology not supported, not read: %s\n", name.toUtf8().constData());
  }
}

}  // namespace

std::vector<Barcode> ReadBarcodes(const QImage& image, quint32 typeMask, const QRect& region) {
  WarnUnsupportedOnce(typeMask);
  const detail::ReadPlan plan = detail::PlanFor(typeMask);
  std::vector<Barcode> barcodes;
  if (image.isNull() || !plan.formats) return barcodes;

  const QRect area = region.isEmpty() ? image.rect() : region.intersected(image.rect());
  if (area.isEmpty()) return barcodes;
  QImage lum = Luminance(image, area);

  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormats(ZXing::BarcodeFormat(plan.formats)));
  hints.setTryHarder(true);
  hints.setTryRotate(true);
  hints.setMaxNumberOfSymbols(1);
  // A black-and-white page is a scan at an office resolution, which carries
  // its symbols at full size: the reader's smaller copies of the whole page
  // (for symbols too large to find otherwise) cost more than the page's
  // reading itself.
  if (image.format() == QImage::Format_Mono) hints.setTryDownscale(false);
  hints.setEanAddOnSymbol(plan.addOns == detail::ReadPlan::AddOns::Require ? ZXing::EanAddOnSymbol::Require
                          : plan.addOns == detail::ReadPlan::AddOns::Read  ? ZXing::EanAddOnSymbol::Read
                                                                           : ZXing::EanAddOnSymbol::Ignore);

  std::vector<Symbol> seen;
  for (int i = 0; i < kMaxSymbolsPerPage; ++i) {
    const ZXing::ImageView view(lum.constBits(), lum.width(), lum.height(), ZXing::ImageFormat::Lum,
                                int(lum.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) break;
    const bool linear =
        (static_cast<quint32>(result.format()) & static_cast<quint32>(ZXing::BarcodeFormat::LinearCodes)) != 0;
    const QRect found = BoundingRect(result.position());
    const QRect rect = linear ? WholeLinearSymbol(lum, found) : found.intersected(lum.rect());
    const QString text = QString::fromStdString(result.text());
    const bool repeated = std::any_of(seen.begin(), seen.end(),
                                      [&](const Symbol& s) { return s.value == text && s.rect.intersects(rect); });
    if (repeated || rect.isEmpty()) break;
    seen.push_back({text, rect});

    const detail::SymbolInfo info{static_cast<quint32>(result.format()), text,
                                  QString::fromStdString(result.symbologyIdentifier())};
    if (const auto accepted = detail::Accept(plan, info)) {
      barcodes.push_back({accepted->value, rect.translated(area.topLeft()), accepted->name});
    }
    Blank(lum, rect, linear, !linear || found.width() >= found.height());
  }
  std::sort(barcodes.begin(), barcodes.end(), [](const Barcode& a, const Barcode& b) {
    if (a.rect.top() != b.rect.top()) return a.rect.top() < b.rect.top();
    return a.rect.left() < b.rect.left();
  });
  return barcodes;
}

std::vector<Barcode> ReadBarcodesFromFile(const QString& path, quint32 typeMask, const QRect& region) {
  const imaging::Page page = imaging::ReadPage(path, 1);
  return ReadBarcodes(page.image, typeMask, region);
}

}  // namespace platform::barcode
