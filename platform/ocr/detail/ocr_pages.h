#pragma once
// One recognition, start to end, on the calling thread: the work the OCR
// engine's worker thread does for each request.

#include <atomic>
#include <memory>

#include "platform/ocr/ocr_request.h"

namespace platform::ocr::detail {

class Recognizer {
 public:
  Recognizer();
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Runs the request; stops early, with a Failed result, once `cancel` is set.
  OcrResult Run(const OcrRequest& request, const std::atomic<bool>& cancel);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ocr::detail
