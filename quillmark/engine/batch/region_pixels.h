#pragma once

#include <QString>

namespace quillmark {

// The black pixels of a rectangle (image pixels) of a page (0-based, the
// first unless given) of a TIF file, for OMR zones; -1 for any other file and
// for any failure.
qint32 CountRegionPixels(const QString& imagePath, qint32 x, qint32 y, qint32 width, qint32 height, int page = 0);

}  // namespace quillmark
