// The viewer's area of the main window: which surface shows the current
// file, the status bar and page commands kept in step with it, re-display
// keeping the operator's zoom, and the View menu's fit commands, Browse and
// Open.

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/file_tools.h"
#include "platform/doctext/widgets/document_surface.h"
#include "platform/imaging/page_file.h"
#include "platform/imaging/widgets/page_view.h"
#include "platform/pdf/pdf_text.h"
#include "platform/pdf/widgets/pdf_view.h"
#include "platform/system/shell_open.h"
#include "quillmark/engine/viewer/display_rules.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/main_window.h"
#include "quillmark/mainwindow/viewer_support.h"
#include "ui_main_window.h"

namespace quillmark {

using platform::imaging::FitMode;

void frmQuillmark::BuildViewer() {
  imgEdit_ = new platform::imaging::PageView(ui_->viewerArea);
  imgEdit_->setObjectName(QStringLiteral("imgEdit"));
  PdfViewer_ = new platform::pdf::PdfView(ui_->viewerArea);
  PdfViewer_->setObjectName(QStringLiteral("PDF"));
  OLE1_ = new platform::doctext::DocumentSurface(ui_->viewerArea);
  OLE1_->setObjectName(QStringLiteral("OLE1"));
  // All three take the viewer's place (RefitViewer); only the shown one is seen.
  for (QWidget* surface : Surfaces()) surface->hide();
  ShellOpen = [](const QString& path) { return platform::system::ShellOpen(path); };
}

std::array<QWidget*, 3> frmQuillmark::Surfaces() const {
  return {imgEdit_, PdfViewer_, OLE1_};
}

// ---------------------------------------------------------------------------
// Showing a file. Every step ignores its own failure and the next one runs.

void frmQuillmark::SetCurrentFile(const common::HeldFile& file) {
  SaveRedactions();
  const BusyWhile busy(qm_);
  Quietly([&] {
    currentFile_ = file;
    qm_.batch.CurrentFile = file;
    // The page is read where the batch holds it; it is named as the job does.
    SetStatusPanel(1, QStringLiteral("Source: ") + qm_.AsNamed(file));
  });
  Quietly([&] {
    if (qm_.batch.CurrentFileIndex >= 0 && qm_.batch.LastFileIndex >= 0)
      SetStatusPanel(
          2, QStringLiteral("File %1 of %2").arg(qm_.batch.CurrentFileIndex + 1).arg(qm_.batch.LastFileIndex + 1));
  });
  Quietly([&] {
    if (qm_.job.DbMode != QStringLiteral("Update") && qm_.job.DbMode != QStringLiteral("Retrieve"))
      frmIndex_->txtImageFile()->setText(qm_.AsNamed(file));
  });
  if (qm_.form.DisplayImages || qm_.job.DisplayWhileProcessing)
    ShowByType(file);
  else
    LoadWithoutShowing(file);
}

// The surfaces open the file as the window reaches it; its type is read
// from the job's name for it.
void frmQuillmark::ShowByType(const common::HeldFile& file) {
  const QString& path = file.ToOpen();
  const QString named = qm_.AsNamed(file);
  const auto clearImage = [this] {
    Quietly([&] { imgEdit_->SetImagePath(QString()); });
    adminPath_ = {};
    Quietly([&] { imgEdit_->ClearDisplay(); });
  };
  switch (SurfaceFor(named)) {
    case Surface::Pdf:
      clearImage();
      SetRotateButtons(false);
      imgEdit_->hide();
      if (OLE1_->holdsDocument()) OLE1_->Clear();
      OLE1_->hide();
      if (qm_.form.DisplayImages) {
        PdfViewer_->show();
        PdfViewer_->SetSrc(path);
      } else {
        PdfViewer_->hide();
        PdfViewer_->SetSrc(QString());
      }
      return;
    case Surface::Image: {
      // Loading the file resets the view's scroll; the operator's is kept
      // for the re-display, as SetZoom keeps it for a page shown again.
      const QPoint scroll = imgEdit_->imageDisplayed() ? QPoint(imgEdit_->scrollX(), imgEdit_->scrollY()) : QPoint();
      SetRotateButtons(true);
      Quietly([&] {
        adminPath_ = file;
        imgEdit_->SetImagePath(path);
        imgEdit_->SetPage(1);
      });
      imgEdit_->show();
      PdfViewer_->hide();
      if (OLE1_->holdsDocument()) OLE1_->Clear();
      OLE1_->hide();
      SetZoom();
      if (qm_.form.ViewerZoom.percent > 0)
        Quietly([&] {
          imgEdit_->SetScroll(scroll.x() > 0 ? scroll.x() : imgEdit_->scrollX(),
                              scroll.y() > 0 ? scroll.y() : imgEdit_->scrollY());
        });
      return;
    }
    case Surface::Document:
      clearImage();
      SetRotateButtons(false);
      imgEdit_->hide();
      OLE1_->show();
      if (OLE1_->sourceDocument() == path) return;  // the same file shown again
      if (OLE1_->holdsDocument()) OLE1_->Clear();
      PdfViewer_->hide();
      if (DocumentSurfaceHides(named))
        OLE1_->hide();
      else
        OLE1_->Link(path);
      if (OpensInOwnProgram(qm_.job.FileTypesToProcess, named)) OpenWithShell(file);
      return;
  }
}

// For reading (OCR, barcodes) without showing: the file is loaded, nothing drawn.
// A PDF lets go of the page file too, so the page count is the PDF's and
// not the previous image's.
void frmQuillmark::LoadWithoutShowing(const common::HeldFile& file) {
  if (SurfaceFor(qm_.AsNamed(file)) == Surface::Pdf) {
    adminPath_ = {};
    Quietly([&] { imgEdit_->SetImagePath(QString()); });
    Quietly([&] {
      PdfViewer_->SetSrc(QString());
      PdfViewer_->Close();
      PdfViewer_->hide();
    });
    return;
  }
  imgEdit_->hide();
  Quietly([&] {
    adminPath_ = file;
    imgEdit_->SetImagePath(file.ToOpen());
    imgEdit_->SetPage(1);
  });
}

// Every step on its own: a surface that fails to let go is still hidden.
// Unsaved marks go with the page: the files may already have left the batch.
void frmQuillmark::ClearSurfaces() {
  currentFile_ = {};
  adminPath_ = {};
  Quietly([&] { imgEdit_->SetImagePath(QString()); });
  Quietly([&] { imgEdit_->ClearDisplay(); });
  Quietly([&] {
    PdfViewer_->SetSrc(QString());
    PdfViewer_->Close();
  });
  Quietly([&] {
    if (OLE1_->holdsDocument()) OLE1_->Clear();
  });
  for (QWidget* surface : Surfaces()) surface->hide();
}

void frmQuillmark::SetRotateButtons(bool enabled) {
  for (const char* name : {"cmdRotateLeft", "cmdRotateRight"})
    if (auto* button = frmIndex_->findChild<QPushButton*>(QString::fromLatin1(name)))
      SetControlEnabled(button, enabled);
}

// A PDF that cannot be read and any file that is not an image count as one page.
int frmQuillmark::GetPageCount() {
  if (!adminPath_.IsEmpty()) {
    try {
      return std::max(platform::imaging::PageCount(adminPath_.ToOpen()), 1);
    } catch (const std::exception&) {
      return 1;
    }
  }
  if (common::GetFileExtension(qm_.AsNamed(currentFile_)) == QStringLiteral("PDF"))
    return std::max(platform::pdf::PdfPageCount(currentFile_.ToOpen()), 1);
  return 1;
}

// ---------------------------------------------------------------------------
// Page commands and status.

void frmQuillmark::PageButtonDisable() {
  if (!imgEdit_->imageDisplayed()) return;
  static const char* const kPageCommands[] = {"cmdMoveFirst", "cmdMoveBack", "cmdMoveNext", "cmdMoveLast",
                                              "mMoveFirst",   "mPrevious",   "mNext",       "mMoveLast"};
  for (const char* name : {"cmdRotateLeft", "cmdRotateRight", "mLeft", "mRight"})
    SetControlEnabled(findChild<QObject*>(QString::fromLatin1(name)), true);
  for (const char* name : kPageCommands) SetControlEnabled(findChild<QObject*>(QString::fromLatin1(name)), true);
  if (isVisible() && imgEdit_->isHidden()) {
    for (const char* name : kPageCommands) SetControlEnabled(findChild<QObject*>(QString::fromLatin1(name)), false);
    return;
  }
  const int page = imgEdit_->page();
  const int count = imgEdit_->pageCount();
  const bool database = qm_.job.DbMode == QStringLiteral("Retrieve") || qm_.job.DbMode == QStringLiteral("Update");
  if (qm_.batch.JobIdle || database || (count >= 2 && !qm_.job.SplitMultiPageInput)) {
    if (page == 1)
      for (const char* name : {"cmdMoveFirst", "cmdMoveBack", "mMoveFirst", "mPrevious"})
        SetControlEnabled(findChild<QObject*>(QString::fromLatin1(name)), false);
    if (page == count)
      for (const char* name : {"cmdMoveNext", "cmdMoveLast", "mNext", "mMoveLast"})
        SetControlEnabled(findChild<QObject*>(QString::fromLatin1(name)), false);
  }
  SetStatusPanel(3, QStringLiteral("Page %1 of %2").arg(page).arg(count));
}

void frmQuillmark::ClearStatusBar() {
  for (QLabel* panel : panels_) panel->clear();
  frmIndex_->txtImageFile()->clear();
}

// Re-display keeping the zoom: the operator who zoomed into one page sees
// the next at the same zoom and scroll; otherwise every page is fitted.
void frmQuillmark::SetZoom() {
  const common::HeldFile file = qm_.batch.CurrentFile;
  if (file.IsEmpty() || !QFileInfo::exists(file.ToOpen())) return;
  int zoom = 0, scrollX = 0, scrollY = 0;
  Quietly([&] {
    zoom = qRound(imgEdit_->zoom());
    if (imgEdit_->imageDisplayed()) {
      scrollX = imgEdit_->scrollX();
      scrollY = imgEdit_->scrollY();
    }
  });
  Quietly([&] {
    adminPath_ = file;
    imgEdit_->SetImagePath(file.ToOpen());
    imgEdit_->SetPage(1);
    imgEdit_->Display();
  });
  Quietly([&] {
    if (qm_.form.ViewerZoom.percent > 0) {
      imgEdit_->SetZoom(zoom);
      imgEdit_->SetScroll(scrollX > 0 ? scrollX : imgEdit_->scrollX(), scrollY > 0 ? scrollY : imgEdit_->scrollY());
    } else {
      imgEdit_->FitTo(FitMode(qm_.form.ViewerZoom.fitMode), true);
    }
  });
  Quietly([&] {
    imgEdit_->SetDisplayScaling(platform::imaging::kOptimisedScaling);
    imgEdit_->Refresh();
    imgEdit_->show();
  });
}

// The layout gives the three surfaces the viewer's place, hidden ones too,
// and re-fits the shown page to its new size.
void frmQuillmark::RefitViewer() {
  if (!imgEdit_) return;
  for (QWidget* surface : Surfaces()) surface->setGeometry(ui_->viewerArea->rect());
  if (!imgEdit_->imageDisplayed()) return;
  Quietly([this] { imgEdit_->FitTo(FitMode(qm_.form.ViewerZoom.fitMode), true); });
}

// ---------------------------------------------------------------------------
// The View menu.

void frmQuillmark::FitShown(int fitMode) {
  qm_.form.ViewerZoom.fitMode = fitMode;
  qm_.form.ViewerZoom.percent = 0;
  Quietly([&] {
    if (QFileInfo::exists(qm_.batch.CurrentFile.ToOpen()) && imgEdit_->imageDisplayed()) {
      imgEdit_->FitTo(FitMode(fitMode), true);
      imgEdit_->show();
    }
  });
}

void frmQuillmark::mActual_Click() {
  FitShown(int(FitMode::ActualSize));
}
void frmQuillmark::mFull_Click() {
  FitShown(int(FitMode::FullPage));
}
void frmQuillmark::mWidth_Click() {
  FitShown(int(FitMode::PageWidth));
}

void frmQuillmark::mEnableFieldZoom_Click() {
  ui_->mEnableFieldZoom->setChecked(!ui_->mEnableFieldZoom->isChecked());
  qm_.job.mEnableFieldZoom = ui_->mEnableFieldZoom->isChecked();
  qm_.job.DisableZoomLocking = !ui_->mEnableFieldZoom->isChecked();
}

void frmQuillmark::mViewOCR_Click() {
  const std::optional<common::HeldFile> textFile = OcrTextFile(qm_);
  if (!textFile) return;
  // The system's viewer is another process: it gets a name that leads to
  // the very text file, or nothing.
  const PathForAnotherProcess outside = PathForAnotherProcessOf(qm_, *textFile);
  if (outside.path.isEmpty()) {
    qm_.services.prompter().Message(
        QStringLiteral("Could not open %1 in the default viewer: %2").arg(qm_.AsNamed(*textFile), outside.refused),
        QStringLiteral("Error opening text"), common::MsgButtons::OK, common::MsgIcon::Critical);
    return;
  }
  ShellOpen(outside.path);
}

// ---------------------------------------------------------------------------
// Browse and Open.

void frmQuillmark::cmdImageFile_Click() {
  common::FileDialogRequest request;
  request.filter = QStringLiteral("TIFF Image Files (*.TIF)|*.TIF|JPEG Image Files (*.JPG)|*.JPG|All Files (*.*)|*.*");
  request.fileName = frmIndex_->txtImageFile()->text();
  const std::optional<QString> chosen = qm_.services.dialogs().GetOpenFileName(request);
  if (!chosen) return;  // cancelled: silent
  try {
    if (*chosen != frmIndex_->txtImageFile()->text()) {
      qm_.form.DisplayImages = true;
      // The operator names the file as the job does: in a folder the batch
      // holds, it is reached through that folder.
      SetCurrentFile(qm_.Held(*chosen));
    }
    PageButtonDisable();
  } catch (const std::exception&) {
    qm_.services.prompter().Message(QStringLiteral("Cannot replace the current image with ") + *chosen,
                                    QStringLiteral("Error replacing current image"), common::MsgButtons::OK,
                                    common::MsgIcon::Critical);
  }
}

void frmQuillmark::cmdImageOpen_Click() {
  if (currentFile_.IsEmpty()) return;
  OpenWithShell(currentFile_);
}

void frmQuillmark::OpenWithShell(const common::HeldFile& file) {
  common::Prompter& prompter = qm_.services.prompter();
  // The viewer is another process: it gets a name that leads to the very
  // file shown, or nothing.
  const PathForAnotherProcess outside = PathForAnotherProcessOf(qm_, file);
  const QString& path = outside.path;
  if (path.isEmpty()) {
    prompter.Message(QStringLiteral("Could not open image %1 in the default viewer: %2")
                         .arg(qm_.AsNamed(file), outside.refused),
                     QStringLiteral("Error opening image"), common::MsgButtons::OK, common::MsgIcon::Critical);
    return;
  }
  try {
    const int result = ShellOpen(path);
    if (result == platform::system::kShellNoAssociation)
      prompter.Message(QStringLiteral("No default viewer is configured for this file type.  Go to Control "
                                      "Panel->Folder Options->File Types to select a default viewer for this file."),
                       QStringLiteral("Default Viewer Not Found"), common::MsgButtons::OK,
                       common::MsgIcon::Information);
    else if (result == platform::system::kShellFileNotFound)
      prompter.Message(QStringLiteral("The file ") + path + QStringLiteral(" was not found."),
                       QStringLiteral("File Not Found"), common::MsgButtons::OK, common::MsgIcon::Information);
  } catch (const std::exception&) {
    prompter.Message(QStringLiteral("Could not open image ") + path + QStringLiteral(" in the default viewer."),
                     QStringLiteral("Error opening image"), common::MsgButtons::OK, common::MsgIcon::Critical);
  }
}

// Long copies hide the whole viewer area, whichever surface it shows, and
// bring it back as it was.
void frmQuillmark::SetViewerVisible(bool visible) {
  ui_->viewerArea->setVisible(visible);
}

std::optional<QSize> frmQuillmark::ShownImageSize() const {
  if (imgEdit_->isHidden() || !imgEdit_->imageDisplayed()) return std::nullopt;
  return QSize(imgEdit_->document().imageWidth(), imgEdit_->document().imageHeight());
}

}  // namespace quillmark
