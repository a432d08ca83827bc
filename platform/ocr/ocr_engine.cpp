#include "platform/ocr/ocr_engine.h"

#include "common/qm_error.h"
#include "common/text_file.h"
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

}  // namespace

OcrEngine::OcrEngine(QObject* parent) : OcrEngine(Recognize(), parent) {}

OcrEngine::OcrEngine(Recognize recognize, QObject* parent) : QObject(parent), recognize_(std::move(recognize)) {
  qRegisterMetaType<platform::ocr::OcrResult>();
  worker_ = std::thread([this] { WorkerLoop(); });
}

OcrEngine::~OcrEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    pending_.clear();
    cancelRunning_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

int OcrEngine::Start(const OcrRequest& request) {
  int id;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    pending_.insert(id);
    queue_.push_back({id, request});
  }
  wake_.notify_all();
  return id;
}

void OcrEngine::Cancel(int id) {
  std::lock_guard lock(mutex_);
  pending_.remove(id);
  std::erase_if(queue_, [id](const Job& job) { return job.id == id; });
  if (runningId_ == id) cancelRunning_ = true;
}

bool OcrEngine::IsPending(int id) const {
  std::lock_guard lock(mutex_);
  return pending_.contains(id);
}

void OcrEngine::WorkerLoop() {
  detail::Recognizer recognizer;  // made and used on this thread only
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      runningId_ = job.id;
      cancelRunning_ = false;
    }
    OcrResult result =
        recognize_ ? recognize_(job.request, cancelRunning_) : recognizer.Run(job.request, cancelRunning_);
    {
      std::lock_guard lock(mutex_);
      runningId_ = 0;
      if (stopping_) return;
    }
    // Queued to the engine's thread; dropped there if the request was cancelled
    // meanwhile, and dropped by Qt if the engine is gone.
    QMetaObject::invokeMethod(
        this, [this, id = job.id, request = job.request, result] { Deliver(id, request, result); },
        Qt::QueuedConnection);
  }
}

void OcrEngine::Deliver(int id, const OcrRequest& request, OcrResult result) {
  {
    std::lock_guard lock(mutex_);
    if (!pending_.remove(id)) return;  // cancelled
  }
  if (result.status == OcrStatus::Done && !request.outputPath.isEmpty() &&
      !WriteOutput(request.outputPath, result.text)) {
    result = {OcrStatus::Failed, {}, "Cannot write the OCR output file " + request.outputPath};
  }
  emit Finished(id, result);
}

}  // namespace platform::ocr
