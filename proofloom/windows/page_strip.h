#pragma once
// The page strip `picPageThumbs`: one picture per page of one file, side by
// side, with a selection of several pages that can be dragged to another
// place in the strip.

#include <QListWidget>
#include <vector>

#include "proofloom/engine/file_stamp.h"

namespace proofloom {

class PageStrip : public QListWidget {
  Q_OBJECT
 public:
  explicit PageStrip(QWidget* parent);

  void SetThumbPixelWidth(int pixels) { thumbSize_.setWidth(pixels); }
  void SetThumbPixelHeight(int pixels) { thumbSize_.setHeight(pixels); }
  QSize thumbSize() const { return thumbSize_; }
  // Shows the pages of the file; an empty path empties the strip.
  void SetFilePath(const QString& path);
  const QString& FilePath() const { return path_; }
  // The file as it was when the pages were read: the page numbers of the
  // strip belong to it, and every edit from the strip checks it first.
  const FileStamp& Stamp() const { return stamp_; }
  void Restamp() { stamp_ = StampOf(path_); }

  int ThumbTotal() const { return count(); }
  int SelectionCount() const;
  // Lowest and highest selected page; 0 without a selection.
  int FirstSelected() const;
  int LastSelected() const;
  bool IsSelected(int page) const;
  std::vector<int> SelectedPages() const;  // ascending
  void SelectPages(const std::vector<int>& pages);
  // Moves the selection one page on, or back.
  void StepSelection(bool backward);
  // Draws one page's picture, or every picture (page 0), from the file.
  void RedrawThumbs(int page = 0);

  bool DropFailed = false;

  // Where pages dropped at the point (viewport coordinates) land: before
  // the page under it when the point is on its left half, after it on its
  // right half; count + 1 after the last page.
  int InsertPositionAt(const QPoint& point) const;
  // While pages are dragged: a bar in the highlight colour between the
  // pictures where they will land. 0 hides it.
  void ShowDropIndicator(int insertAt);
  int DropIndicator() const { return dropBefore_; }
  QRect DropIndicatorRect() const;  // viewport coordinates; empty when hidden
  // The drop itself: the selected pages go to InsertPositionAt(point).
  void DropSelectionAt(const QPoint& point);

 signals:
  void keyDown(int key, Qt::KeyboardModifiers modifiers);
  void rightButton(const QPoint& globalPosition);
  // Pages dragged, in drag order, dropped before page insertAt (the page
  // count + 1 at the end).
  void pagesDropped(const std::vector<int>& dragged, int insertAt);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QIcon PagePicture(int page) const;

  QString path_;
  FileStamp stamp_;
  QSize thumbSize_{153, 198};
  int dropBefore_ = 0;
};

}  // namespace proofloom
