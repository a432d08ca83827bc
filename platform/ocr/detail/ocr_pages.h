#pragma once
// One recognition, start to end, on the calling thread: the work the OCR
// engine's worker thread does for each request.

#include <atomic>
#include <memory>

#include "platform/imaging/page.h"
#include "platform/ocr/ocr_request.h"

namespace platform::ocr::detail {

// Called on the worker thread each time Tesseract, in the middle of a
// recognition, asks whether to stop, with the flag it then reads. Lets a test
// hold a recognition that is certainly running until the flag is set; the
// programs never set it. Null clears it.
using StopCheckHook = void (*)(const std::atomic<bool>& cancel);
void SetStopCheckHook(StopCheckHook hook);

class Recognizer {
 public:
  Recognizer();
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // Runs the request; stops early, with a Failed result, once `cancel` is set.
  // `firstPage`, when given, is the file's first page already decoded.
  OcrResult Run(const OcrRequest& request, const std::atomic<bool>& cancel, const imaging::Page* firstPage = nullptr);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::ocr::detail
