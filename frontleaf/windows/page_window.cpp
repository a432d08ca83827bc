/*
 * Shows a page model it does not own: ShowPage keeps the pointer and schedules a repaint, and
 * paintEvent draws from it, so the model must stay alive until another page or null replaces it.
 */
#include "frontleaf/windows/page_window.h"

#include <QPainter>

#include "frontleaf/engine/page_painter.h"

namespace frontleaf {

PageWindow::PageWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Print Form"));
  setObjectName(QStringLiteral("printFrm"));
  setFixedSize(kPageWidth, kPageHeight);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
}

void PageWindow::ShowPage(const printFrm* page) {
  page_ = page;
  update();
}

void PageWindow::paintEvent(QPaintEvent*) {
  if (!page_) return;
  QPainter painter(this);
  PaintPage(painter, *page_, QRectF(0, 0, kPageWidth, kPageHeight));
}

}  // namespace frontleaf
