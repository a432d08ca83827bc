#pragma once
// Text recognition that runs beside the window thread. Start() hands a
// request to a worker thread and returns its id at once; Finished(id, ...)
// arrives on the thread that owns the engine when the request has ended and
// its output file is written. A cancelled request never delivers anything,
// neither the signal nor its output file, so a wait that was given up cannot
// pick up a stale result on the next page.
//
// The engine runs one Tesseract instance per worker thread, each on one
// OpenMP thread, so several pages are read at once. ReadAhead() lets a batch
// say which pages come next: a worker decodes each such page once, reads its
// barcodes and runs the recognitions the batch will probably ask for. A
// later Start() of a request equal to one read ahead (same file, unchanged
// since, same zone, output and training file) takes that recognition's
// result instead of reading again; anything else runs as usual.

#include <QObject>
#include <QSet>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/barcode/barcode_reader.h"
#include "platform/ocr/ocr_request.h"

namespace platform::ocr {
namespace detail {
class Recognizer;
}

// One page file to read ahead of the batch.
struct PageReadAhead {
  QString imagePath;
  // The barcodes of the file's first page are read with these symbologies
  // (platform::barcode's mask) when set.
  std::optional<quint32> barcodeSymbologies;
  // From the barcodes read (none when not asked for or unreadable), whether
  // the page is marked; the recognitions of this page and of the page read
  // ahead next are planned with it. Runs on a worker: it may use only what it
  // holds itself.
  std::function<bool(const std::vector<barcode::Barcode>&)> mark;
  // The recognitions to run ahead, from this page's mark and the mark of the
  // page read ahead just before it (none when there was none or it is gone).
  // Runs on a worker, like `mark`.
  std::function<std::vector<OcrRequest>(bool mark, std::optional<bool> previousMark)> recognitions;
};

class OcrEngine : public QObject {
  Q_OBJECT

 public:
  // Reads one request on a worker thread; `cancel` turns true when the
  // request is given up, and the reading should then end soon.
  using Recognize = std::function<OcrResult(const OcrRequest& request, const std::atomic<bool>& cancel)>;

  // One worker per processor core the program may run on.
  explicit OcrEngine(QObject* parent = nullptr);
  // `workers` threads (at least 1), each with a recognition of its own.
  explicit OcrEngine(int workers, QObject* parent = nullptr);
  // Reads with `recognize` instead of Tesseract, on `workers` threads: the
  // queue, read-ahead, cancelling and delivery stay this engine's, so a
  // recognition whose end the caller decides runs through the same path.
  explicit OcrEngine(Recognize recognize, int workers = 1, QObject* parent = nullptr);
  // Cancels whatever is queued or running and waits for the workers to stop.
  ~OcrEngine() override;

  int workers() const { return int(workers_.size()); }

  // Queues the request; the id is above 0 and never used again by this engine.
  int Start(const OcrRequest& request);
  // Nothing of the request arrives after this; a running recognition is stopped.
  void Cancel(int id);
  // Started and neither finished nor cancelled.
  bool IsPending(int id) const;

  // Queues the page behind the pages read ahead before it. A page without an
  // image path is one that is not read ahead: the page after it learns no
  // previous mark.
  void ReadAhead(PageReadAhead page);
  // The barcodes read ahead of the file, waiting for them when its page is
  // being read; nothing when the file was not read ahead with barcodes, has
  // changed since, or could not be read.
  std::optional<std::vector<barcode::Barcode>> ReadAheadBarcodes(const QString& imagePath, quint32 symbologies);
  // The file's read-ahead goes: what was not taken by Start() is dropped and
  // its running recognitions stopped.
  void DropReadAhead(const QString& imagePath);
  // Every read-ahead goes.
  void DropReadAhead();

 signals:
  void Finished(int id, const platform::ocr::OcrResult& result);

 private:
  struct Job {
    int id = 0;
    OcrRequest request;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  struct FileStamp {
    qint64 size = -1;
    qint64 modified = -1;
    bool operator==(const FileStamp&) const = default;
  };
  struct Ahead;
  struct AheadPage;

  void Setup(int workers);
  void WorkerLoop();
  void RunAheadPage(const std::shared_ptr<AheadPage>& page, detail::Recognizer& recognizer);
  void DropLocked(const std::shared_ptr<AheadPage>& page);
  void Deliver(int id, const OcrRequest& request, OcrResult result);
  void Post(int id, const OcrRequest& request, const OcrResult& result);
  static FileStamp StampOf(const QString& path);

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // work for the workers
  std::condition_variable planned_;  // a read-ahead page was planned or dropped
  std::deque<Job> queue_;
  std::deque<std::shared_ptr<AheadPage>> aheadQueue_;
  std::map<QString, std::shared_ptr<AheadPage>> aheadByPath_;
  std::shared_ptr<AheadPage> lastAhead_;
  QSet<int> pending_;
  std::map<int, std::shared_ptr<std::atomic<bool>>> running_;
  Recognize recognize_;
  bool stopping_ = false;
  int nextId_ = 1;
  std::vector<std::thread> workers_;
};

}  // namespace platform::ocr
