// The window's page strip: showing it, its size boxes, its keys, popup and
// toolbar, dragging pages, the page clipboard and rescanning a page.

#include <QApplication>
#include <QMenu>
#include <QToolBar>
#include <algorithm>

#include "proofloom/engine/grid_layout.h"
#include "proofloom/engine/image_files.h"
#include "proofloom/engine/page_edits.h"
#include "proofloom/windows/image_slot.h"
#include "proofloom/windows/main_window.h"
#include "proofloom/windows/page_strip.h"
#include "proofloom/windows/size_box.h"
#include "proofloom/windows/window_layout.h"

namespace proofloom {

namespace {

// Keys whose letter names an operation on the selected pages. RunStripCommand turns the key code
// straight into a character, which works because Qt's codes for letter keys equal the capital
// letters.
bool IsStripPageOperation(int key) {
  return key == Qt::Key_R || key == Qt::Key_L || key == Qt::Key_F || key == Qt::Key_I || key == Qt::Key_P ||
         key == Qt::Key_K || key == Qt::Key_A;
}

}  // namespace

void frmThumbnail::ShowPagesPane(bool show) {
  s_.PagesShown = show;
  actions_["mViewPages"]->setChecked(show);
  if (show) {
    const QRect grid(picImgThumbs_->x() * kTwipsPerPixel, picImgThumbs_->y() * kTwipsPerPixel,
                     picImgThumbs_->width() * kTwipsPerPixel, picImgThumbs_->height() * kTwipsPerPixel);
    // The splitter position is worked out anew, in twips, each time the pane is shown, so a place
    // it was dragged to earlier is not kept.
    splitterLeft_ = SplitterAtMiddle(grid);
    imgSplitter_MouseUp();
  }
  for (const char* key : {"reloadpg", "rotateleftpg", "rotaterightpg", "deletepg", "cutpg", "deletemarkedpg",
                          "prevbatchpg", "nextbatchpg"}) {
    actions_[key]->setEnabled(show);
  }
  picPageSize_->setEnabled(show);
  imgSplitter_->setVisible(show);
  strip_->setVisible(show);
}

// The sizes go in before the path, because SetFilePath draws the pictures at the size then set. A
// box without a value leaves the strip's previous size in force. The file is read and stamped
// again even when the path is the same.
void frmThumbnail::ShowPagesOfImage() {
  if (const auto height = boxes_["PageHeight"]->value()) strip_->SetThumbPixelHeight(*height);
  if (const auto width = boxes_["PageWidth"]->value()) strip_->SetThumbPixelWidth(*width);
  strip_->SetFilePath(grid_->CurrentImagePath());
}

void frmThumbnail::ReloadStrip() {
  // This must be a copy: FilePath returns a reference to the strip's own path, which the next call
  // empties.
  const QString path = strip_->FilePath();
  strip_->SetFilePath({});
  strip_->SetFilePath(path);
}

// A text that PageSizeBoxText alters is written back first, and the timer waits for the call which
// that change brings. PageSizeBoxText must therefore leave its own results unchanged, or the text
// would be set over and over.
void frmThumbnail::PageSizeChanged(SizeBox* box) {
  const QString kept = PageSizeBoxText(box->edit()->text());
  if (kept != box->edit()->text()) {
    // The replacement is a change of its own and starts the timer.
    box->edit()->setText(kept);
    return;
  }
  box->RestartTimer();
}

void frmThumbnail::AutosizePages(int rows, int columns) {
  const QSize size =
      proofloom::AutosizePages(strip_->width() * kTwipsPerPixel, strip_->height() * kTwipsPerPixel, rows, columns);
  boxes_["PageWidth"]->edit()->setText(QString::number(size.width()));
  boxes_["PageHeight"]->edit()->setText(QString::number(size.height()));
  // Setting the texts started both timers. They are stopped because the strip is reloaded right
  // below, and would otherwise be loaded again when they fire.
  boxes_["PageWidth"]->timer()->stop();
  boxes_["PageHeight"]->timer()->stop();
  ShowPagesOfImage();
}

void frmThumbnail::picPageThumbs_KeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Masking to these three modifiers lets others, such as the keypad flag, pass unnoticed. Ctrl+C
  // copies, while Ctrl+Shift+C and a plain C do nothing; the page operations, by contrast, act
  // under any modifiers.
  const bool ctrlOnly =
      (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier;
  const bool acts = IsStripPageOperation(key) || key == Qt::Key_Period || key == Qt::Key_Comma || key == Qt::Key_D ||
                    key == Qt::Key_Delete || (ctrlOnly && (key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V));
  if (!acts) return;
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      RunStripCommand(key, modifiers);
    } catch (const common::QmError& error) {
      // The wait cursor goes before the error is shown, and each way out of this block has to
      // restore it once, since Qt stacks override cursors.
      QApplication::restoreOverrideCursor();
      ShowError(error);
      strip_->setFocus();
      return;
    }
    QApplication::restoreOverrideCursor();
  }
  strip_->setFocus();
}

