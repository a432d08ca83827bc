#pragma once
// Small pictures of pages for the viewer's grid and page strip.

#include <QImage>
#include <QSize>
#include <QString>

namespace platform::imaging {

// Speed reduces the cheapest way the page allows (black and white pages
// scaled to grey by leptonica, JPEG files decoded at a reduced size); Quality
// averages every page pixel into the thumbnail. The values are those of the viewer's
// scale choice.
enum class ThumbnailScale { Speed = 0, Quality = 4 };

// Page (1-based) of the file fitted into box, keeping its proportions (a
// page that is smaller already keeps its size). Throws common::QmError when
// the page cannot be read.
QImage PageThumbnail(const QString& path, int page, const QSize& box, ThumbnailScale scale);

}  // namespace platform::imaging
