/*
 * Turns mouse positions and distances into page rectangles and scroll steps, and picks the next
 * field to type into. Everything is computed from the arguments, with no state kept between calls.
 * Both the rectangle and the scroll arithmetic round through RoundHalfEven, so 2.5 becomes 2 and
 * 3.5 becomes 4.
 */
#include "quillmark/engine/viewer/mouse_rules.h"

#include <QStringList>
#include <cmath>

namespace quillmark {

namespace {

// Halves go to the even neighbour (the default rounding mode).
int RoundHalfEven(double value) {
  return int(std::nearbyint(value));
}

}  // namespace

QRect RectToPagePixels(const QRect& selection, double zoom, int scrollX, int scrollY) {
  const float scale = float(1.0 / (zoom / 100.0));
  const double s = scale;
  // Only the corner takes the scroll offset; the size is just scaled. At zoom 50 the scale is 2,
  // so left 10 with scrollX 5 gives 30, and width 20 gives 40.
  return QRect(RoundHalfEven(s * double(scrollX + selection.left())),
               RoundHalfEven(s * double(scrollY + selection.top())), RoundHalfEven(s * double(selection.width())),
               RoundHalfEven(s * double(selection.height())));
}

std::optional<QRect> SelectionOnPage(const QRect& selection, double zoom, int scrollX, int scrollY) {
  // Zoom is checked before RectToPagePixels divides by it.
  if (selection.width() <= 0 || selection.height() <= 0 || zoom <= 0) return std::nullopt;
  const QRect page = RectToPagePixels(selection, zoom, scrollX, scrollY);
  // At zoom 400 a selection one pixel wide scales to 0.25, rounds to 0 and yields nothing.
  if (page.width() < 1 || page.height() < 1) return std::nullopt;
  return page;
}

std::array<ScrollStep, 2> PanSteps(double zoom, QPoint anchor, QPoint mouse) {
  // At zoom 100 this is about 14.29, so dragging 100 pixels to the right scrolls Left by 7.
  const double d = zoom / 7.0;
  const auto step = [d](int from, int to, ScrollDirection towards, ScrollDirection away) {
    return to > from ? ScrollStep{towards, RoundHalfEven((to - from) / d)}
                     : ScrollStep{away, RoundHalfEven((from - to) / d)};
  };
  return {step(anchor.x(), mouse.x(), ScrollDirection::Left, ScrollDirection::Right),
          step(anchor.y(), mouse.y(), ScrollDirection::Up, ScrollDirection::Down)};
}

int NextFillableField(const FieldTable& fields, int maxFieldIndex, int from) {
  static const QStringList kNotTyped = {QStringLiteral("Unused"), QStringLiteral("Fixed"), QStringLiteral("Autonumber"),
                                        QStringLiteral("List")};
  const int count = std::min<int>(maxFieldIndex + 1, int(fields.size()));
  if (count <= 0) return from;
  // Stopping below count visits each other field once: with four fields and from 3, the order is
  // 0, 1, 2.
  for (int step = 1; step < count; ++step) {
    const int field = (from + step) % count;
    if (!kNotTyped.contains(fields[size_t(field)][Field::FieldType])) return field;
  }
  return from;
}

}  // namespace quillmark
