#pragma once
// The eight ways a page can lie on its sheet: the four quarter turns, each
// with or without a mirror image. A TIFF's Orientation tag names one of them
// (how its stored rows stand to the page as a viewer shows it), and every
// turn of a page is one of them; moving pixels by one keeps each pixel as it
// is, so a palette's indexes and 16-bit samples come through whole.

#include <QImage>

namespace platform::imaging {

// Where a pixel goes, in coordinates about the page's centre with y going
// down: (x, y) becomes (a x + b y, c x + d y). Each of a..d is -1, 0 or 1.
struct Placement {
  int a = 1, b = 0, c = 0, d = 1;
  bool operator==(const Placement&) const = default;
};

inline constexpr Placement kUpright{1, 0, 0, 1};
inline constexpr Placement kTurnRight{0, -1, 1, 0};
inline constexpr Placement kTurnLeft{0, 1, -1, 0};
inline constexpr Placement kHalfTurn{-1, 0, 0, -1};
inline constexpr Placement kMirrorAcross{-1, 0, 0, 1};  // left and right swapped
inline constexpr Placement kMirrorDown{1, 0, 0, -1};    // top and bottom swapped
inline constexpr Placement kTranspose{0, 1, 1, 0};      // about the falling diagonal
inline constexpr Placement kTransverse{0, -1, -1, 0};   // about the rising diagonal

// From the stored rows to the page as shown, for Orientation 1 to 8; any
// other value counts as 1, as viewers take it.
Placement PlacementOfOrientation(int orientation);

// `first`, then `then`.
Placement Followed(const Placement& first, const Placement& then);
Placement Inverse(const Placement& placement);
// Width and height change places.
bool SwapsSides(const Placement& placement);

// The image moved so; any format of whole bytes a pixel, and Format_Mono.
// Colour table and resolution go along (the resolutions swap with the sides).
QImage Placed(const QImage& image, const Placement& placement);

}  // namespace platform::imaging
