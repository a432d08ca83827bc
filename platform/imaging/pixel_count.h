#pragma once
// The black pixels of a rectangle of a page, for OMR.

#include <QRect>
#include <QString>
#include <QtGlobal>

namespace platform::imaging {

// Counts the black pixels of rect (image pixels, clipped to the page) on page
// (0-based) of the image file. Grey and colour pages are first converted to
// black and white as ConvertToBlackAndWhite does. -1 on any failure: the file
// cannot be read, there is no such page, or rect lies wholly off the page.
qint64 CountBlackPixels(const QString& imagePath, int page, const QRect& rect);

}  // namespace platform::imaging
