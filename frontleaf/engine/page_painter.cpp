#include "frontleaf/engine/page_painter.h"

#include <QPaintDevice>

#include "platform/barcode/code128_painter.h"

namespace frontleaf {

void PaintPage(QPainter& painter, const printFrm& page, const QRectF& target) {
  painter.save();
  painter.translate(target.topLeft());
  painter.scale(target.width() / kPageWidth, target.height() / kPageHeight);
  painter.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), Qt::white);
  // Like the window, the page shows nothing beyond its edges; each text
  // stays inside its own box.
  painter.setClipRect(QRectF(0, 0, kPageWidth, kPageHeight), Qt::IntersectClip);
  // Fonts are sized in points of the device; a point is 96/72 page pixels
  // whatever the device's resolution.
  const qreal dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
  painter.setPen(Qt::black);
  for (const PageElement* e : page.Elements()) {
    if (e->kind == PageElement::Kind::Bars) {
      const QPointF quietZone(platform::barcode::kQuietZoneModules * e->module, 0);
      platform::barcode::PaintGlyphText(painter, e->text, e->rect.topLeft() - quietZone, e->module, e->rect.height());
      continue;
    }
    QFont font = e->font;
    font.setPointSizeF(e->font.pointSizeF() * 96 / dpi);
    painter.setFont(font);
    painter.drawText(e->rect, int(e->alignment), e->text);
  }
  painter.restore();
}

}  // namespace frontleaf