// Ignores the modifiers: picPageThumbs_KeyDown has already let C, X and V through only with Ctrl.
// Errors thrown here are shown by that caller.
void frmThumbnail::RunStripCommand(int key, Qt::KeyboardModifiers) {
  const QString path = strip_->FilePath();
  if (IsStripPageOperation(key)) {
    const std::vector<int> pages = strip_->SelectedPages();
    if (pages.empty()) return;
    // A copy, since the strip's stamp can be replaced after the write while the stamp from before
    // it is still needed.
    const FileStamp shown = strip_->Stamp();
    if (!StillAsShown(path, shown)) return;
    const FileChange change = ApplyToPages(
        OperationOfLetter(QChar(key)), path, pages, [this](const QString&) { ServeEvents(); }, shown);
    // Comes before the failure is looked at, because a run that failed partway may still have
    // written. Without it the window's own write would later pass for somebody else's change.
    if (change.written) RestampAfterOwnWrite(path, shown);
    if (change.failure && IsFileChanged(*change.failure)) {
      ReportEditFailure(*change.failure);
      return;
    }
    // Every selected page is redrawn before the failure is thrown, so pages that were changed
    // before it show their new state.
    for (int page : pages) strip_->RedrawThumbs(page);
    if (change.failure) throw *change.failure;
    if (!change.failedPages.empty()) {
      prompter_.Message(NamedFilesMessage(QStringLiteral("These pages were left as they were:"), change.reasons),
                        QStringLiteral("Error!"), common::MsgButtons::OK, common::MsgIcon::Critical);
    }
    return;
  }
  switch (key) {
    case Qt::Key_Period: strip_->StepSelection(false); break;
    case Qt::Key_Comma: strip_->StepSelection(true); break;
    case Qt::Key_D:
    case Qt::Key_Delete: DeleteSelectedPagesOfStrip(); break;
    case Qt::Key_C: CopyPages(); break;
    case Qt::Key_X: CutPages(); break;
    case Qt::Key_V: PastePages(PastePlace::AtSelection); break;
    default: break;
  }
}

void frmThumbnail::DeleteSelectedPagesOfStrip() {
  const std::vector<int> pages = strip_->SelectedPages();
  if (pages.empty()) return;
  const QString path = strip_->FilePath();
  const FileStamp shown = strip_->Stamp();
  if (!StillAsShown(path, shown)) return;
  // Failures are caught here, so they are reported the same way whether or not the call came
  // through RunStripCommand.
  try {
    DeleteSelectedPages(path, pages, shown);
  } catch (const common::QmError& error) {
    ReportEditFailure(error);
    return;
  }
  RestampAfterOwnWrite(path, shown);
  // The pages are ascending, so the front tells whether page 1 was deleted. Deleting 3 and 5
  // leaves the grid's picture alone and only recounts the captions.
  if (pages.front() == 1) grid_->RedrawThumbOf(path);
  grid_->RecountCaptionsOf(path);
  // The pages behind a deleted one move up, so the whole strip is read again: after page 2 is
  // deleted, the former page 3 is page 2.
  ReloadStrip();
}

