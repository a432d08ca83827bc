// The page edits of the viewer (turns, deskew, despeckle), each written back
// into the page's file at once, Print File and Process Page.

#include <QPrinter>

#include "common/qm_error.h"
#include "platform/imaging/page_operations.h"
#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/driver/auto_indexer.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/mainwindow/main_window.h"
#include "quillmark/mainwindow/print_options.h"
#include "quillmark/mainwindow/viewer_support.h"
#include "ui_main_window.h"

namespace quillmark {

namespace {

// The viewer's despeckle strength; the engine's clean-up keeps the default.
constexpr int kViewerDespeckleStrength = 3;

// A page that cannot be saved stays turned on screen only.
void TurnAndSave(const QuillmarkState& qm, platform::imaging::PageView& view, bool left) {
  if (qm.batch.CurrentFile.IsEmpty()) return;
  Quietly([&] {
    if (left)
      view.document().RotateQuarterTurnLeft();
    else
      view.document().RotateQuarterTurn();
    view.Refresh();
    view.document().Save();
  });
}

bool CurrentFileMarked(const QuillmarkState& qm) {
  const BatchState& batch = qm.batch;
  return batch.BatchFiles && batch.CurrentFileIndex >= 0 && size_t(batch.CurrentFileIndex) < batch.BatchFiles->size() &&
         (*batch.BatchFiles)[size_t(batch.CurrentFileIndex)][BatchFile::Mark] == QStringLiteral("1");
}

}  // namespace

void frmQuillmark::RotateLeft() {
  TurnAndSave(qm_, *imgEdit_, true);
}

void frmQuillmark::RotateRight() {
  TurnAndSave(qm_, *imgEdit_, false);
}

void frmQuillmark::mLeft_Click() {
  RotateLeft();
}
void frmQuillmark::mRight_Click() {
  RotateRight();
}

void frmQuillmark::mDeskew_Click() {
  // A deskew burns the redactions in, and its save is a redaction save.
  const bool redacted = imgEdit_->document().hasFilledRects();
  bool saved = false;
  Quietly([&] {
    imgEdit_->document().Deskew();
    imgEdit_->document().Save();
    saved = true;
    imgEdit_->Refresh();
  });
  if (redacted && saved) RenewFileText(common::HeldFile(imgEdit_->document().path()));
}

void frmQuillmark::mDespeckle_Click() {
  Quietly([this] {
    imgEdit_->document().Despeckle(kViewerDespeckleStrength);
    imgEdit_->document().Save();
    imgEdit_->Refresh();
  });
}

QPrinter& frmQuillmark::Printer() {
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

// Print while a PDF or another document is shown does nothing; a cancelled
// dialog prints nothing and says nothing; a print that could not be made says so.
void frmQuillmark::mPrint_Click() {
  if (!imgEdit_->imageDisplayed() || imgEdit_->isHidden()) return;
  const QString path = imgEdit_->imagePath();
  try {
    QPrinter& printer = Printer();
    if (ui_->mShowPrintSettings->isChecked()) {
      const auto show = ShowPrintDialog ? ShowPrintDialog : [this](QPrinter& p, PrintChoices& c, int pages) {
        return RunPrintDialog(p, c, pages, this);
      };
      if (!show(printer, printChoices_, imgEdit_->pageCount())) return;
    }
    PrintPages(printer, imgEdit_->document(), printChoices_);
  } catch (const std::exception& error) {
    const common::QmError e = ToQmError(error);
    const QString reason = e.detail().isEmpty() ? e.description() : e.detail();
    // The page is opened where the batch holds it; it is named as the job does.
    qm_.services.prompter().Message(
        QStringLiteral("Could not print ") + qm_.AsNamed(path) + QStringLiteral(": ") + qm_.AsNamed(reason),
        QStringLiteral("Error printing image"), common::MsgButtons::OK, common::MsgIcon::Critical);
  }
}

// The page is straightened in its file, so the viewer first writes what it
// holds unsaved (redactions burnt in, as leaving the page does) and then
// loads the processed page: no later page save can write the old one back.
void frmQuillmark::mProcessPage_Click() {
  const QString path = imgEdit_->imagePath();
  const int page = std::max(imgEdit_->page(), 1);
  const bool straightens = !path.isEmpty() && StraightensPage(qm_.job, page - 1);
  if (straightens) SaveRedactions();
  ProcessPage(qm_, common::HeldFile(path), page);             // the path the page was opened by
  if (!straightens || imgEdit_->imagePath() != path) return;  // another file came up during the reading
  Quietly([&] {
    const double zoom = imgEdit_->zoom();
    const QPoint scroll(imgEdit_->scrollX(), imgEdit_->scrollY());
    imgEdit_->SetImagePath(path);
    imgEdit_->SetPage(page);
    imgEdit_->Display();
    imgEdit_->SetZoom(zoom);
    imgEdit_->SetScroll(scroll.x(), scroll.y());
  });
  if (common::HeldFile(path) == qm_.batch.CurrentFile && CurrentFileMarked(qm_)) SetDeletionMark(true);
  PageButtonDisable();
}

}  // namespace quillmark
