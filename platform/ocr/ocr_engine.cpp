/*
 * Recognitions run on worker threads and their results come back through the event loop of the
 * engine's own thread. Workers draw from two queues: started requests go first, pages to read
 * ahead fill the rest. A started request either waits in its queue or attaches itself to a
 * matching recognition read ahead; both ways end in Post, then Deliver, then the Finished signal.
 * One mutex guards the shared state, while file reading, recognition and the signal happen outside
 * it. An id stays in pending_ until it is delivered or cancelled, and running_ maps it to the flag
 * that stops its recognition.
 */
#include "platform/ocr/ocr_engine.h"

#include <sched.h>

#include <QFileInfo>
#include <algorithm>

#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "platform/ocr/detail/ocr_pages.h"

namespace platform::ocr {
namespace {

bool WriteOutput(const QString& path, const QString& text) {
  try {
    common::WriteFileBytesAtomic(path, text.toUtf8());
    return true;
  } catch (const common::QmError&) {
    return false;
  }
}

// The cores this process may run on (a container or taskset may allow fewer
// than the machine has).
int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(CPU_COUNT(&set), 1);
  // hardware_concurrency may return 0 when the count is unknown, so the result is raised to at
  // least 1.
  return std::max(int(std::thread::hardware_concurrency()), 1);
}

// Requests that give the same text: the output file is the taker's own.
bool SameRecognition(const OcrRequest& a, const OcrRequest& b) {
  // zonePage counts only with a zone, because without one every page is read: two zoneless
  // requests with zonePage 0 and 3 still match.
  return a.imagePath == b.imagePath && a.output == b.output && a.zone == b.zone &&
         (!a.zone || a.zonePage == b.zonePage) && a.trainingFile == b.trainingFile;
}

}  // namespace

// One recognition read ahead, and who took it.
struct OcrEngine::Ahead {
  OcrRequest request;
  // Shared because running_ holds the same flag once a request takes this recognition, so
  // Cancel(id) reaches it.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  bool done = false;
  OcrResult result;
  // 0 means not taken; real ids start at 1.
  int takenBy = 0;
  QString takenOutput;
};

struct OcrEngine::AheadPage {
  PageReadAhead page;
  // Weak, so that a page does not keep the whole chain of earlier pages alive.
  std::weak_ptr<AheadPage> previous;
  bool started = false;
  bool planned = false;  // stamp, barcodes, mark and recognitions are set
  bool dropped = false;
  FileStamp stamp;
  std::optional<std::vector<barcode::Barcode>> barcodes;
  bool mark = false;
  std::vector<std::shared_ptr<Ahead>> recognitions;
};

OcrEngine::OcrEngine(QObject* parent) : OcrEngine(AvailableCores(), parent) {}

OcrEngine::OcrEngine(int workers, QObject* parent) : QObject(parent) {
  Setup(workers);
}

OcrEngine::OcrEngine(Recognize recognize, int workers, QObject* parent)
    : QObject(parent), recognize_(std::move(recognize)) {
  Setup(workers);
}

void OcrEngine::Setup(int workers) {
  qRegisterMetaType<platform::ocr::OcrResult>();
  // Threads start here, so recognize_ must already be set: the constructors initialise it before
  // calling Setup, and workers read it without the lock.
  for (int w = 0; w < std::max(workers, 1); ++w) workers_.emplace_back([this] { WorkerLoop(); });
}

OcrEngine::~OcrEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    pending_.clear();
    // These flags cover taken read-ahead recognitions too; DropLocked below sets those of the
    // untaken ones.
    for (auto& [id, cancel] : running_) *cancel = true;
    for (auto& [path, page] : aheadByPath_) DropLocked(page);
    aheadByPath_.clear();
  }
  wake_.notify_all();
  planned_.notify_all();
  // The lock is released by now, since each worker needs it to see stopping_ and leave; joining
  // here keeps the members alive until the last worker is done.
  for (std::thread& worker : workers_) worker.join();
}

