#pragma once
// The members of the main window that engine code calls. The window
// implements it; HeadlessMainWindow stands in for it in tests and in runs
// without a display.

#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

#include "common/held_path.h"

class QTimer;

namespace quillmark {

// The window's state and placement; positions and sizes in twips.
struct WindowPlacement {
  int state = 0;  // 0 normal, 1 minimised, 2 maximised
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

class MainWindowPort {
 public:
  virtual ~MainWindowPort() = default;

  // Screen modes.
  virtual void SetupJobEndScreen() = 0;
  virtual void SetupJobInProgressScreen() = 0;
  virtual void DisableJobMenus() = 0;
  virtual void EnableJobMenus() = 0;
  virtual void PageButtonDisable() = 0;
  virtual void ClearStatusBar() = 0;
  virtual void RefreshIndex() = 0;

  // The file shown.
  virtual void SetZoom() = 0;
  // Shows `file`, the batch's current page as it reaches it (a held path
  // or, outside the folders held, the path as named); the window names it
  // as the job does.
  virtual void SetCurrentFile(const common::HeldFile& file) = 0;
  virtual int GetPageCount() = 0;
  virtual bool HasPdfViewer() const = 0;
  // The page save before a file's values are saved: when the viewer shows an
  // image with unsaved changes, the deletion mark (group "DELETE") goes, every
  // other mark is burnt into the page and the file is written. Throws
  // common::QmError when the file cannot be written. A window without a
  // viewer holds no unsaved page.
  virtual void SaveShownPage() {}
  // The window's OCR watchdog (Timer1), whose ticks the window handles; the
  // OCR wait runs it only while it waits. Null: the wait ticks a timer of
  // its own.
  virtual QTimer* OcrWatchdog() { return nullptr; }

  // Caption, placement, pointer.
  virtual QString Caption() const = 0;
  virtual void SetCaption(const QString& caption) = 0;
  virtual WindowPlacement Placement() const = 0;
  virtual void SetBusyPointer(bool busy) = 0;

  // Status bar panels 1 to 3.
  virtual QString StatusPanel(int panel) const = 0;
  virtual void SetStatusPanel(int panel, const QString& text) = 0;

  // Progress: the bar, its caption and the batch Cancel button.
  virtual void SetProgressVisible(bool visible) = 0;
  virtual void SetProgressRange(double minimum, double maximum) = 0;
  virtual void SetProgressValue(double value) = 0;
  virtual double ProgressValue() const = 0;
  virtual double ProgressMaximum() const = 0;
  virtual void SetProgressCaption(const QString& caption, bool visible) = 0;
  virtual void SetCancelBatchVisible(bool visible) = 0;

  // The viewer (imgEdit), hidden while long copies run. A window without a
  // viewer has nothing to hide.
  virtual void SetViewerVisible(bool visible) { (void)visible; }

  // Empties and hides every surface that shows a file (the viewer, the PDF
  // viewer, the document container): the window shows no file afterwards.
  virtual void ClearSurfaces() {}

  // The field boxes show what the panel model holds now (texts, colours,
  // lists): engine code that fills the model from outside the boxes' own
  // edits (loading a file, reading a page) calls it when it is done.
  virtual void ShowFieldBoxes() {}
  // Puts the focus in a field's box, which runs its focus handler as a click
  // into it would. A window without boxes has no focus to move.
  virtual void FocusFieldBox(int field) { (void)field; }

  // Draws the deletion mark (the red cross of the annotation group
  // "DELETE") on the page shown, or removes that group; never saved into the
  // file. A window without a viewer has nothing to mark.
  virtual void SetDeletionMark(bool marked) { (void)marked; }

  // The size in pixels of the page image the viewer shows; nothing when it
  // shows no image (no file, a PDF, a document).
  virtual std::optional<QSize> ShownImageSize() const { return std::nullopt; }
  // Zooms the viewer onto a zone of the shown page, given in page pixels:
  // the window notes the selected mouse action, selects "Zoom In", fits the
  // whole page, draws the selection at each of the zone's values times the
  // zoom percentage / 100 (rounded), which zooms onto it, and selects the
  // noted action again. A window without a viewer does nothing.
  virtual void ZoomOntoZone(const QRect& zone) { (void)zone; }
};

}  // namespace quillmark
