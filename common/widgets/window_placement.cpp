/*
 * Measures a window with its frame and puts it back at a saved outer rectangle. PlaceWindow picks
 * a screen by overlap and fits the rectangle into that screen's available area. It then takes the
 * frame off the size before resizing.
 */
#include "common/widgets/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace common {

QMargins FrameMargins(QWidget& window) {
  window.winId();
  const QRect outer = window.frameGeometry();
  const QRect inner = window.geometry();
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                  outer.bottom() - inner.bottom());
}

QRect OuterRect(QWidget& window) {
  // Called only so that the platform window exists before its frame is read.
  FrameMargins(window);
  return window.frameGeometry();
}

QRect FitIntoArea(const QRect& outer, const QRect& area) {
  const int width = std::min(outer.width(), area.width());
  const int height = std::min(outer.height(), area.height());
  // The size was limited first, so the upper bound cannot fall below the lower. A left of 1200
  // with width 400, in an area 1366 wide from 0, becomes 966.
  const int left = std::clamp(outer.left(), area.left(), area.left() + area.width() - width);
  const int top = std::clamp(outer.top(), area.top(), area.top() + area.height() - height);
  return QRect(left, top, width, height);
}

namespace {

QRect AvailableAreaFor(const QRect& outer) {
  const QScreen* best = QGuiApplication::primaryScreen();
  qint64 bestOverlap = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect overlap = screen->geometry().intersected(outer);
    const qint64 size = qint64(overlap.width()) * overlap.height();
    // Strictly greater, so a tie keeps the earlier screen and a rectangle off every screen keeps
    // the primary one.
    if (size > bestOverlap) {
      bestOverlap = size;
      best = screen;
    }
  }
  return best ? best->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

void PlaceWindow(QWidget& window, const QRect& outer) {
  const QRect fitted = FitIntoArea(outer, AvailableAreaFor(outer));
  const QMargins frame = FrameMargins(window);
  window.resize(fitted.size().shrunkBy(frame));
  window.move(fitted.topLeft());
}

}  // namespace common
