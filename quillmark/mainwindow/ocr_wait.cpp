// The window's side of the OCR wait: the watchdog Timer1 and the commands
// that run while a recognition is waited for.

#include <QSet>
#include <QTimer>

#include "quillmark/engine/reading/ocr_image.h"
#include "quillmark/mainwindow/main_window.h"

namespace quillmark {

void frmQuillmark::BuildOcrWatchdog() {
  Timer1_ = new QTimer(this);
  Timer1_->setObjectName(QStringLiteral("Timer1"));
  Timer1_->setInterval(qm_.form.OcrWatchdogInterval);
  connect(Timer1_, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

// One "OCR Hung" at a time: ticks while it is open ask nothing more.
void frmQuillmark::Timer1_Timer() {
  if (ocrQuestionOpen_) return;
  ocrQuestionOpen_ = true;
  try {
    OcrWatchdogTick(qm_);
  } catch (...) {
    ocrQuestionOpen_ = false;
    throw;
  }
  ocrQuestionOpen_ = false;
}

bool frmQuillmark::OcrWaiting() const {
  return Timer1_->isActive() || !qm_.form.OcrDone;
}

// What runs during a wait only looks, or gives the wait up (End Job, Exit,
// closing). Everything else could change the page, the document or the boxes
// the recognition's text is meant for or the waiting save took, or start a
// second wait inside the first, and is ignored; a command not named here is
// ignored too.
bool frmQuillmark::RunsDuringWait(const QString& command) {
  static const QSet<QString> looking = {"Form_QueryUnload",
                                        "mEnd_Click",
                                        "mQuit_Click",
                                        "mActual_Click",
                                        "mFull_Click",
                                        "mWidth_Click",
                                        "mViewOCR_Click",
                                        "mPrint_Click",
                                        "cmdImageOpen_Click",
                                        "mAbout_Click",
                                        "mTips_Click",
                                        "mDirections_Click",
                                        "mWebSite_Click",
                                        "mShowButtonText_Click",
                                        "mEMail_Click",
                                        "mFrontleaf_Click",
                                        "mFerrywing_Click",
                                        "mProofloom_Click",
                                        "mViewInputFolder_Click",
                                        "mViewOutputFolder_Click",
                                        "mShowPrintSettings_Click",
                                        "mShowEMailSettings_Click"};
  return looking.contains(command);
}

}  // namespace quillmark
