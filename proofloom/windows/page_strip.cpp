/*
 * Draws the pages of one file as numbered icons and turns keys, right clicks and drags on them
 * into signals, leaving the file itself to whoever listens. SetFilePath stamps the file and then
 * builds one item per page, so row n shows page n + 1, and the selection and drop methods count on
 * that. During a drag, dragMoveEvent turns the pointer into an insert position, which paintEvent
 * marks with a bar. The drop emits pagesDropped with the same position rule, and the listener must
 * then redraw or reload the strip.
 */
#include "proofloom/windows/page_strip.h"

#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/imaging/thumbnail.h"

namespace proofloom {

PageStrip::PageStrip(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("picPageThumbs"));
  setViewMode(QListView::IconMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Snap);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setSpacing(4);
}

// Centres the picture on a white box of exactly thumbSize_, so pages of different shapes take
// equal cells. In a 153 by 198 box, a picture 153 by 118 is drawn at x 0, y 40.
QIcon PageStrip::PagePicture(int page) const {
  QImage picture;
  try {
    picture = platform::imaging::PageThumbnail(path_, page, thumbSize_, platform::imaging::ThumbnailScale::Speed);
  } catch (const common::QmError&) {
    // A page that cannot be read keeps its place as an empty picture.
  }
  QPixmap box(thumbSize_);
  box.fill(Qt::white);
  if (!picture.isNull()) {
    QPainter painter(&box);
    painter.drawImage((thumbSize_.width() - picture.width()) / 2, (thumbSize_.height() - picture.height()) / 2,
                      picture);
  }
  return QIcon(box);
}

// Rebuilds all the items, so the selection is lost. A new thumbSize_ reaches the icon size only
// here, which is why sizes must be set before this call.
void PageStrip::SetFilePath(const QString& path) {
  path_ = path;
  stamp_ = FileStamp();
  clear();
  if (path.isEmpty()) return;
  // Taken before the pages are read, so a change while they are read counts
  // as one.
  stamp_ = StampOf(path);
  const int pages = stamp_.pages;
  // A negative page count leaves the strip empty, though path_ and stamp_ are kept.
  if (pages < 0) return;
  setIconSize(thumbSize_);
  for (int page = 1; page <= pages; ++page) {
    auto* item = new QListWidgetItem(PagePicture(page), QString::number(page), this);
    item->setData(Qt::UserRole, page);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
  }
}

int PageStrip::SelectionCount() const {
  return int(selectedItems().size());
}

// Ascending because the rows are walked in order; FirstSelected and LastSelected rely on this to
// take the front and the back.
std::vector<int> PageStrip::SelectedPages() const {
  std::vector<int> pages;
  for (int row = 0; row < count(); ++row)
    if (item(row)->isSelected()) pages.push_back(row + 1);
  return pages;
}

int PageStrip::FirstSelected() const {
  const auto pages = SelectedPages();
  return pages.empty() ? 0 : pages.front();
}

int PageStrip::LastSelected() const {
  const auto pages = SelectedPages();
  return pages.empty() ? 0 : pages.back();
}

bool PageStrip::IsSelected(int page) const {
  return page >= 1 && page <= count() && item(page - 1)->isSelected();
}

void PageStrip::SelectPages(const std::vector<int>& pages) {
  clearSelection();
  for (int page : pages)
    if (page >= 1 && page <= count()) item(page - 1)->setSelected(true);
  // NoUpdate moves the current item without touching the selection just made; a plain
  // setCurrentItem would reduce it to that one page.
  if (!pages.empty() && pages.back() >= 1 && pages.back() <= count())
    setCurrentItem(item(pages.back() - 1), QItemSelectionModel::NoUpdate);
}

// Steps from the edge of the selection that lies in the direction of travel, and leaves one page
// selected. With pages 3 to 5 selected, forward gives 6 and backward gives 2; without a selection
// both give 1. At either end the page stays where it is.
void PageStrip::StepSelection(bool backward) {
  if (count() == 0) return;
  const int from = backward ? FirstSelected() : LastSelected();
  int to = from == 0 ? 1 : from + (backward ? -1 : 1);
  to = std::clamp(to, 1, count());
  SelectPages({to});
}

// Replaces icons only: the items and stamp_ stay as they are. An edit that changes the number of
// pages needs SetFilePath instead.
void PageStrip::RedrawThumbs(int page) {
  for (int row = 0; row < count(); ++row)
    if (page == 0 || row + 1 == page) item(row)->setIcon(PagePicture(row + 1));
}

// The base class is not called, so the list's own key handling, such as moving with the arrows,
// does not take place.
void PageStrip::keyPressEvent(QKeyEvent* event) {
  emit keyDown(event->key(), event->modifiers());
}

