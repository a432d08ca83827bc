#pragma once
// Text recognition that runs beside the window thread. Start() hands a
// request to the worker thread and returns its id at once; Finished(id, ...)
// arrives on the thread that owns the engine when the request has ended and
// its output file is written. A cancelled request never delivers anything,
// neither the signal nor its output file, so a wait that was given up cannot
// pick up a stale result on the next page.

#include <QObject>
#include <QSet>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ocr/ocr_request.h"

namespace platform::ocr {

class OcrEngine : public QObject {
  Q_OBJECT

 public:
  // Reads one request on the worker thread; `cancel` turns true when the
  // request is given up, and the reading should then end soon.
  using Recognize = std::function<OcrResult(const OcrRequest& request, const std::atomic<bool>& cancel)>;

  explicit OcrEngine(QObject* parent = nullptr);
  // Reads with `recognize` instead of Tesseract: the queue, cancelling and
  // delivery stay this engine's, so a recognition whose end the caller
  // decides runs through the same path.
  explicit OcrEngine(Recognize recognize, QObject* parent = nullptr);
  // Cancels whatever is queued or running and waits for the worker to stop.
  ~OcrEngine() override;

  // Queues the request; the id is above 0 and never used again by this engine.
  int Start(const OcrRequest& request);
  // Nothing of the request arrives after this; a running recognition is stopped.
  void Cancel(int id);
  // Started and neither finished nor cancelled.
  bool IsPending(int id) const;

 signals:
  void Finished(int id, const platform::ocr::OcrResult& result);

 private:
  struct Job {
    int id;
    OcrRequest request;
  };

  void WorkerLoop();
  void Deliver(int id, const OcrRequest& request, OcrResult result);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  QSet<int> pending_;
  int runningId_ = 0;
  std::atomic<bool> cancelRunning_{false};
  Recognize recognize_;
  bool stopping_ = false;
  int nextId_ = 1;
  std::thread worker_;
};

}  // namespace platform::ocr
