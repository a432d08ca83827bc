#pragma once
// The auto-indexer's pages read ahead on the OCR engine's workers: each page
// is decoded once for its barcodes, its full text and its zones, which are
// recognised on several pages at once while the batch goes on in order.
// Nothing of the batch is decided here: the auto-indexer still asks for
// every barcode text and recognition in its own order, and gets what was
// read ahead only when it asks for exactly that, so every value,
// autonumber and carry-forward is what the one-page-at-a-time order gives.

#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace platform::ocr {
class OcrEngine;
}

namespace quillmark {

class BatchReadAhead {
 public:
  // Reads ahead only for a job that recognises text (full page or zones) on
  // an OCR engine with more than one worker; otherwise does nothing.
  BatchReadAhead(QuillmarkState& qm, const QString& batchFolder);
  // Drops whatever was not taken.
  ~BatchReadAhead();
  BatchReadAhead(const BatchReadAhead&) = delete;
  BatchReadAhead& operator=(const BatchReadAhead&) = delete;

  // File i of BatchFiles is being processed: the files after it are queued
  // up to a few per worker ahead (so the decoded pages in memory stay few),
  // and what was read ahead of the file before it goes.
  void Advance(qint32 i);

  // BarcodeImage(file) of page 1, from what was read ahead when there is.
  QString BarcodeImage(const QString& file);

 private:
  void Queue(qint32 k);
  QString PathOf(qint32 k) const;

  QuillmarkState& qm_;
  QString folder_;
  platform::ocr::OcrEngine* engine_ = nullptr;
  qint32 queued_ = -1;  // the last file queued
  qint32 window_ = 0;
  QString current_;
};

}  // namespace quillmark