void PageStrip::mousePressEvent(QMouseEvent* event) {
  // A right press is kept from the list, which would otherwise change the selection before the
  // popup acts on it.
  if (event->button() == Qt::RightButton) {
    emit rightButton(event->globalPosition().toPoint());
    return;
  }
  QListWidget::mousePressEvent(event);
}

void PageStrip::startDrag(Qt::DropActions supportedActions) {
  QMimeData* data = model()->mimeData(selectedIndexes());
  if (!data) return;
  // A small, faded picture below and right of the pointer, so it never
  // covers the bar that shows where the pages will land.
  const QList<QListWidgetItem*> picked = selectedItems();
  const QSize small = thumbSize_ / 2;
  QPixmap picture(small);
  picture.fill(Qt::transparent);
  if (!picked.isEmpty()) {
    QPainter painter(&picture);
    painter.setOpacity(0.6);
    painter.drawPixmap(0, 0, picked.front()->icon().pixmap(thumbSize_).scaled(small, Qt::KeepAspectRatio));
  }
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->setPixmap(picture);
  drag->setHotSpot(QPoint(-16, -16));
  drag->exec(supportedActions, Qt::MoveAction);
  // exec returns once the drag is over, however it ended, so a bar left by a cancelled drag is
  // cleared here.
  ShowDropIndicator(0);
}

void PageStrip::dragEnterEvent(QDragEnterEvent* event) {
  if (event->source() == this) event->acceptProposedAction();
}

void PageStrip::dragMoveEvent(QDragMoveEvent* event) {
  if (event->source() != this) return;
  event->acceptProposedAction();
  ShowDropIndicator(InsertPositionAt(event->position().toPoint()));
}

void PageStrip::dragLeaveEvent(QDragLeaveEvent* event) {
  ShowDropIndicator(0);
  QListWidget::dragLeaveEvent(event);
}

void PageStrip::dropEvent(QDropEvent* event) {
  ShowDropIndicator(0);
  if (event->source() != this) return;
  // The pages are moved in the file and the strip is drawn from it again;
  // the list itself moves nothing.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  DropSelectionAt(event->position().toPoint());
}

void PageStrip::DropSelectionAt(const QPoint& point) {
  std::vector<int> dragged;
  // Taken as selectedItems gives them, which need not be page order; SelectedPages would sort
  // them.
  for (QListWidgetItem* picked : selectedItems()) dragged.push_back(row(picked) + 1);
  const int insertAt = InsertPositionAt(point);
  if (!dragged.empty()) emit pagesDropped(dragged, insertAt);
}

// Returns the page before which a drop lands. With pages 1 to 3 on the first row, a point on the
// right half of page 2 passes page 2 and stops at page 3's left half, giving 3. A point right of
// page 3's centre finds no further page on that row and gives 4. A point outside every row gives
// count + 1.
int PageStrip::InsertPositionAt(const QPoint& point) const {
  // The pictures wrap into rows; the point's row is the one whose band
  // (with half the spacing above and below) holds it.
  int lastOnRow = 0;
  for (int i = 0; i < count(); ++i) {
    const QRect r = visualItemRect(item(i)).adjusted(0, -spacing(), 0, spacing());
    if (point.y() < r.top() || point.y() > r.bottom()) continue;
    if (point.x() < r.center().x()) return i + 1;
    lastOnRow = i + 1;
  }
  return lastOnRow > 0 ? lastOnRow + 1 : count() + 1;
}

void PageStrip::ShowDropIndicator(int insertAt) {
  // Drag moves arrive in quick succession, so the strip repaints only when the landing place
  // changes.
  if (insertAt == dropBefore_) return;
  dropBefore_ = insertAt;
  viewport()->update();
}

QRect PageStrip::DropIndicatorRect() const {
  if (dropBefore_ < 1 || count() == 0) return {};
  constexpr int kWidth = 4;
  if (dropBefore_ <= count()) {
    const QRect r = visualItemRect(item(dropBefore_ - 1));
    // With a spacing of 4 and a left edge at 100, the bar covers x 96 to 99, just clear of the
    // picture.
    return QRect(r.left() - spacing() / 2 - kWidth / 2, r.top(), kWidth, r.height());
  }
  const QRect r = visualItemRect(item(count() - 1));
  return QRect(r.right() + spacing() / 2 - kWidth / 2 + 1, r.top(), kWidth, r.height());
}

void PageStrip::paintEvent(QPaintEvent* event) {
  // The list paints first so that the bar lies on top of it.
  QListWidget::paintEvent(event);
  const QRect bar = DropIndicatorRect();
  if (bar.isEmpty()) return;
  QPainter painter(viewport());
  painter.fillRect(bar, palette().color(QPalette::Highlight));
}

}  // namespace proofloom
