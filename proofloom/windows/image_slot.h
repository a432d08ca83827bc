#pragma once
// One slot of the image grid: the thumbnail of a file's first page and the
// label under it, whose look carries the slot's state.

#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "proofloom/engine/file_stamp.h"

class QRubberBand;

namespace proofloom {

// The thumbnail `imgThumb`(index): the shown page fitted into the box, or
// the part of it a drawn rectangle zoomed to.
class ImgThumb : public QWidget {
  Q_OBJECT
 public:
  ImgThumb(int index, QWidget* parent);
  int index() const { return index_; }

  // An empty path lets go of the picture.
  void SetFilePath(const QString& path);
  const QString& FilePath() const { return path_; }
  void SetScaleQuality(int choice) { scale_ = choice; }
  // Draws the page anew from the file.
  void ShowPage();
  // Draws it again for a new size or scale; the file is read only when the
  // picture it holds does not fit them.
  void Redraw();
  void FitPage();
  void ZoomToRectangle(const QRect& rect);
  // Pages of the file as last read; 0 for a file that cannot be read.
  int PageTotal() const { return pageTotal_; }
  // The file as it was when the picture was read; edits from the grid check
  // it first.
  const FileStamp& Stamp() const { return stamp_; }
  void Restamp() { stamp_ = StampOf(path_); }
  const QImage& picture() const { return picture_; }
  QRect zoom() const { return zoom_; }

 signals:
  void mouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void clicked(int index);
  void doubleClicked(int index);
  void keyPressed(int index, int keyCode);
  void rectangleDrawn(int index, const QRect& rect);
  void focusChanged(int index, bool hasFocus);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Read();

  int index_;
  QString path_;
  int scale_ = 0;
  int pageTotal_ = 0;
  FileStamp stamp_;
  QImage picture_;
  QSize pictureBox_;
  int pictureScale_ = -1;
  QRect zoom_;  // in the picture's pixels; empty: the whole page
  QPoint pressAt_;
  QRubberBand* band_ = nullptr;
};

// The key code the grid reads from a key: Ctrl with a letter gives the
// control code below 32, Enter gives 13, anything else its character; -1
// for a key that types nothing.
int GridKeyCode(int key, Qt::KeyboardModifiers modifiers, const QString& text);

enum class LabelState { Unselected, Selected, Marked };

// The label `lblImage`(index) under a thumbnail: transparent when
// unselected, opaque light blue when selected, opaque red when marked.
class ImgLabel : public QLabel {
 public:
  explicit ImgLabel(QWidget* parent);
  void SetState(LabelState state);
  LabelState state() const { return state_; }
  // The single border shows the thumbnail's keyboard focus.
  void SetFocusBorder(bool on);
  bool hasFocusBorder() const { return frameShape() != QFrame::NoFrame; }
  // The label's height in twips.
  static constexpr int kHeight = 195;

 private:
  LabelState state_ = LabelState::Unselected;
};

}  // namespace proofloom
