#pragma once
// The page viewer: shows the page of a PageDocument with its marks, zoomed in
// percent and scrolled in display pixels. The page hangs from the view's
// top-left corner, so a page pixel p lands on display pixel
// p * zoom / 100 - scroll, exactly, whatever the view's size. Only the part
// of the page inside the view is scaled and drawn, and the zoom has fixed
// limits, so no zoom makes the view hold more than a screenful of pixels.
//
// The view shows one PageDocument, its own or one owned elsewhere, so edits
// the engine makes to that document (turns, stamps, the deletion cross) show
// as soon as Refresh() is called.

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <memory>
#include <optional>

#include "platform/imaging/page_document.h"

class QPainter;

namespace platform::imaging {

// How a page is fitted when it is shown without a zoom of the operator's.
enum class FitMode {
  FullPage = 0,    // the whole page inside the view
  PageWidth = 1,   // the page's width across the view
  ActualSize = 3,  // an inch of page is an inch of screen
};

// The zoom limits, in percent.
inline constexpr double kMinZoom = 2.0;
inline constexpr double kMaxZoom = 6400.0;

// Display scaling: nearest pixel, or the smoothed scaling that turns black
// and white pages into grey when they are made smaller.
inline constexpr int kFastScaling = 0;
inline constexpr int kOptimisedScaling = 4;

// The zoom that fits a page of `page` pixels into a view of `view` pixels;
// dpi is the page's horizontal resolution (0 when the file does not say) and
// screenDpi the screen's logical resolution. Clamped to the limits.
double FitZoom(FitMode mode, QSize page, QSize view, int dpi, double screenDpi);

// Draws the page, with or without its marks, scaled into target (device
// units of the painter). For printing and for pictures of a page.
void PaintPage(QPainter& painter, const PageDocument& document, const QRectF& target, bool withMarks);

class PageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // A view with a document of its own.
  explicit PageView(QWidget* parent = nullptr);
  // A view of a document owned elsewhere, which must outlive the view.
  explicit PageView(PageDocument& document, QWidget* parent = nullptr);
  ~PageView() override;

  PageDocument& document() { return *document_; }
  const PageDocument& document() const { return *document_; }

  // The image path: loads page 1 of the file without showing it; the empty
  // text closes the file (so it can be moved or deleted) and clears the view.
  // Throws common::QmError when the file cannot be read.
  void SetImagePath(const QString& path);
  QString imagePath() const { return document_->path(); }
  // The page (1-based) and the page count of the file loaded.
  void SetPage(int page);
  int page() const { return document_->page(); }
  int pageCount() const { return document_->pageCount(); }

  // Shows the loaded page; empties the view (the file stays loaded); repaints
  // after the document changed (its size may have).
  void Display();
  void ClearDisplay();
  void Refresh();
  // False once the document is closed, by the view or by whoever owns it.
  bool imageDisplayed() const { return displayed_ && document_->isOpen(); }

  // Zoom in percent, kept within kMinZoom..kMaxZoom.
  double zoom() const { return zoom_; }
  void SetZoom(double percent);
  // The zoom that fits the page by the mode, applied; repaint false defers
  // the repaint to the next Refresh or event-loop turn.
  void FitTo(FitMode mode, bool repaint = true);

  // Scroll position in display pixels, kept within the scroll range.
  int scrollX() const;
  int scrollY() const;
  void SetScroll(int x, int y);

  void SetDisplayScaling(int option) {
    scaling_ = option;
    viewport()->update();
  }
  int displayScaling() const { return scaling_; }

  // The page's size in display pixels at the current zoom.
  int displayedWidth() const;
  int displayedHeight() const;

  // Conversions between display pixels (the view's viewport) and page pixels.
  QPointF DisplayToImage(QPointF display) const;
  QPointF ImageToDisplay(QPointF image) const;
  QRect DisplayToImage(const QRect& display) const;
  QRect ImageToDisplay(const QRect& image) const;

  // Sets the selection (display pixels; an empty rectangle clears it) and
  // emits selectionDrawn, which is where the window's mouse tools act.
  void DrawSelectionRect(const QRect& display);
  QRect selectionRect() const { return selection_; }

  // Zooms so that a rectangle of the page (page pixels) fills the view and
  // scrolls it to the view's top-left corner.
  void ZoomOnto(const QRect& image);
  // ZoomOnto for the selection on screen.
  void ZoomToSelection();

  // With the selection on, a left-button drag draws a rubber band; its
  // release sets the selection to the band, normalised and clipped to the
  // page as shown (empty for a click or a drag wholly off the page).
  void SetSelectionEnabled(bool on) { selectionEnabled_ = on; }
  bool selectionEnabled() const { return selectionEnabled_; }
  // Scrolls by `amount` display pixels: direction 0 down, 1 up, 2 right, 3 left.
  void Scroll(int direction, int amount);
  // The pointer over the page.
  void SetPointer(Qt::CursorShape shape) { viewport()->setCursor(shape); }
  Qt::CursorShape pointer() const { return viewport()->cursor().shape(); }
  // The page's rectangle on screen, in display pixels.
  QRect shownPageRect() const;
  // While a mark is selected this key goes to the view (keyDown) before any
  // shortcut of the window that uses the same key.
  void SetMarkKey(int key) { markKey_ = key; }
  // Whether a key event is the mark key while a mark is selected: the view
  // takes it before any shortcut of its window.
  bool MarkKeyFor(const QEvent* event) const;

  // The logical resolution Actual Size compares the page's against; the
  // screen's unless set (tests set it).
  double screenDpi() const;
  void SetScreenDpi(double dpi) { screenDpi_ = dpi; }

  // What the last paint scaled: the part of the page in display pixels and
  // its size in bytes. For tests and the benchmark: it never exceeds the view.
  QRect lastRenderedRect() const { return lastRendered_; }
  qsizetype lastRenderedBytes() const { return lastRenderedBytes_; }

  // The view as it would be painted now, viewport-sized.
  QImage Grab();

 signals:
  void selectionDrawn(const QRect& display);
  void zoomChanged(double percent);
  // Mouse and keys over the page; positions in display pixels.
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);
  void mouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint position);
  void keyDown(int key);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void UpdateScrollRange();
  void PaintView(QPainter& painter, const QRect& area);

  std::unique_ptr<PageDocument> owned_;
  PageDocument* document_ = nullptr;
  bool displayed_ = false;
  double zoom_ = 100.0;
  int scaling_ = kOptimisedScaling;
  double screenDpi_ = 0.0;
  QRect selection_;
  bool selectionEnabled_ = false;
  int markKey_ = 0;
  std::optional<QPoint> bandStart_;  // where the rubber band's drag began
  QRect lastRendered_;
  qsizetype lastRenderedBytes_ = 0;
};

}  // namespace platform::imaging