OcrEngine::FileStamp OcrEngine::StampOf(const QString& path) {
  const QFileInfo info(path);
  // A missing file gets the stamp -1/-1, which no existing file's size can equal.
  if (!info.exists()) return {};
  return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

int OcrEngine::Start(const OcrRequest& request) {
  const FileStamp stamp = StampOf(request.imagePath);
  std::unique_lock lock(mutex_);
  const int id = nextId_++;
  pending_.insert(id);
  const auto found = aheadByPath_.find(request.imagePath);
  if (found != aheadByPath_.end()) {
    // A copy of the pointer, because the wait below releases the mutex and the map entry may be
    // replaced or erased meanwhile.
    const std::shared_ptr<AheadPage> page = found->second;
    // A page a worker has taken is planned in a moment; one still queued is
    // not waited for, so the window never waits behind other pages.
    if (page->started) planned_.wait(lock, [&] { return stopping_ || page->planned || page->dropped; });
    if (page->planned && !page->dropped && page->stamp == stamp) {
      for (const std::shared_ptr<Ahead>& ahead : page->recognitions) {
        // A recognition serves one taker: a second equal request finds it taken and, without
        // another match, is queued as usual.
        if (ahead->takenBy || *ahead->cancel || !SameRecognition(ahead->request, request)) continue;
        ahead->takenBy = id;
        ahead->takenOutput = request.outputPath;
        running_[id] = ahead->cancel;
        // If the recognition is still running, RunAheadPage posts the result instead. It sets done
        // and reads takenBy under one lock, so exactly one side posts.
        if (ahead->done) Post(id, request, ahead->result);
        return id;
      }
    }
  }
  queue_.push_back({id, request, std::make_shared<std::atomic<bool>>(false)});
  lock.unlock();
  wake_.notify_one();
  return id;
}

void OcrEngine::Cancel(int id) {
  std::lock_guard lock(mutex_);
  // This alone stops a result that is already posted, since Deliver finds the id gone; the steps
  // below spare the work of a request still queued or running.
  pending_.remove(id);
  std::erase_if(queue_, [id](const Job& job) { return job.id == id; });
  const auto running = running_.find(id);
  if (running != running_.end()) {
    *running->second = true;
    running_.erase(running);
  }
}

bool OcrEngine::IsPending(int id) const {
  std::lock_guard lock(mutex_);
  return pending_.contains(id);
}

void OcrEngine::ReadAhead(PageReadAhead page) {
  {
    std::lock_guard lock(mutex_);
    auto ahead = std::make_shared<AheadPage>();
    ahead->page = std::move(page);
    ahead->previous = lastAhead_;
    lastAhead_ = ahead;
    if (ahead->page.imagePath.isEmpty()) {
      ahead->dropped = true;  // a gap: the next page learns no previous mark
      return;
    }
    const QString path = ahead->page.imagePath;
    const auto old = aheadByPath_.find(path);
    if (old != aheadByPath_.end()) DropLocked(old->second);
    aheadByPath_[path] = ahead;
    aheadQueue_.push_back(ahead);
  }
  // Wakes those waiting on an older page of the same path, which was dropped just above.
  planned_.notify_all();
  wake_.notify_one();
}

std::optional<std::vector<barcode::Barcode>> OcrEngine::ReadAheadBarcodes(const QString& imagePath,
                                                                          quint32 symbologies) {
  const FileStamp stamp = StampOf(imagePath);
  std::unique_lock lock(mutex_);
  const auto found = aheadByPath_.find(imagePath);
  if (found == aheadByPath_.end()) return std::nullopt;
  const std::shared_ptr<AheadPage> page = found->second;
  // An empty optional compares unequal to any mask, so a page read ahead without barcodes also
  // returns here.
  if (page->page.barcodeSymbologies != symbologies) return std::nullopt;
  // Pages are taken in the order they were queued, and the batch asks for
  // the earliest one: a worker is on it or takes it next.
  planned_.wait(lock, [&] { return stopping_ || page->planned || page->dropped; });
  if (!page->planned || page->dropped || page->stamp != stamp) return std::nullopt;
  return page->barcodes;
}

// The caller holds mutex_, and afterwards removes or replaces the map entry and notifies planned_.
// Recognitions already taken keep running, since their requests still await a result.
void OcrEngine::DropLocked(const std::shared_ptr<AheadPage>& page) {
  page->dropped = true;
  for (const std::shared_ptr<Ahead>& ahead : page->recognitions)
    if (!ahead->takenBy) *ahead->cancel = true;
  std::erase(aheadQueue_, page);
}

void OcrEngine::DropReadAhead(const QString& imagePath) {
  {
    std::lock_guard lock(mutex_);
    const auto found = aheadByPath_.find(imagePath);
    if (found == aheadByPath_.end()) return;
    DropLocked(found->second);
    aheadByPath_.erase(found);
  }
  planned_.notify_all();
}

void OcrEngine::DropReadAhead() {
  {
    std::lock_guard lock(mutex_);
    for (auto& [path, page] : aheadByPath_) DropLocked(page);
    aheadByPath_.clear();
    aheadQueue_.clear();
    lastAhead_.reset();
  }
  planned_.notify_all();
}

void OcrEngine::WorkerLoop() {
  detail::Recognizer recognizer;  // made and used on this thread only
  for (;;) {
    Job job;
    std::shared_ptr<AheadPage> page;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || !aheadQueue_.empty(); });
      if (stopping_) return;
      // What the window waits for goes before what is read ahead.
      if (!queue_.empty()) {
        job = std::move(queue_.front());
        queue_.pop_front();
        running_[job.id] = job.cancel;
      } else {
        page = aheadQueue_.front();
        aheadQueue_.pop_front();
        // Set under the same lock as the pop, so Start sees the page either still queued or
        // started.
        page->started = true;
      }
    }
    if (page) {
      RunAheadPage(page, recognizer);
      continue;
    }
    const OcrResult result =
        recognize_ ? recognize_(job.request, *job.cancel) : recognizer.Run(job.request, *job.cancel);
    {
      std::lock_guard lock(mutex_);
      // A Cancel after this finds no flag to set but still removes the id from pending_, so
      // Deliver discards the result.
      running_.erase(job.id);
      if (stopping_) return;
    }
    Post(job.id, job.request, result);
  }
}