void frmThumbnail::picPageThumbs_RightButton(const QPoint& globalPosition) {
  // Rescanning replaces a single page, so it is offered only when exactly one is selected.
  actions_["mRescanPage"]->setEnabled(strip_->SelectionCount() == 1);
  mPopUp_->popup(globalPosition);
}

void frmThumbnail::picPageThumbs_Drop(const std::vector<int>& dragged, int insertAt) {
  const QString path = strip_->FilePath();
  const FileStamp shown = strip_->Stamp();
  if (!StillAsShown(path, shown)) {
    strip_->DropFailed = true;
    return;
  }
  std::vector<int> landed;
  try {
    // Lists the old page numbers in their new order. If 1, 3, 4, 2, 5 comes back for dragged page
    // 2, that page sits at index 3, so landed becomes 4.
    const std::vector<int> order = NewPageOrder(strip_->ThumbTotal(), dragged, insertAt);
    ReorderPages(path, dragged, insertAt, shown);
    for (size_t i = 0; i < order.size(); ++i) {
      if (std::find(dragged.begin(), dragged.end(), order[i]) != dragged.end()) landed.push_back(int(i) + 1);
    }
  } catch (const common::QmError& error) {
    strip_->DropFailed = true;
    if (IsFileChanged(error)) RefreshViewOf(path);
    prompter_.Message(error.description(), QStringLiteral("Drop Error"));
    return;
  }
  RestampAfterOwnWrite(path, shown);
  // Page 1 changes only if something is dropped before it or it is itself dragged; otherwise the
  // grid's picture still holds.
  if (insertAt == 1 || std::find(dragged.begin(), dragged.end(), 1) != dragged.end()) grid_->RedrawThumbOf(path);
  // A move keeps the number of pages, so new pictures on the existing items are enough and no
  // reload is needed.
  strip_->RedrawThumbs();
  // The selection goes with the pages moved, so the next key acts on them
  // where they now stand.
  strip_->SelectPages(landed);
}

void frmThumbnail::tbPages_ButtonClick(const QString& key) {
  if (key == QLatin1String("reloadpg") || key == QLatin1String("prevbatchpg") || key == QLatin1String("nextbatchpg")) {
    ShowPagesOfImage();
  } else if (key == QLatin1String("rotateleftpg")) {
    // Going through the key handler gives the buttons the same wait cursor, error box and return
    // of focus as the keys.
    picPageThumbs_KeyDown(Qt::Key_L, Qt::NoModifier);
  } else if (key == QLatin1String("rotaterightpg")) {
    picPageThumbs_KeyDown(Qt::Key_R, Qt::NoModifier);
  } else if (key == QLatin1String("deletemarkedpg")) {
    if (prompter_.Message(QStringLiteral("Delete all marked pages?  WARNING: This cannot be undone!"),
                          QStringLiteral("Confirm Delete"), common::MsgButtons::YesNo,
                          common::MsgIcon::Exclamation, common::kNoByDefault) == common::MsgResult::Yes) {
      ShowPagesOfImage();
    }
  }
}

// The clipboard keeps the file as the strip showed it: its page numbers are
// those of that file, and the paste refuses when it changed since.
void frmThumbnail::CopyPages() {
  // The selection is tested first, so without one the file is not checked at all.
  if (strip_->SelectionCount() == 0 || !StillAsShown(strip_->FilePath(), strip_->Stamp())) return;
  s_.clipboard.Copy(strip_->FilePath(), strip_->SelectedPages(), strip_->Stamp());
}

