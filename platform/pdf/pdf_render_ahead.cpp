/*
 * Worker threads draw pages ahead of the caller. A request moves from queue_ to running_ to done_,
 * and Take withdraws it from the queue or collects the finished image. One mutex guards these
 * containers and both flags, while drawing runs outside the lock, on a document private to each
 * worker. Workers and callers wait on the same condition variable, hence notify_all throughout.
 */
#include "platform/pdf/pdf_render_ahead.h"

#include <algorithm>
#include <memory>

#include "platform/pdf/pdf_pages.h"

namespace platform::pdf {

PdfRenderAhead::PdfRenderAhead(QString path, FileIdentity identity, int workers)
    : path_(std::move(path)), identity_(identity) {
  for (int i = 0; i < std::max(1, workers); ++i) threads_.emplace_back([this] { Work(); });
}

PdfRenderAhead::~PdfRenderAhead() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock, so a worker cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PdfRenderAhead::Expect(const std::vector<std::pair<int, double>>& pages) {
  {
    const std::lock_guard lock(mutex_);
    std::set<Key> wanted;
    queue_.clear();
    for (const auto& [page, dpi] : pages) {
      const Key key{page, dpi};
      wanted.insert(key);
      if (!done_.count(key) && !running_.count(key)) queue_.push_back(key);
    }
    for (auto it = done_.begin(); it != done_.end();) it = wanted.count(it->first) ? std::next(it) : done_.erase(it);
  }
  changed_.notify_all();
}

QImage PdfRenderAhead::Take(int page, double dpi) {
  const Key key{page, dpi};
  std::unique_lock lock(mutex_);
  // Withdrawn before the wait, so no worker starts this page while the caller goes on to draw it.
  // Key has only operator<, so equal means neither is less.
  queue_.erase(std::remove_if(queue_.begin(), queue_.end(),
                              [&](const Key& k) { return !(k < key) && !(key < k); }),
               queue_.end());
  changed_.wait(lock, [&] { return !running_.count(key); });
  const auto found = done_.find(key);
  if (found == done_.end()) return {};
  QImage image = std::move(found->second);
  done_.erase(found);
  return image;
}

bool PdfRenderAhead::stale() const {
  const std::lock_guard lock(mutex_);
  return stale_;
}

void PdfRenderAhead::WaitUntilIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && running_.empty(); });
}

void PdfRenderAhead::Work() {
  std::unique_ptr<PdfPages> pages;
  bool opened = false;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Key key = queue_.front();
    queue_.pop_front();
    // Done in the same locked stretch as the pop: otherwise Take or WaitUntilIdle could find the
    // page in neither container and stop waiting too early.
    running_.insert(key);
    lock.unlock();
    if (!opened) {
      pages = PdfPages::Open(path_);
      opened = true;
      if (pages && pages->identity() != identity_) pages.reset();
    }
    QImage image = pages ? pages->Render(key.page, key.dpi) : QImage();
    lock.lock();
    if (!pages) {
      // Another file, or none: nothing here can be drawn any more.
      stale_ = true;
      queue_.clear();
    }
    running_.erase(key);
    if (!image.isNull()) done_[key] = std::move(image);
    changed_.notify_all();
  }
}

}  // namespace platform::pdf