void OcrEngine::RunAheadPage(const std::shared_ptr<AheadPage>& page, detail::Recognizer& recognizer) {
  const PageReadAhead& reading = page->page;
  // Stamped before the read, so a change while reading shows as a change.
  const FileStamp stamp = StampOf(reading.imagePath);
  std::optional<imaging::Page> content;
  try {
    content = imaging::ReadPage(reading.imagePath, 1);
  } catch (const std::exception&) {
    // planned without barcodes or recognitions: the batch reads the page itself
  }
  std::optional<std::vector<barcode::Barcode>> barcodes;
  if (content && reading.barcodeSymbologies) {
    try {
      barcodes = barcode::ReadBarcodes(content->image, *reading.barcodeSymbologies);
    } catch (const std::exception&) {
    }
  }
  const bool mark = reading.mark ? reading.mark(barcodes.value_or(std::vector<barcode::Barcode>())) : false;
  std::optional<bool> previousMark;
  {
    std::unique_lock lock(mutex_);
    // Taken before this page, so planned soon unless dropped.
    if (const std::shared_ptr<AheadPage> previous = page->previous.lock()) {
      // Cannot deadlock even with one worker: pages leave the queue in order, so the earlier page
      // was planned by this same thread before it came here, or was dropped.
      planned_.wait(lock, [&] { return stopping_ || previous->planned || previous->dropped; });
      if (previous->planned) previousMark = previous->mark;
    }
    if (stopping_) return;
  }
  std::vector<OcrRequest> requests;
  if (content && reading.recognitions) requests = reading.recognitions(mark, previousMark);
  {
    std::lock_guard lock(mutex_);
    page->stamp = stamp;
    page->barcodes = std::move(barcodes);
    page->mark = mark;
    page->planned = true;
    // A dropped page is still marked planned, so the next page can use its mark, but it gets no
    // recognitions.
    if (!page->dropped)
      for (OcrRequest& request : requests) {
        auto ahead = std::make_shared<Ahead>();
        ahead->request = std::move(request);
        page->recognitions.push_back(std::move(ahead));
      }
  }
  planned_.notify_all();

  for (size_t k = 0;; ++k) {
    std::shared_ptr<Ahead> ahead;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || k >= page->recognitions.size()) return;
      ahead = page->recognitions[k];
    }
    if (*ahead->cancel) continue;
    // Dereferencing content is valid here: recognitions exist only when the page was read.
    const OcrResult result = recognize_ ? recognize_(ahead->request, *ahead->cancel)
                                        : recognizer.Run(ahead->request, *ahead->cancel, &*content);
    int takenBy = 0;
    // The request read ahead need not name the taker's output file, so a copy carries the path
    // given to Start.
    OcrRequest delivered = ahead->request;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      ahead->done = true;
      ahead->result = result;
      takenBy = ahead->takenBy;
      delivered.outputPath = ahead->takenOutput;
    }
    if (takenBy) Post(takenBy, delivered, result);
  }
}

// Copies everything into the queued call, so the worker's locals may go. It may be called with
// mutex_ held, as Start does, because Deliver runs later.
void OcrEngine::Post(int id, const OcrRequest& request, const OcrResult& result) {
  // Queued to the engine's thread; dropped there if the request was cancelled
  // meanwhile, and dropped by Qt if the engine is gone.
  QMetaObject::invokeMethod(
      this, [this, id, request, result] { Deliver(id, request, result); }, Qt::QueuedConnection);
}

void OcrEngine::Deliver(int id, const OcrRequest& request, OcrResult result) {
  {
    std::lock_guard lock(mutex_);
    // A request that took a read-ahead recognition is still listed here; for a queued one the
    // worker has already removed it.
    running_.erase(id);
    if (!pending_.remove(id)) return;  // cancelled
  }
  if (result.status == OcrStatus::Done && !request.outputPath.isEmpty() &&
      !WriteOutput(request.outputPath, result.text)) {
    result = {OcrStatus::Failed, {}, "Cannot write the OCR output file " + request.outputPath};
  }
  // Emitted without the lock, so a connected slot may call Start or Cancel directly.
  emit Finished(id, result);
}

}  // namespace platform::ocr
