#include "platform/pdf/widgets/pdf_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include <QThread>

#include "platform/pdf/pdf_pages.h"
#include "platform/pdf/pdf_render_ahead.h"

namespace platform::pdf {

namespace {

// Space between two pages, in display pixels.
const int kPageGap = 4;

// Workers drawing the next pages, and so the pages drawn ahead: leave one
// core for the window, and a page or two of memory is plenty.
int AheadWorkers() {
  return std::clamp(QThread::idealThreadCount() - 1, 1, 3);
}

}  // namespace

PdfView::PdfView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("PDF"));
  // Pages fit the width; a scroll bar that came and went with the length
  // would change the width and so the whole layout.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

PdfView::~PdfView() = default;

void PdfView::SetSrc(const QString& path) {
  pages_.reset();
  src_ = path;
  if (!path.isEmpty()) pages_ = PdfPages::Open(path);
  verticalScrollBar()->setValue(0);
  Layout();
}

void PdfView::Close() {
  pages_.reset();
  src_.clear();
  Layout();
}

int PdfView::pageCount() const {
  return pages_ ? pages_->pageCount() : 0;
}

double PdfView::renderDpi(int page) const {
  return page >= 0 && page < int(dpis_.size()) ? dpis_[size_t(page)] : 0.0;
}

QImage PdfView::renderedPage(int page) const {
  const auto found = rendered_.find(page);
  return found == rendered_.end() ? QImage() : found->second;
}

void PdfView::ShowPage(int page) {
  if (page >= 0 && page < int(tops_.size())) verticalScrollBar()->setValue(tops_[size_t(page)]);
}

void PdfView::Layout() {
  ahead_.reset();
  rendered_.clear();
  tops_.clear();
  sizes_.clear();
  dpis_.clear();
  const int width = viewport()->width();
  int y = 0;
  for (int i = 0; i < pageCount() && width > 0; ++i) {
    const QSizeF points = pages_->pageSize(i);
    const double dpi = points.width() > 0 ? width * 72.0 / points.width() : 0.0;
    const int height = int(std::lround(points.height() * dpi / 72.0));
    tops_.push_back(y);
    sizes_.emplace_back(width, height);
    dpis_.push_back(dpi);
    y += height + kPageGap;
  }
  // The view keeps the document it opened; pages drawn ahead come from the
  // file at its path, and so only while that is still the same file.
  if (!tops_.empty() && common::EntryIdentityAt(src_) == pages_->identity())
    ahead_ = std::make_unique<PdfRenderAhead>(src_, pages_->identity(), AheadWorkers());
  const int total = tops_.empty() ? 0 : y - kPageGap;
  verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
  verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
  verticalScrollBar()->setSingleStep(20);
  viewport()->update();
}

QRect PdfView::PageRect(int page) const {
  return QRect(QPoint(0, tops_[size_t(page)]), sizes_[size_t(page)]);
}

void PdfView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), palette().color(QPalette::Dark));
  const int scroll = verticalScrollBar()->value();
  const QRect shown(0, scroll, viewport()->width(), viewport()->height());
  // Pages are rendered when they come into view and dropped when they have
  // left it, so memory holds about a screenful whatever the length.
  std::map<int, QImage> kept;
  int last = -1;
  for (int i = 0; i < int(tops_.size()); ++i) {
    const QRect rect = PageRect(i);
    if (!rect.intersects(shown)) continue;
    last = i;
    QImage image = renderedPage(i);
    if (image.isNull()) image = RenderNow(i);
    if (image.isNull()) continue;
    painter.drawImage(rect.topLeft() - QPoint(0, scroll), image);
    kept.emplace(i, std::move(image));
  }
  rendered_ = std::move(kept);
  if (last >= 0) RenderAfter(last);
}

QImage PdfView::RenderNow(int page) {
  const double dpi = dpis_[size_t(page)];
  QImage image = ahead_ ? ahead_->Take(page, dpi) : QImage();
  return image.isNull() ? pages_->Render(page, dpi) : image;
}

void PdfView::RenderAfter(int lastShown) {
  if (ahead_ && ahead_->stale()) ahead_.reset();
  if (!ahead_) return;
  std::vector<std::pair<int, double>> next;
  for (int i = lastShown + 1; i < int(dpis_.size()) && int(next.size()) < AheadWorkers(); ++i)
    next.emplace_back(i, dpis_[size_t(i)]);
  ahead_->Expect(next);
}

void PdfView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  const double offset = tops_.empty() ? 0.0 : double(verticalScrollBar()->value()) / std::max(1, tops_.back());
  Layout();
  if (!tops_.empty()) verticalScrollBar()->setValue(int(std::lround(offset * tops_.back())));
}

void PdfView::scrollContentsBy(int, int) {
  viewport()->update();
}

}  // namespace platform::pdf
