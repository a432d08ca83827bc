#include "quillmark/engine/reading/ocr_image.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <memory>

#include "common/file_tools.h"
#include "common/qm_error.h"
#include "common/text_file.h"
#include "platform/imaging/page_file.h"
#include "platform/ocr/ocr_engine.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/reading/barcode_reading.h"

namespace quillmark {
namespace {

using platform::ocr::OcrEngine;
using platform::ocr::OcrOutput;
using platform::ocr::OcrRequest;
using platform::ocr::OcrResult;
using platform::ocr::OcrStatus;

OcrOutput OutputFor(const QuillmarkState& qm, bool fullPage) {
  // A zone is always read as plain text.
  if (!fullPage) return OcrOutput::PlainText;
  if (qm.program.OcrFileType == QStringLiteral("HTML")) return OcrOutput::Hocr;
  if (qm.program.OcrFileType == QStringLiteral("WORD")) return OcrOutput::Rtf;
  return OcrOutput::PlainText;
}

qint16 PagesOf(const QString& file) {
  try {
    // Only a regular file is read for its count: a device or pipe could block the window.
    if (QFileInfo(file).isFile()) return qint16(std::clamp(platform::imaging::PageCount(file), 1, 9999));
  } catch (const common::QmError&) {
    // the recognition will report the file
  }
  return 1;
}

void ShowFailure(QuillmarkState& qm, const QString& file, const OcrResult& result) {
  NoteReadingFailure(qm, file,
                     result.status == OcrStatus::ZoneOutsidePage
                         ? QStringLiteral("the OCR zone lies outside the page")
                         : QStringLiteral("its text could not be recognised: %1").arg(result.error));
  if (result.status == OcrStatus::ZoneOutsidePage) {
    qm.services.prompter().Message(
        QStringLiteral("The OCR coordinates for this job were set using a different resolution or page size.  "
                       "Please ensure that resolution is consistent and OCR Zone exists on all page sizes in this "
                       "batch."),
        QStringLiteral("Invalid OCR Coordinates"), common::MsgButtons::OK, common::MsgIcon::Information);
    return;
  }
  ShowModuleError(qm, common::QmError(common::kPathFileAccessError, result.error, file), QStringLiteral("OCR Image"));
}

// Starts the request and runs the event loop until it finishes or is given
// up. The result of the request when it finished, else nothing.
std::optional<OcrResult> WaitForRecognition(QuillmarkState& qm, const OcrRequest& request) {
  OcrEngine& engine = qm.services.ocr();
  std::optional<OcrResult> finished;
  int id = 0;
  const QMetaObject::Connection connection =
      QObject::connect(&engine, &OcrEngine::Finished, [&](int done, const OcrResult& result) {
        if (done != id) return;  // another caller's request
        finished = result;
        qm.form.OcrDone = true;
      });
  // The window's Timer1 when it has one (it handles the ticks itself), else
  // a timer of the wait's own.
  QTimer* watchdog = qm.services.window().OcrWatchdog();
  std::unique_ptr<QTimer> own;
  if (!watchdog) {
    own = std::make_unique<QTimer>();
    own->setInterval(qm.form.OcrWatchdogInterval);
    // One question at a time: ticks that come while it is open pass.
    QObject::connect(own.get(), &QTimer::timeout, [&qm, asking = false]() mutable {
      if (asking) return;
      asking = true;
      OcrWatchdogTick(qm);
      asking = false;
    });
    watchdog = own.get();
  }

  qm.form.OcrDone = false;
  id = engine.Start(request);
  // A wait inside another leaves the outer one's watchdog running.
  const bool outerWait = watchdog->isActive();
  if (!outerWait) watchdog->start();
  while (!qm.form.OcrDone) qm.services.pump().WaitForEvents();
  if (!outerWait) watchdog->stop();
  QObject::disconnect(connection);
  // Given up: the request goes, so its late result can never be taken for
  // the next page's.
  if (!finished) engine.Cancel(id);
  return finished;
}

QString Recognize(QuillmarkState& qm, const QString& file, bool fullPage, int page) {
  if (file.isEmpty()) return {};
  const QString outputPath = common::JoinPath(qm.TempFolder(), QStringLiteral("OCRTEMP.txt"));
  common::RemoveInOwnFolder(outputPath);  // the job's own temporary folder
  qm.services.pump().Yield();
  if (!fullPage && (qm.job.OcrZoneWidth < 1 || qm.job.OcrZoneHeight < 1)) return {};
  const OcrRequest request = OcrRequestFor(
      qm, file,
      fullPage ? std::nullopt
               : std::optional<QRect>(QRect(qm.job.OcrZoneX, qm.job.OcrZoneY, qm.job.OcrZoneWidth, qm.job.OcrZoneHeight)),
      page);
  qm.services.pump().Yield();
  const qint16 pages = PagesOf(file);
  qm.form.OcrWaitTicks = pages;
  qm.services.window().SetStatusPanel(
      3, QStringLiteral("%1 pages.  Estimated time: %2 seconds.").arg(pages).arg(4 * pages));

  const std::optional<OcrResult> result = WaitForRecognition(qm, request);
  if (result && result->status != OcrStatus::Done) {
    ShowFailure(qm, file, *result);
    return {};
  }
  if (!result) {
    // Given up at the watchdog's question: the page goes on without its text.
    qm.ReportLoss(QStringLiteral("the OCR of %1 was given up; its text was not read").arg(file));
    NoteReadingFailure(qm, file, QStringLiteral("its OCR was given up"));
    return {};
  }
  if (!QFileInfo::exists(request.outputPath)) return {};
  try {
    return common::ReadTextFile(request.outputPath);  // the engine's, in the job's own temporary folder
  } catch (const common::QmError& e) {
    NoteReadingFailure(qm, file,
                       QStringLiteral("its recognised text could not be read from %1: %2 - %3")
                           .arg(request.outputPath)
                           .arg(e.number())
                           .arg(e.description()));
    return {};
  }
}

}  // namespace

OcrRequest OcrRequestFor(const QuillmarkState& qm, const QString& file, std::optional<QRect> zone, int page) {
  OcrRequest request;
  // A page of the batch, in the job's own temporary folder, which no other
  // account may write (the run refuses to start otherwise): the engine
  // opens it by name.
  request.imagePath = file;
  request.output = OutputFor(qm, !zone);
  if (QFileInfo(qm.job.OcrTrainingFile).isFile()) request.trainingFile = qm.job.OcrTrainingFile;
  request.outputPath = common::JoinPath(qm.TempFolder(), QStringLiteral("OCRTEMP.txt"));
  if (zone) {
    request.zone = zone;
    request.zonePage = std::max(page, 1) - 1;
  }
  return request;
}

QString OCRImage(QuillmarkState& qm, const QString& file, bool fullPage, int page) {
  QString text;
  try {
    text = Recognize(qm, file, fullPage, page);
  } catch (const std::exception& e) {
    const common::QmError error = ToQmError(e);
    NoteReadingFailure(
        qm, file,
        QStringLiteral("its text could not be recognised: %1 - %2").arg(error.number()).arg(error.description()));
    ShowModuleError(qm, e, QStringLiteral("OCR Image"));
  }
  qm.form.OcrDone = true;
  return text;
}

void OcrWatchdogTick(QuillmarkState& qm) {
  if (!qm.program.EnableOcrPrompt || qm.form.OcrDone) return;
  qm.form.OcrWaitTicks = qint16(std::max<int>(qm.form.OcrWaitTicks - 1, SHRT_MIN));
  if (qm.form.OcrWaitTicks >= 0) return;
  const common::MsgResult answer = qm.services.prompter().Message(
      QStringLiteral("OCR processing is taking a long time and may have encountered an error.  Do you want to keep "
                     "waiting?"),
      QStringLiteral("OCR Hung"), common::MsgButtons::YesNo, common::MsgIcon::Question);
  if (answer == common::MsgResult::No) qm.form.OcrDone = true;
}

void CancelOcrWait(QuillmarkState& qm) {
  qm.form.OcrDone = true;
}

}  // namespace quillmark
