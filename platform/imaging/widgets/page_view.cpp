/*
 * Shows one page of a document in a scrolling view, with zoom, marks and a selection band. Zoom
 * and scroll position define the mapping between page pixels and display pixels, and painting,
 * fitting and coordinate conversion all rest on it. The selection is held in display coordinates,
 * marks in page pixels. Changes of zoom or page update the scroll ranges before repainting, since
 * the ranges follow from the displayed size.
 */
#include "platform/imaging/widgets/page_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/qm_error.h"

namespace platform::imaging {

namespace {

double ClampZoom(double zoom) {
  return std::clamp(zoom, kMinZoom, kMaxZoom);
}

// The page's pixels in a form smooth scaling averages, so black and white
// pages made smaller turn grey instead of losing strokes.
QImage ScalableImage(const QImage& image) {
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return image.convertToFormat(QImage::Format_Grayscale8);
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return image;
    default: return image.convertToFormat(QImage::Format_RGB32);
  }
}

// A part of a black-and-white page made smaller, each display pixel grey by
// the share of page pixels of either colour under it, so strokes thinner
// than a display pixel stay visible. Only bytes with bits set are looked at
// bit by bit: most of a scanned page is blank.
QImage ShrunkToGrey(const QImage& mono, const QRect& source, QSize size) {
  const int w = source.width(), h = source.height();
  const int outW = size.width(), outH = size.height();
  // The display column each page column falls in, and how many page columns each display column
  // gets. With w = 5 and outW = 2 the columns map to 0, 0, 0, 1, 1, so the spans are 3 and 2.
  std::vector<int> column(static_cast<size_t>(w));
  std::vector<int> span(static_cast<size_t>(outW), 0);
  for (int x = 0; x < w; ++x) {
    column[size_t(x)] = int(qint64(x) * outW / w);
    ++span[size_t(column[size_t(x)])];
  }
  // The greys of index 0 and index 1; without a two-colour table, 0 is white and 1 black.
  const int grey0 = mono.colorCount() >= 2 ? qGray(mono.color(0)) : 255;
  const int grey1 = mono.colorCount() >= 2 ? qGray(mono.color(1)) : 0;
  QImage grey(size, QImage::Format_Grayscale8);
  std::vector<int> count(static_cast<size_t>(outW));
  int y = 0;
  for (int oy = 0; oy < outH; ++oy) {
    std::fill(count.begin(), count.end(), 0);
    // Bands follow on from each other, so each row is counted once: 5 rows on 2 lines end at 2 and
    // 5, giving bands of 2 and 3 rows.
    const int yEnd = int(qint64(oy + 1) * h / outH);
    const int rows = yEnd - y;
    for (; y < yEnd; ++y) {
      const uchar* line = mono.constScanLine(source.y() + y);
      for (int x = 0; x < w;) {
        const int sx = source.x() + x;
        // A byte can be skipped only when the position starts it and all 8 of its pixels lie
        // inside the source.
        if ((sx & 7) == 0 && x + 8 <= w && line[sx >> 3] == 0) {
          x += 8;
          continue;
        }
        if (line[sx >> 3] & (0x80 >> (sx & 7))) ++count[size_t(column[size_t(x)])];
        ++x;
      }
    }
    uchar* out = grey.scanLine(oy);
    for (int ox = 0; ox < outW; ++ox) {
      const int area = span[size_t(ox)] * rows;
      // Mixes the two greys by the share of set pixels: from 255 to 0, with 2 of 6 set, the result
      // is 255 - 85 = 170.
      out[ox] = uchar(grey0 + (grey1 - grey0) * count[size_t(ox)] / std::max(1, area));
    }
  }
  return grey;
}

// The visible part of the page at its display size.
QImage ScaledPart(const QImage& image, const QRect& source, QSize size, bool smooth) {
  // ShrunkToGrey needs at least one page pixel per display pixel in both directions, and reads
  // bits from the high end, so Format_MonoLSB takes the general way.
  if (smooth && image.format() == QImage::Format_Mono && size.width() <= source.width() &&
      size.height() <= source.height()) {
    return ShrunkToGrey(image, source, size);
  }
  // The part is cut out before it is converted, so the cost follows what is visible and not the
  // page size.
  return ScalableImage(image.copy(source))
      .scaled(size, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
}

}  // namespace

// At 100 percent one page pixel takes one display pixel. A 2480 x 3508 page in an 800 x 600 view
// fits whole at about 17.1, the smaller of 32.3 and 17.1; a 300 dpi page on a 96 dpi screen has
// its actual size at 32. Missing sizes or resolutions leave 100, and the result is clamped.
double FitZoom(FitMode mode, QSize page, QSize view, int dpi, double screenDpi) {
  if (page.isEmpty()) return 100.0;
  double zoom = 100.0;
  switch (mode) {
    case FitMode::FullPage:
      if (!view.isEmpty()) {
        zoom = 100.0 * std::min(double(view.width()) / page.width(), double(view.height()) / page.height());
      }
      break;
    case FitMode::PageWidth:
      if (view.width() > 0) zoom = 100.0 * view.width() / page.width();
      break;
    case FitMode::ActualSize:
      if (dpi > 0 && screenDpi > 0) zoom = 100.0 * screenDpi / dpi;
      break;
  }
  return ClampZoom(zoom);
}

// Draws the whole page into the target, without scroll position or selection. Marks are in page
// pixels, so the painter is scaled from page size to target size before they are drawn.
void PaintPage(QPainter& painter, const PageDocument& document, const QRectF& target, bool withMarks) {
  const QImage& image = document.current().image;
  if (image.isNull() || target.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(target, ScalableImage(image));
  if (withMarks) {
    painter.setClipRect(target, Qt::IntersectClip);
    painter.translate(target.topLeft());
    painter.scale(target.width() / image.width(), target.height() / image.height());
    document.DrawMarks(painter);
  }
  painter.restore();
}

PageView::PageView(QWidget* parent)
    : QAbstractScrollArea(parent), owned_(std::make_unique<PageDocument>()), document_(owned_.get()) {
  UpdateScrollRange();
}

// The document is only borrowed, so it must outlive the view.
PageView::PageView(PageDocument& document, QWidget* parent) : QAbstractScrollArea(parent), document_(&document) {
  UpdateScrollRange();
}

PageView::~PageView() = default;

void PageView::SetImagePath(const QString& path) {
  // Both are reset before the document is touched; Display has to be called again to show the new
  // image.
  displayed_ = false;
  selection_ = QRect();
  if (path.isEmpty()) {
    document_->Close();
  } else {
    document_->Open(path);
  }
  Refresh();
}

void PageView::SetPage(int page) {
  document_->SetPage(page);
  Refresh();
}

void PageView::Display() {
  if (!document_->isOpen()) throw common::QmError(common::kInvalidArgument, QStringLiteral("No image is loaded"));
  displayed_ = true;
  Refresh();
}

void PageView::ClearDisplay() {
  displayed_ = false;
  selection_ = QRect();
  Refresh();
}

void PageView::Refresh() {
  // The ranges come first, as a smaller page may pull the scroll position back before the repaint.
  UpdateScrollRange();
  viewport()->update();
}

void PageView::SetZoom(double percent) {
  const double zoom = ClampZoom(percent);
  // Compared after clamping, so asking again for a zoom beyond the limit neither repaints nor
  // emits.
  if (zoom == zoom_) return;
  zoom_ = zoom;
  Refresh();
  emit zoomChanged(zoom_);
}

void PageView::FitTo(FitMode mode, bool repaint) {
  const QSize page(document_->imageWidth(), document_->imageHeight());
  // The size the view has without scroll bars, so the result does not depend on whether they show
  // at the moment.
  QSize area = maximumViewportSize();
  const int dpi = document_->current().xDpi;
  double zoom = FitZoom(mode, page, area, dpi, screenDpi());
  // A page fitted to the width that is taller than the view brings the
  // vertical scroll bar, which takes its width from the view.
  if (mode == FitMode::PageWidth && page.height() * zoom / 100.0 > area.height()) {
    // In an 800 x 600 view, 2480 x 3508 pixels at 32.3 percent are about 1131 high; with a bar 16
    // wide, the second fit uses 784 and gives about 31.6.
    area.setWidth(area.width() - verticalScrollBar()->sizeHint().width());
    zoom = FitZoom(mode, page, area, dpi, screenDpi());
  }
  const bool changed = zoom != zoom_;
  zoom_ = zoom;
  UpdateScrollRange();
  SetScroll(0, 0);
  // Even without this call the view may repaint, as a changed scroll value reaches
  // scrollContentsBy.
  if (repaint) viewport()->update();
  if (changed) emit zoomChanged(zoom_);
}

int PageView::scrollX() const {
  return horizontalScrollBar()->value();
}
int PageView::scrollY() const {
  return verticalScrollBar()->value();
}

void PageView::SetScroll(int x, int y) {
  // The scroll bars limit the values to their ranges, so UpdateScrollRange must have run for the
  // current zoom first.
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

int PageView::displayedWidth() const {
  return imageDisplayed() ? int(std::lround(document_->imageWidth() * zoom_ / 100.0)) : 0;
}

int PageView::displayedHeight() const {
  return imageDisplayed() ? int(std::lround(document_->imageHeight() * zoom_ / 100.0)) : 0;
}

QPointF PageView::DisplayToImage(QPointF display) const {
  // At zoom 50 with scroll (100, 0), display (20, 10) is page point (240, 20). ImageToDisplay
  // undoes this.
  return (display + QPointF(scrollX(), scrollY())) * (100.0 / zoom_);
}

QPointF PageView::ImageToDisplay(QPointF image) const {
  return image * (zoom_ / 100.0) - QPointF(scrollX(), scrollY());
}

QRect PageView::DisplayToImage(const QRect& display) const {
  const QPointF a = DisplayToImage(QPointF(display.topLeft()));
  // Maps the edge just past the rectangle, then takes 1 off, because QRect's right and bottom are
  // inclusive. At zoom 50 without scroll, x = 10 with width 20 becomes 20 to 59, a width of 40.
  const QPointF b = DisplayToImage(QPointF(display.x() + display.width(), display.y() + display.height()));
  return QRect(QPoint(int(std::lround(a.x())), int(std::lround(a.y()))),
               QPoint(int(std::lround(b.x())) - 1, int(std::lround(b.y())) - 1));
}

QRect PageView::ImageToDisplay(const QRect& image) const {
  const QPointF a = ImageToDisplay(QPointF(image.topLeft()));
  const QPointF b = ImageToDisplay(QPointF(image.x() + image.width(), image.y() + image.height()));
  return QRect(QPoint(int(std::lround(a.x())), int(std::lround(a.y()))),
               QPoint(int(std::lround(b.x())) - 1, int(std::lround(b.y())) - 1));
}

void PageView::DrawSelectionRect(const QRect& display) {
  // An empty rectangle clears the selection, and the signal is still emitted with it.
  selection_ = display.isEmpty() ? QRect() : display.normalized();
  viewport()->update();
  emit selectionDrawn(selection_);
}

void PageView::ZoomOnto(const QRect& image) {
  if (image.isEmpty()) return;
  // Zoomed in, the page outgrows the view and both scroll bars take their room.
  QSize area = maximumViewportSize();
  // Captures area by reference, so the call after the scroll bars are taken off gives the smaller
  // fit.
  auto fit = [&] {
    return 100.0 * std::min(double(area.width()) / image.width(), double(area.height()) / image.height());
  };
  const QSize page(document_->imageWidth(), document_->imageHeight());
  if (page.width() * fit() / 100.0 > area.width() || page.height() * fit() / 100.0 > area.height()) {
    area -= QSize(verticalScrollBar()->sizeHint().width(), horizontalScrollBar()->sizeHint().height());
  }
  SetZoom(fit());
  // Uses zoom_ and not the fitted value, which SetZoom may have clamped, and runs after it so that
  // the ranges allow the new position.
  SetScroll(int(std::lround(image.x() * zoom_ / 100.0)), int(std::lround(image.y() * zoom_ / 100.0)));
}

void PageView::ZoomToSelection() {
  // The selection is converted at the old zoom and scroll, before ZoomOnto changes them.
  if (!selection_.isEmpty()) ZoomOnto(DisplayToImage(selection_));
}

void PageView::Scroll(int direction, int amount) {
  // 0 moves towards the bottom, 1 the top, 2 the right and 3 the left; other values do nothing.
  switch (direction) {
    case 0: SetScroll(scrollX(), scrollY() + amount); break;
    case 1: SetScroll(scrollX(), scrollY() - amount); break;
    case 2: SetScroll(scrollX() + amount, scrollY()); break;
    case 3: SetScroll(scrollX() - amount, scrollY()); break;
    default: break;
  }
}

QRect PageView::shownPageRect() const {
  // In viewport coordinates, so the origin turns negative once scrolled, and the rectangle may
  // reach beyond the view.
  return QRect(QPoint(-scrollX(), -scrollY()), QSize(displayedWidth(), displayedHeight()));
}

void PageView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit mouseDown(event->button(), event->modifiers(), at);
  if (event->button() == Qt::LeftButton && selectionEnabled_ && imageDisplayed()) {
    bandStart_ = at;
    selection_ = QRect();
    viewport()->update();
  }
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (bandStart_) {
    // Follows the pointer on screen only; selectionDrawn is not emitted until the release.
    selection_ = QRect(*bandStart_, at).normalized().intersected(shownPageRect());
    viewport()->update();
  }
  emit mouseMoved(event->buttons(), event->modifiers(), at);
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !bandStart_) return;
  const QPoint start = *bandStart_;
  bandStart_.reset();
  const QPoint end = event->position().toPoint();
  // The band runs from the press up to the release point, that point left out.
  const QRect band(QPoint(std::min(start.x(), end.x()), std::min(start.y(), end.y())),
                   QPoint(std::max(start.x(), end.x()) - 1, std::max(start.y(), end.y()) - 1));
  // A press at (10, 10) released at (30, 20) selects 20 x 10 pixels. A click without movement
  // gives an invalid band, which clears the selection.
  DrawSelectionRect(band.isValid() ? band.intersected(shownPageRect()) : QRect());
}

// The event must be a key event, as the cast is unchecked. A markKey_ of 0 switches the key off,
// and without a selected mark the key keeps its usual meaning.
bool PageView::MarkKeyFor(const QEvent* event) const {
  const auto* key = static_cast<const QKeyEvent*>(event);
  return markKey_ != 0 && key->key() == markKey_ && !document_->selectedMark().isEmpty();
}

bool PageView::event(QEvent* event) {
  // Qt asks with ShortcutOverride before it runs a shortcut; accepting it makes the key arrive as
  // an ordinary key press instead.
  if (event->type() == QEvent::ShortcutOverride && MarkKeyFor(event)) {
    event->accept();
    return true;
  }
  return QAbstractScrollArea::event(event);
}

void PageView::keyPressEvent(QKeyEvent* event) {
  // Decided before the signal, because a handler may remove the selected mark and so change the
  // answer.
  const bool markKey = MarkKeyFor(event);
  emit keyDown(event->key());
  if (markKey)
    event->accept();
  else
    QAbstractScrollArea::keyPressEvent(event);
}

double PageView::screenDpi() const {
  return screenDpi_ > 0 ? screenDpi_ : double(logicalDpiX());
}

QImage PageView::Grab() {
  QImage image(viewport()->size(), QImage::Format_RGB32);
  QPainter painter(&image);
  PaintView(painter, image.rect());
  return image;
}

void PageView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  PaintView(painter, event->rect());
}

void PageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRange();
}

void PageView::scrollContentsBy(int, int) {
  // Scaled pieces are drawn whole each time rather than shifted, so the page
  // stays exactly where its formula puts it.
  viewport()->update();
}

void PageView::UpdateScrollRange() {
  // A page shown 1200 wide in an 800 wide viewport scrolls from 0 to 400; one that fits gets the
  // range 0 to 0.
  const QSize area = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, displayedWidth() - area.width()));
  verticalScrollBar()->setRange(0, std::max(0, displayedHeight() - area.height()));
  horizontalScrollBar()->setPageStep(std::max(1, area.width()));
  verticalScrollBar()->setPageStep(std::max(1, area.height()));
  horizontalScrollBar()->setSingleStep(20);
  verticalScrollBar()->setSingleStep(20);
}

void PageView::PaintView(QPainter& painter, const QRect& area) {
  painter.fillRect(area, palette().color(QPalette::Dark));
  // Cleared before the early returns, so a paint that draws no page leaves no old values behind.
  lastRendered_ = QRect();
  lastRenderedBytes_ = 0;
  const QImage& image = document_->current().image;
  if (!imageDisplayed() || image.isNull()) return;
  const double scale = zoom_ / 100.0;
  const QPoint scroll(scrollX(), scrollY());
  const QRect visible = QRect(-scroll, QSize(displayedWidth(), displayedHeight())).intersected(area);
  if (visible.isEmpty()) return;

  // The page pixels under the visible part, widened to whole pixels; only
  // they are scaled, so the scaled piece is never much larger than the view.
  const QRect content = visible.translated(scroll);
  // Rounded outwards so that partly visible pixels are included: at scale 3, content from 4 to 8
  // needs page pixels 1 and 2, drawn from 3 to 9 and clipped.
  const int x0 = std::max(0, int(std::floor(content.x() / scale)));
  const int y0 = std::max(0, int(std::floor(content.y() / scale)));
  const int x1 = std::min(image.width(), int(std::ceil((content.x() + content.width()) / scale)));
  const int y1 = std::min(image.height(), int(std::ceil((content.y() + content.height()) / scale)));
  if (x1 <= x0 || y1 <= y0) return;
  const QRect source(x0, y0, x1 - x0, y1 - y0);
  // Both edges are rounded from the page's origin, so a piece lands on the same pixels whichever
  // part is repainted. At scale 0.3, page edges 2 and 7 fall on 1 and 2, one pixel wide, though 5
  // * 0.3 would round to 2.
  const QPoint at(int(std::lround(x0 * scale)) - scroll.x(), int(std::lround(y0 * scale)) - scroll.y());
  const QSize size(int(std::lround(x1 * scale)) - int(std::lround(x0 * scale)),
                   int(std::lround(y1 * scale)) - int(std::lround(y0 * scale)));
  if (size.isEmpty()) return;

  const QImage scaled = ScaledPart(image, source, size, scaling_ == kOptimisedScaling);
  painter.save();
  // The piece was widened to whole page pixels and may reach past the visible part.
  painter.setClipRect(visible);
  painter.drawImage(at, scaled);
  lastRendered_ = QRect(at, size);
  lastRenderedBytes_ = scaled.sizeInBytes();

  // Shift first, then scale: the scroll offset is in display pixels, while marks are drawn in page
  // pixels.
  painter.translate(-scroll);
  painter.scale(scale, scale);
  document_->DrawMarks(painter);
  if (const QRect marked = document_->selectedMark(); !marked.isEmpty()) {
    // The selected mark is framed on screen only, in a colour a black fill does not hide.
    QPen frame(Qt::red, 2, Qt::DashLine);
    // Keeps the frame 2 display pixels wide at any zoom.
    frame.setCosmetic(true);
    painter.setPen(frame);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(marked));
  }
  painter.restore();

  // Drawn after the restore, because the selection is in display coordinates and must not be
  // scaled or shifted.
  if (!selection_.isEmpty()) {
    painter.save();
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle's size, so it is drawn one
    // smaller to stay inside.
    painter.drawRect(selection_.adjusted(0, 0, -1, -1));
    painter.restore();
  }
}

}  // namespace platform::imaging
