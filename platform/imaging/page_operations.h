#pragma once
// Image operations on one page, over leptonica: each takes a page and returns
// the changed page, keeping its type, compression and resolution (a quarter
// turn swaps the two resolutions; black and white conversion changes the type).

#include <QRect>
#include <optional>

#include "platform/imaging/page.h"

namespace platform::imaging {

// A quarter turn clockwise.
Page RotateQuarterTurn(const Page& page);

// A quarter turn counter-clockwise.
Page RotateQuarterTurnLeft(const Page& page);

// A half turn: the page turned upside down, as for a sheet fed the wrong way.
Page HalfTurn(const Page& page);

// Black and white swapped; grey and colour pages become their negative.
Page Invert(const Page& page);

// The page trimmed to its content (what is darker than half intensity) with a
// margin of a tenth of an inch kept round it. Nothing when there is nothing
// to trim: a page without content, or content that reaches the margin.
std::optional<Page> TrimBorder(const Page& page);

// Straightens a page scanned at a slight angle; a straight page is returned as it was.
Page Deskew(const Page& page);

// Removes specks of up to strength x strength pixels: black and white pages
// lose such dots, grey and colour pages go through a median filter of the
// next odd size above the strength. The default strength is what the
// engine's clean-up uses: dots of at most 2 x 2, a 3 x 3 median.
inline constexpr int kDefaultDespeckleStrength = 2;
Page Despeckle(const Page& page, int strength = kDefaultDespeckleStrength);

// Black and white by luminance: below 128 of 255 is black. A JPEG-compressed
// page takes CCITT G4 instead, which is what black and white pages use.
Page ConvertToBlackAndWhite(const Page& page);

// The part of the page inside rect (image pixels), clipped to the page.
// Throws common::QmError when nothing of rect lies on the page.
Page Crop(const Page& page, const QRect& rect);

// The black and white image of the same conversion, for any image.
QImage BlackAndWhiteImage(const QImage& image);

}  // namespace platform::imaging
