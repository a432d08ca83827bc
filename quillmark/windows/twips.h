#pragma once
// Sizes in the windows are worked out in twips (1440 to the logical
// inch) and set in pixels at the screen's logical resolution.

#include <QWidget>
#include <QtGlobal>

namespace quillmark {

inline int TwipsToPixels(int twips, const QWidget& w) {
  return qRound(twips * w.logicalDpiX() / 1440.0);
}
inline int PixelsToTwips(int pixels, const QWidget& w) {
  return qRound(pixels * 1440.0 / w.logicalDpiX());
}

}  // namespace quillmark
