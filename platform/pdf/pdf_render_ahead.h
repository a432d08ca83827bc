#pragma once
// Pages of one PDF rendered before they are asked for, on worker threads that
// each open the document for themselves (a poppler document is used by one
// thread at a time). A viewer names the pages it expects next; when it needs
// one of them it takes the finished image, or waits for the worker already
// drawing it, instead of drawing it again itself. The workers draw the very
// file the viewer opened: one that was replaced or rewritten since is not
// drawn, as its pages need not fit the viewer's layout.

#include <QImage>
#include <QString>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/pdf/pdf_pages.h"

namespace platform::pdf {

class PdfRenderAhead {
 public:
  // The pages of the file at path that is `identity` (PdfPages::identity of
  // the viewer's document).
  PdfRenderAhead(QString path, FileIdentity identity, int workers);
  // Waits for the pages being drawn; the ones only asked for are dropped.
  ~PdfRenderAhead();
  PdfRenderAhead(const PdfRenderAhead&) = delete;
  PdfRenderAhead& operator=(const PdfRenderAhead&) = delete;

  // The pages (0-based) with their resolutions expected next, nearest first.
  // Replaces the earlier wish: finished images of pages no longer named are
  // let go, so memory holds no more than these.
  void Expect(const std::vector<std::pair<int, double>>& pages);
  // The image of page at dpi when it is finished or being drawn (then it
  // waits for it); a null image when no worker had it, for the caller to
  // draw. Either way the page is no longer held here.
  QImage Take(int page, double dpi);
  // The file at the path is no longer the one named at construction: no
  // page is drawn any more, and the viewer lets this go.
  bool stale() const;
  // Waits until every page expected is drawn or found not drawable.
  void WaitUntilIdle();

 private:
  struct Key {
    int page;
    double dpi;
    bool operator<(const Key& other) const { return page != other.page ? page < other.page : dpi < other.dpi; }
  };
  void Work();

  const QString path_;
  const FileIdentity identity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Key> queue_;
  std::set<Key> running_;
  std::map<Key, QImage> done_;
  bool stopping_ = false;
  bool stale_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace platform::pdf
