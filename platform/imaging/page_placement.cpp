/*
 * Works out where pixels go when a page is turned or mirrored, then moves them unchanged.
 * Placements are small integer matrices that Followed combines and Inverse reverses. Placed runs
 * backwards: for each target pixel it finds the source pixel through the inverse, so no target
 * pixel is left unset. One-bit images are moved bit by bit, whole-byte formats by copying.
 */
#include "platform/imaging/page_placement.h"

#include <cstring>

#include "common/qm_error.h"

namespace platform::imaging {

Placement PlacementOfOrientation(int orientation) {
  switch (orientation) {
    case 2: return kMirrorAcross;
    case 3: return kHalfTurn;
    case 4: return kMirrorDown;
    case 5: return kTranspose;
    case 6: return kTurnRight;
    case 7: return kTransverse;
    case 8: return kTurnLeft;
    default: return kUpright;
  }
}

// The matrix product then * first, so the order of the arguments matters. Two kTurnRight give a =
// 0*0 + (-1)*1 = -1 and d = 1*(-1) + 0*0 = -1, which is kHalfTurn.
Placement Followed(const Placement& first, const Placement& then) {
  return Placement{then.a * first.a + then.b * first.c, then.a * first.b + then.b * first.d,
                   then.c * first.a + then.d * first.c, then.c * first.b + then.d * first.d};
}

Placement Inverse(const Placement& p) {
  // Orthogonal: the inverse is the transpose.
  return Placement{p.a, p.c, p.b, p.d};
}

bool SwapsSides(const Placement& p) {
  // Each row of a placement has one entry that is not zero, so a == 0 means that x comes from y.
  return p.a == 0;
}

QImage Placed(const QImage& source, const Placement& placement) {
  if (placement == kUpright) return source;
  const QImage image = source.format() == QImage::Format_MonoLSB ? source.convertToFormat(QImage::Format_Mono) : source;
  const int w = image.width(), h = image.height();
  const bool swap = SwapsSides(placement);
  const int outW = swap ? h : w, outH = swap ? w : h;
  QImage out(outW, outH, image.format());
  if (out.isNull()) {
    throw common::QmError(common::kInternalError,
                          QStringLiteral("No memory to turn a page of %1 x %2 pixels").arg(w).arg(h));
  }
  if (image.colorCount() > 0) out.setColorTable(image.colorTable());
  out.setDotsPerMeterX(swap ? image.dotsPerMeterY() : image.dotsPerMeterX());
  out.setDotsPerMeterY(swap ? image.dotsPerMeterX() : image.dotsPerMeterY());
  // The source pixel of each target pixel, in doubled coordinates about the
  // centre so that even sizes need no halves: source = inverse * target.
  const Placement back = Inverse(placement);
  const auto sourceOf = [&](int x, int y, int& sx, int& sy) {
    // With kTurnRight on 3 x 2 pixels, target (0, 0) has cx = -1 and cy = -2, giving source (0,
    // 1), the bottom left. The sums are even, so halving is exact.
    const int cx = 2 * x - (outW - 1), cy = 2 * y - (outH - 1);
    sx = (back.a * cx + back.b * cy + (w - 1)) / 2;
    sy = (back.c * cx + back.d * cy + (h - 1)) / 2;
  };
  const int depth = image.depth();
  if (depth == 1) {
    // A new QImage holds undefined bits, and the loop below only sets ones.
    out.fill(0);
    for (int y = 0; y < outH; ++y) {
      uchar* line = out.scanLine(y);
      for (int x = 0; x < outW; ++x) {
        int sx = 0, sy = 0;
        sourceOf(x, y, sx, sy);
        if (image.constScanLine(sy)[sx >> 3] & (0x80 >> (sx & 7))) line[x >> 3] |= uchar(0x80 >> (x & 7));
      }
    }
    return out;
  }
  if (depth % 8 != 0) {
    throw common::QmError(common::kInvalidArgument,
                          QStringLiteral("A page of %1 bits a pixel cannot be turned").arg(depth));
  }
  const int bytes = depth / 8;
  for (int y = 0; y < outH; ++y) {
    uchar* line = out.scanLine(y);
    int sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
    sourceOf(0, y, sx0, sy0);
    // A target one pixel wide has no second pixel to measure from, so the step is 0.
    sourceOf(outW > 1 ? 1 : 0, y, sx1, sy1);
    // Along a target row the source moves by a fixed step.
    const int dx = sx1 - sx0, dy = sy1 - sy0;
    int sx = sx0, sy = sy0;
    for (int x = 0; x < outW; ++x, sx += dx, sy += dy) {
      std::memcpy(line + size_t(x) * size_t(bytes), image.constScanLine(sy) + size_t(sx) * size_t(bytes),
                  size_t(bytes));
    }
  }
  return out;
}

}  // namespace platform::imaging
