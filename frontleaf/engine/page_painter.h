#pragma once
// Paints the page model on any QPainter device (screen, image, printer,
// PDF), scaled from page pixels into a target rectangle; the bar codes by
// the bar painter, so no bar code font is needed.

#include <QPainter>
#include <QRectF>

#include "frontleaf/engine/print_page.h"

namespace frontleaf {

void PaintPage(QPainter& painter, const printFrm& page, const QRectF& target);

}  // namespace frontleaf
