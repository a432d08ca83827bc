#pragma once
// The PDF viewer: the pages of one PDF one under another, each fitted to the
// view's width, rendered only when it comes into view (and dropped again
// when it leaves, so a long document does not fill memory); the next few
// pages are drawn ahead on worker threads while the reader looks at these.
// A file that does not open as a PDF leaves the view empty. Its object name
// is "PDF".

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace platform::pdf {

class PdfPages;
class PdfRenderAhead;

class PdfView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit PdfView(QWidget* parent = nullptr);
  ~PdfView() override;

  // The file shown; the empty text closes it.
  void SetSrc(const QString& path);
  const QString& src() const { return src_; }
  // Lets go of the document and empties the view; src is cleared too.
  void Close();

  // Pages of the document shown; 0 when none is (or it could not be opened).
  int pageCount() const;
  // The resolution page (0-based) is rendered at: it fits the page's width
  // to the view's.
  double renderDpi(int page) const;
  // The image of page (0-based) as last rendered for the view; null when the
  // page has not come into view at the current width.
  QImage renderedPage(int page) const;
  // Pages whose images are held now.
  int renderedPageCount() const { return int(rendered_.size()); }
  // Scrolls so that page (0-based) starts at the view's top.
  void ShowPage(int page);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Layout();
  QRect PageRect(int page) const;  // content coordinates
  QImage RenderNow(int page);
  void RenderAfter(int lastShown);

  QString src_;
  std::unique_ptr<PdfPages> pages_;
  std::vector<int> tops_;     // content y of each page
  std::vector<QSize> sizes_;  // display size of each page
  std::vector<double> dpis_;  // render resolution of each page
  std::map<int, QImage> rendered_;
  std::unique_ptr<PdfRenderAhead> ahead_;  // the pages after the ones shown
};

}  // namespace platform::pdf
