#pragma once
// The arithmetic of the viewer's mouse tools: a selection drawn in display
// pixels as a rectangle of page pixels, the scroll steps of Hand Pan, and
// the field the focus moves on to after OCR to Field.

#include <QPoint>
#include <QRect>
#include <array>
#include <optional>

#include "quillmark/engine/state/field_defs.h"

namespace quillmark {

// The selection (display pixels from the page's visible corner) in page
// pixels at `zoom` percent with the view scrolled by (scrollX, scrollY):
// the scale 100 / zoom held as a 32-bit float, each product rounded to the
// nearest whole number with halves to the even one.
QRect RectToPagePixels(const QRect& selection, double zoom, int scrollX, int scrollY);

// The page rectangle a selection stands for, or nothing when it covers no
// page pixel either way (a click, the clearing rectangle, a sliver under one
// page pixel at a high zoom).
std::optional<QRect> SelectionOnPage(const QRect& selection, double zoom, int scrollX, int scrollY);

// The view's scroll directions, by their codes.
enum class ScrollDirection { Down = 0, Up = 1, Right = 2, Left = 3 };

struct ScrollStep {
  ScrollDirection direction;
  int amount;  // display pixels
};

// Hand Pan's two scroll steps (horizontal, then vertical) for a mouse move
// from `anchor` to `mouse` at `zoom` percent: the page follows the hand, a
// step being the distance over zoom / 7, rounded halves to even.
std::array<ScrollStep, 2> PanSteps(double zoom, QPoint anchor, QPoint mouse);

// The field after `from` (wrapping from maxFieldIndex to 0) whose type can
// be typed into: none of "Unused", "Fixed", "Autonumber" and "List". `from`
// itself when no other qualifies.
int NextFillableField(const FieldTable& fields, int maxFieldIndex, int from);

}  // namespace quillmark
