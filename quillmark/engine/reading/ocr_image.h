#pragma once

#include <QRect>
#include <QString>
#include <optional>

#include "platform/ocr/ocr_request.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Recognises the text of the whole file (fullPage) or of the OCR zone
// (OcrZoneX .. OcrZoneHeight, image pixels of page `page`, 1-based) into
// OCRTEMP.txt in the temporary folder and returns it; empty when there is
// none, on a failure (shown) or when the wait was given up. Runs the event
// loop while it waits, with the watchdog ticking every OcrWatchdogInterval.
// A request that was given up is cancelled: nothing of it arrives later.
// OcrDone is True whenever this returns.
QString OCRImage(QuillmarkState& qm, const QString& file, bool fullPage, int page = 1);

// The request OCRImage hands the OCR engine for the whole file (no zone) or
// for a zone of page `page` (1-based).
platform::ocr::OcrRequest OcrRequestFor(const QuillmarkState& qm, const QString& file, std::optional<QRect> zone,
                                        int page = 1);

// The watchdog's tick: with ENABLE_OCR_PROMPT on, counts OcrWaitTicks down
// and, below 0, asks "OCR Hung"; No gives the wait up (OcrDone).
void OcrWatchdogTick(QuillmarkState& qm);

// Gives up the OCR wait that is running, as No to "OCR Hung" does.
void CancelOcrWait(QuillmarkState& qm);

}  // namespace quillmark