void frmThumbnail::CutPages() {
  if (strip_->SelectionCount() == 0 || !StillAsShown(strip_->FilePath(), strip_->Stamp())) return;
  // Nothing is redrawn at the cut; PastePages refreshes the source's picture and captions once the
  // pages have been pasted.
  s_.clipboard.Cut(strip_->FilePath(), strip_->SelectedPages(), s_.CurrentImage, strip_->Stamp());
}

void frmThumbnail::PastePages(PastePlace place) {
  const QString target = strip_->FilePath();
  // Source, cut flag and selection are read before the paste, since the clipboard may change in
  // Paste and the reload clears the selection.
  const QString source = s_.clipboard.source();
  const bool wasCut = s_.clipboard.isCut();
  const int lastSelected = strip_->LastSelected();
  PasteOutcome outcome = PasteOutcome::Nothing;
  // When two files are involved, both must still be as shown before either is written: the target
  // against the strip's stamp, the source against the stamp kept by the clipboard.
  if (!s_.clipboard.isEmpty() && source != target) {
    if (!StillAsShown(target, strip_->Stamp())) return;
    if (!StillAsShown(source, s_.clipboard.sourceStamp())) return;
  }
  try {
    outcome = s_.clipboard.Paste(prompter_, target, place, lastSelected, strip_->Stamp());
  } catch (const common::QmError& error) {
    // Whatever reached either file is shown as it now stands.
    ReloadStrip();
    grid_->RedrawThumbOf(target);
    grid_->RedrawThumbOf(source);
    grid_->RecountCaptionsOf(target);
    grid_->RecountCaptionsOf(source);
    ReportEditFailure(error);
    return;
  }
  if (outcome != PasteOutcome::Pasted) return;
  // The grid's picture of the target is redrawn only when the paste can affect page 1. With page 4
  // as the last selected, a paste at the selection just recounts the captions.
  if (place == PastePlace::AtBeginning || (place == PastePlace::AtSelection && lastSelected == 1))
    grid_->RedrawThumbOf(target);
  grid_->RecountCaptionsOf(target);
  ReloadStrip();
  // The cut's source is found by its path: the slot it had may show another
  // file by now.
  if (wasCut) {
    grid_->RedrawThumbOf(source);
    grid_->RecountCaptionsOf(source);
  }
}

void frmThumbnail::RescanSelectedPage() {
  const int page = strip_->LastSelected();
  const QString path = strip_->FilePath();
  if (page < 1 || path.isEmpty()) return;
  const FileStamp shown = strip_->Stamp();
  if (!StillAsShown(path, shown)) return;
  try {
    // A false result means there is nothing to show, so the strip and its selection stay as they
    // are.
    if (!RescanPage(s_.scanner, path, page, shown)) return;
  } catch (const common::QmError& error) {
    // A rescan ends without a box; the status bar says why nothing changed.
    if (IsFileChanged(error)) RefreshViewOf(path);
    SetStatus(QString::number(error.number()) + QStringLiteral(" - ") + error.description());
    return;
  }
  if (page == 1) grid_->RedrawThumbOf(path);
  ReloadStrip();
  // The reload cleared the selection; restoring it lets the same page be rescanned or edited again
  // at once.
  strip_->SelectPages({page});
}

void frmThumbnail::mScan_Click() {
  actions_["mRescanPageMain"]->setEnabled(strip_->SelectionCount() == 1);
}

void frmThumbnail::mChooseScanner_Click() {
  if (!s_.chooseScanner) return;
  // An empty answer keeps the scanner selected so far.
  if (const auto device = s_.chooseScanner(s_.scanner.SelectedDevice())) s_.scanner.SelectDevice(*device);
}

void frmThumbnail::mDisplayTwain_Click() {
  QAction* item = actions_["mDisplayTwain"];
  // A click on the menu item has already toggled its check mark by the time this runs. Called from
  // elsewhere, sender() is not the item, so the mark is toggled here; without the test a click
  // would toggle it twice.
  if (sender() != item) item->setChecked(!item->isChecked());
  s_.scanner.SetShowSettings(item->isChecked());
}

}  // namespace proofloom
