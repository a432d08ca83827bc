#include "frontleaf/engine/page_painter.h"

#include <QPaintDevice>

#include "platform/barcode/code128_painter.h"

namespace frontleaf {

void PaintPage(QPainter& painter, const printFrm& page, const QRectF& target) {
  painter.save();
  painter.translate(target.topLeft());
  painter.scale(target.width() / kPageWidth, target.height() / kPageHeight);
  painter.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), Qt::white);
  // Fonts are sized in points of the device; a point is 96/72 page pixels
  // whatever the device's resolution.
  const qreal dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
  painter.setPen(Qt::black);
  for (const PageElement* e : page.Elements()) {
    if (e->kind == PageElement::Kind::Bars) {
      platform::barcode::PaintGlyphText(painter, e->text, e->rect.topLeft(), e->module, e->rect.height());
      continue;
    }
    QFont font = e->font;
    font.setPointSizeF(e->font.pointSizeF() * 96 / dpi);
    painter.setFont(font);
    painter.drawText(e->rect, int(e->alignment) | Qt::TextDontClip, e->text);
  }
  painter.restore();
}

}  // namespace frontleaf
