#pragma once
// What one recognition is asked to do and what it gives back.

#include <QMetaType>
#include <QRect>
#include <QString>
#include <optional>

#include "common/error_numbers.h"

namespace platform::ocr {

enum class OcrOutput {
  // Plain UTF-8 text with CR LF line ends.
  PlainText,
  // An XHTML document with the hOCR markup of every page.
  Hocr,
  // A word-processor document: RTF, which word processors open under a
  // ".doc" name too; one paragraph a line, a page break between pages.
  Rtf,
};

struct OcrRequest {
  QString imagePath;
  // Written when the recognition completes, replacing any file of that name;
  // left alone when the request fails or is cancelled. May be empty.
  QString outputPath;
  OcrOutput output = OcrOutput::PlainText;
  // Only this rectangle (image pixels) of page `zonePage` (from 0) is read;
  // without it every page of the file is read.
  std::optional<QRect> zone;
  int zonePage = 0;
  // A Tesseract language data file ("*.traineddata") to read with instead of
  // the English data; anything else is ignored.
  QString trainingFile;
};

enum class OcrStatus { Done, ZoneOutsidePage, Failed };

struct OcrResult {
  OcrStatus status = OcrStatus::Failed;
  QString text;   // what was written to the output file
  QString error;  // why it failed
  // The number callers tell apart (common::kZoneOutsidePage); -1 for any
  // other failure, 0 when done.
  int errorNumber() const {
    return status == OcrStatus::ZoneOutsidePage ? common::kZoneOutsidePage : status == OcrStatus::Failed ? -1 : 0;
  }
};

}  // namespace platform::ocr

Q_DECLARE_METATYPE(platform::ocr::OcrResult)
