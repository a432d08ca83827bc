/*
 * Draws one image file's first page with its caption and turns mouse and keyboard input into
 * signals carrying the slot's number. A path is set first and read later: ShowPage reads
 * unconditionally, Redraw when size or scale no longer fit the picture. Reading also takes the
 * file's stamp, which callers compare to learn whether the file has changed since. Zooming alters
 * just the part of the picture that is painted, so it needs no new read. Caption labels keep the
 * selection state as well as showing it.
 */
#include "proofloom/windows/image_slot.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <algorithm>

#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/imaging/thumbnail.h"

namespace proofloom {

ImgThumb::ImgThumb(int index, QWidget* parent) : QWidget(parent), index_(index) {
  setObjectName(QStringLiteral("imgThumb%1").arg(index));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImgThumb::SetFilePath(const QString& path) {
  path_ = path;
  picture_ = QImage();
  pictureBox_ = QSize();
  pageTotal_ = 0;
  stamp_ = FileStamp();
  zoom_ = QRect();
  if (path.isEmpty()) update();
}

void ImgThumb::Read() {
  picture_ = QImage();
  pageTotal_ = 0;
  // Noted before the read, so a file that fails is not tried again at each Redraw, but when size
  // or scale changes.
  pictureBox_ = size();
  pictureScale_ = scale_;
  stamp_ = FileStamp();
  if (path_.isEmpty()) return;
  // Taken before the picture, so a change while it is read counts as one.
  stamp_ = StampOf(path_);
  if (stamp_.pages < 0) return;  // a file that cannot be read shows an empty slot
  try {
    pageTotal_ = stamp_.pages;
    picture_ = platform::imaging::PageThumbnail(path_, 1, size(), platform::imaging::ThumbnailScale(scale_));
  } catch (const common::QmError&) {
    // A file that cannot be read shows an empty slot; the grid goes on.
  }
}

void ImgThumb::ShowPage() {
  Read();
  update();
}

void ImgThumb::Redraw() {
  if (pictureBox_ != size() || pictureScale_ != scale_) Read();
  update();
}

void ImgThumb::FitPage() {
  zoom_ = QRect();
  update();
}

// Maps a rectangle in slot pixels to picture pixels, starting from the part now shown, so zooms
// can be repeated.
void ImgThumb::ZoomToRectangle(const QRect& rect) {
  if (picture_.isNull()) return;
  // The rectangle is drawn over the picture as shown, centred in the box.
  const QRect shown = zoom_.isEmpty() ? picture_.rect() : zoom_;
  const QSize fitted = shown.size().scaled(size(), Qt::KeepAspectRatio);
  const QPoint origin((width() - fitted.width()) / 2, (height() - fitted.height()) / 2);
  // If 75 picture pixels fill 150 on screen, the factor is 0.5 and a rectangle 60 wide covers 30
  // of the picture.
  const double factor = double(shown.width()) / std::max(1, fitted.width());
  const QRect inPicture(shown.left() + int((rect.left() - origin.x()) * factor),
                        shown.top() + int((rect.top() - origin.y()) * factor), std::max(1, int(rect.width() * factor)),
                        std::max(1, int(rect.height() * factor)));
  // A rectangle wholly in the white margin leaves nothing, and an empty zoom shows the whole
  // picture.
  zoom_ = inPicture.intersected(picture_.rect());
  update();
}

void ImgThumb::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  if (picture_.isNull()) return;
  const QRect source = zoom_.isEmpty() ? picture_.rect() : zoom_;
  const QSize fitted = source.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, picture_, source);
}

void ImgThumb::mousePressEvent(QMouseEvent* event) {
  // Sent first, so the receiver knows the modifiers before the click follows on release.
  emit mouseDown(index_, event->button(), event->modifiers());
  pressAt_ = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    // The help text promises a right-click zooms out again.
    FitPage();
    return;
  }
  setFocus(Qt::MouseFocusReason);
}

void ImgThumb::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QRect rect = QRect(pressAt_, event->position().toPoint()).normalized();
  // Small movements of the hand during a click do not start a rectangle.
  if ((rect.bottomRight() - rect.topLeft()).manhattanLength() < QApplication::startDragDistance()) return;
  if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, this);
  band_->setGeometry(rect);
  band_->show();
}

void ImgThumb::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (band_ && band_->isVisible()) {
    band_->hide();
    const QRect rect = band_->geometry();
    // The click goes first, so the slot is current by the time the rectangle zooms it.
    emit clicked(index_);
    if (rect.width() > 0 && rect.height() > 0) emit rectangleDrawn(index_, rect);
    return;
  }
  emit clicked(index_);
}

void ImgThumb::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked(index_);
}

void ImgThumb::keyPressEvent(QKeyEvent* event) {
  const int code = GridKeyCode(event->key(), event->modifiers(), event->text());
  // Keys without a code, such as the arrows, go on to Qt's own handling.
  if (code < 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  emit keyPressed(index_, code);
}

void ImgThumb::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  emit focusChanged(index_, true);
}

void ImgThumb::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  emit focusChanged(index_, false);
}

// Gives one number per key: Enter is 13, Ctrl+A to Ctrl+Z are 1 to 26, other keys the first
// character they type, and -1 if they type none.
int GridKeyCode(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return 13;
  // The keypad flag says where a key sits, not what is held with it, so it is masked out.
  const bool ctrlOnly = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
  if (ctrlOnly && key >= Qt::Key_A && key <= Qt::Key_Z) return key - Qt::Key_A + 1;
  if (text.isEmpty()) return -1;
  return text.at(0).unicode();
}

ImgLabel::ImgLabel(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  SetState(LabelState::Unselected);
}

void ImgLabel::SetState(LabelState state) {
  state_ = state;
  // Light blue is red 128, green 128, blue 255; a transparent label shows
  // the grid behind it.
  const QColor colour = state == LabelState::Marked ? QColor(255, 0, 0) : QColor(128, 128, 255);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colour);
  setPalette(palette);
  // An unselected label gets the blue in its palette too, but without a filled background it is
  // not painted.
  setAutoFillBackground(state != LabelState::Unselected);
}

void ImgLabel::SetFocusBorder(bool on) {
  setFrameShape(on ? QFrame::Box : QFrame::NoFrame);
  setLineWidth(1);
}

}  // namespace proofloom
