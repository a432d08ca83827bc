#pragma once
// Quillmark's main window frmQuillmark: the menus, the toolbar, the status
// bar, the viewer's place, the index panel on the right and the batch
// progress display. It is the engine's window port; start-up, the deferred
// automatic run, the job commands and closing run here around the engine's
// own routines.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/system/lock_wait.h"
#include "quillmark/engine/ports/main_window_port.h"
#include "quillmark/engine/startup/run_program.h"
#include "quillmark/engine/viewer/print_choices.h"
#include "quillmark/mainwindow/screen_modes.h"

class QComboBox;
class QLabel;
class QRadioButton;
class QPrinter;
class QSettings;
class QTimer;

namespace platform::imaging {
class PageView;
}
namespace platform::pdf {
class PdfView;
}
namespace platform::doctext {
class DocumentSurface;
}
namespace platform::data {
class RecordSet;
}

namespace Ui {
class frmQuillmark;
}

namespace quillmark {

class IndexPanel;
class RecordBar;
class ViewerPages;

class frmQuillmark : public QMainWindow, public MainWindowPort {
  Q_OBJECT

 public:
  // Installs itself as the state's window; `settings` is the per-user
  // settings store ("Window" and "Options" sections).
  frmQuillmark(QuillmarkState& qm, QSettings& settings, QWidget* parent = nullptr);
  ~frmQuillmark() override;

  // Start-up with the process arguments (argument 0 the program): placement,
  // layout, then the engine's start. Call before the first show; an
  // immediate pre-indexed run closes the window inside (Closed() is then set).
  void Form_Load(const QStringList& arguments);
  const ProgramRun& Run() const { return run_; }
  bool RunOnActivate() const { return run_.runOnActivate; }
  bool Closed() const { return closed_; }

  // The job commands of the Job menu (and the toolbar's first four buttons).
  void mNew_Click();
  void mOpen_Click();
  void mSave_Click();
  void mOptions_Click();
  void mGo_Click();
  void mEnd_Click();
  void mQuit_Click();
  void mSchedule_Click();

  // The job options dialog, shown modally by Options and New once the
  // administrator lock is passed. Until it is installed those commands go
  // straight on to the steps that follow the dialog.
  std::function<void(QuillmarkState&)> ShowOptionsDialog;

  // Lays the window out for its current size (runs on every size change).
  void Form_Resize();
  int LastLayoutHeight() const { return lastLayoutHeight_; }
  int LastLayoutWidth() const { return lastLayoutWidth_; }

  IndexPanel* frmIndex() const { return frmIndex_; }

  // MainWindowPort.
  void SetupJobEndScreen() override;
  void SetupJobInProgressScreen() override;
  void DisableJobMenus() override;
  void EnableJobMenus() override;
  void PageButtonDisable() override;
  void ClearStatusBar() override;
  void RefreshIndex() override;
  void SetZoom() override;
  void SetCurrentFile(const common::HeldFile& file) override;
  int GetPageCount() override;
  bool HasPdfViewer() const override { return true; }
  void SaveShownPage() override;
  QString Caption() const override;
  void SetCaption(const QString& caption) override;
  WindowPlacement Placement() const override;
  void SetBusyPointer(bool busy) override;
  QString StatusPanel(int panel) const override;
  void SetStatusPanel(int panel, const QString& text) override;
  void SetProgressVisible(bool visible) override;
  void SetProgressRange(double minimum, double maximum) override;
  void SetProgressValue(double value) override;
  double ProgressValue() const override { return progressValue_; }
  double ProgressMaximum() const override { return progressMax_; }
  void SetProgressCaption(const QString& caption, bool visible) override;
  void SetCancelBatchVisible(bool visible) override;
  void SetViewerVisible(bool visible) override;
  std::optional<QSize> ShownImageSize() const override;
  void ZoomOntoZone(const QRect& zone) override;
  void ClearSurfaces() override;
  void ShowFieldBoxes() override;
  void FocusFieldBox(int field) override;

  // The toolbar, the menu options and the companion programs
  // (toolbar_commands.cpp). A toolbar click runs the command its button's
  // description names.
  void Toolbar1_ButtonClick(QAction* button);
  void mShowButtonText_Click();
  void mShowPrintSettings_Click();
  void mShowEMailSettings_Click();
  void mViewInputFolder_Click();
  void mViewOutputFolder_Click();
  void mDirections_Click();
  void mWebSite_Click();
  void mAbout_Click();
  void mFrontleaf_Click();
  void mFerrywing_Click();
  void mProofloom_Click();
  void mTips_Click();
  void mEMail_Click();
  // The commands that toolbar buttons and the menu entries above run, by the
  // menu entry's name.
  std::map<QString, std::function<void()>> Commands;

 public:
  // --- The viewer: display, navigation, page edits and printing ---------
  // The three surfaces of the viewer's area; at most one is visible.
  platform::imaging::PageView* imgEdit() const { return imgEdit_; }
  platform::pdf::PdfView* PdfViewer() const { return PdfViewer_; }
  platform::doctext::DocumentSurface* OLE1() const { return OLE1_; }
  // The View menu and the buttons under the image file name box.
  void mActual_Click();
  void mFull_Click();
  void mWidth_Click();
  void mEnableFieldZoom_Click();
  void mViewOCR_Click();
  void cmdImageFile_Click();
  void cmdImageOpen_Click();
  // Page commands and their menu items; document commands, menu and buttons.
  void MoveFirst();
  void MoveBack();
  void MoveNext();
  void MoveLast();
  void mMoveFirst_Click();
  void mPrevious_Click();
  void mNext_Click();
  void mMoveLast_Click();
  void mDocFirst_Click();
  void mDocPrevious_Click();
  void mDocNext_Click();
  void mDocLast_Click();
  void cmdDocFirst_Click();
  void cmdDocPrevious_Click();
  void cmdDocNext_Click();
  void cmdDocLast_Click();
  void mJump_Click();
  void mNextBlank_Click();
  // Page edits, printing and Process Page.
  void RotateLeft();
  void RotateRight();
  void mLeft_Click();
  void mRight_Click();
  void mDeskew_Click();
  void mDespeckle_Click();
  void mPrint_Click();
  void mProcessPage_Click();

  // --- Index commands (index_commands.cpp) --------------------------------
  // Save Index (also Return in a field box), Save All, Mark/Unmark for
  // Deletion and Duplicate Page; the last two do nothing while their menu
  // entry is disabled, so the toolbar buttons obey the screen modes too.
  void cmdSetIndex_Click();
  void mIndexSave_Click();
  void cmdSetAll_Click();
  void mIndexAll_Click();
  void mIndexDelete_Click();
  void mIndexDuplicate_Click();
  void SetDeletionMark(bool marked) override;

  // --- The viewer's mouse tools and the zone editor (mouse_tools.cpp) ---
  // The "Mouse Action" options: 0 Zoom In, 1 Redact, 2 Set Field
  // Coordinates, 3 Crop, 4 Hand Pan, 5 OCR to Field.
  QRadioButton* optMouse(int index) const { return optMouse_.at(size_t(index)); }
  int MouseAction() const;
  void optMouse_Click(int index);
  // Mouse positions in twips from the page's visible corner.
  void imgEdit_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void imgEdit_MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x, int y);
  // A selection (display pixels from the page's visible corner) drawn by
  // the operator or by the program.
  void imgEdit_SelectionRectDrawn(const QRect& selection);
  void imgEdit_KeyDown(int key);
  // The batch Cancel button.
  void cmdCancelBatch_Click();

  // --- The Scan menu and Undo Changes (scan_commands.cpp) ---------------
  // The three check marks show the job's settings (or the session's
  // switch); Rescan Page does nothing while its entry is disabled, so the
  // toolbar's Rescan obeys the screen modes too.
  void mSelect_Click();
  void mSettings_Click();
  void mScanMore_Click();
  void mDuplex_Click();
  void mAcquire_Click();
  void mScanThisFile_Click();
  void mScanAdd_Click();
  void mRescan_Click();
  void mUndo_Click();
  // Select Scanner's list of devices: the device chosen, nothing when
  // cancelled. Tests replace it.
  std::function<std::optional<QString>(const QString& current)> ChooseScanner;

  // --- The OCR wait's window side (ocr_wait.cpp) ---------------------------
  // Timer1, the watchdog: interval 15000 ms, running only while a
  // recognition is waited for; each timeout is a Timer1_Timer tick, which
  // tests call themselves.
  QTimer* OcrWatchdog() override { return Timer1_; }
  void Timer1_Timer();
  // A recognition is being waited for: the window paints, zooms, scrolls
  // and pans, but commands that change the page, the document or the boxes
  // are ignored.
  bool OcrWaiting() const;
  // A recognition, or a record save waiting for its document, is being
  // waited for: the shown record, its page and its boxes stay as they are
  // (save_wait.cpp).
  bool RecordPinned() const;

  // Opens a file with the desktop's program (ShellOpen's result codes);
  // tests record instead.
  std::function<int(const QString& path)> ShellOpen;
  // The record set of Data1 while it is enabled and visible (the database
  // modes bind it), else null; without one the document commands move in
  // the batch list.
  std::function<platform::data::RecordSet*()> Data1RecordSet;

  // --- The database modes (record_bar.cpp) ---
  // Data1's bar and cboAndOr, in the status bar; the window shows what the
  // engine's DataControl holds after each of its changes.
  RecordBar* Data1() const { return data1_; }
  QComboBox* cboAndOr() const { return cboAndOr_; }
  void ShowData1();
  // The print dialog with the output options tab: false when cancelled.
  // Tests replace it.
  std::function<bool(QPrinter& printer, PrintChoices& choices, int pageCount)> ShowPrintDialog;
  // The printer Print File prints on, and the choices kept for the session.
  QPrinter& Printer();
  PrintChoices& printChoices() { return printChoices_; }

 signals:
  // The window was closed through its closing path: the program ends.
  void programEnded();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildToolbar();
  void BuildViewerButtons();
  void ConnectCommands();
  void Apply(const ControlChanges& changes);
  void ShowJobChecks();
  void StartGuide();
  void PlaceWindow();
  void StartupError(const std::exception& error);
  void RunDeferredNow();
  bool Form_QueryUnload();
  void Form_Unload();
  void Command(const char* label, const std::function<void()>& command);
  void ConnectToolbarCommands();
  void ConnectIndexCommands();

  // The viewer.
  void BuildViewer();
  void ConnectViewerCommands();
  void ShowByType(const common::HeldFile& file);
  void LoadWithoutShowing(const common::HeldFile& file);
  void FitShown(int fitMode);
  // Hands the system's viewer, another process, the job's name for `file`
  // once it is proven to lead to that very file; else says why not.
  void OpenWithShell(const common::HeldFile& file);
  void SetRotateButtons(bool enabled);
  void RefitViewer();
  std::array<QWidget*, 3> Surfaces() const;
  platform::data::RecordSet* DatabaseRecords(bool fromButton) const;
  void PrintShownFile();
  void BuildMouseTools();
  void BuildRecordBar();
  void BuildScanCommands();
  void SetFieldCoordinates(const QRect& zone);
  void OcrToField(const QRect& zone);
  void SaveRedactions();
  // The viewer's pages as the navigation commands walk them.
  std::unique_ptr<ViewerPages> ShownPages();
  void RenewFileText(const common::HeldFile& file);
  void BuildOcrWatchdog();
  static bool RunsDuringWait(const QString& command);
  void HoldWhileSaveWaits(bool waiting);
  std::vector<QObject*> ControlsThatChangeTheRecord() const;

  QuillmarkState& qm_;
  QSettings& settings_;
  std::unique_ptr<Ui::frmQuillmark> ui_;
  IndexPanel* frmIndex_ = nullptr;
  RecordBar* data1_ = nullptr;
  QComboBox* cboAndOr_ = nullptr;
  std::array<QLabel*, 3> panels_{};
  ProgramRun run_;
  // The file shown, as the window reaches it; named as the job does
  // (QuillmarkState::AsNamed) wherever it is shown or said.
  common::HeldFile currentFile_;
  platform::imaging::PageView* imgEdit_ = nullptr;
  platform::pdf::PdfView* PdfViewer_ = nullptr;
  platform::doctext::DocumentSurface* OLE1_ = nullptr;
  common::HeldFile adminPath_;  // the page-file layer's file (ImgAdmin1's role)
  PrintChoices printChoices_;
  std::unique_ptr<QPrinter> printer_;
  int lastLayoutHeight_ = 0;
  int lastLayoutWidth_ = 0;
  double progressMax_ = 100;
  double progressValue_ = 0;
  bool shown_ = false;
  bool closed_ = false;
  bool showButtonText_ = true;  // not kept: every start shows the button texts
  std::array<QRadioButton*, 6> optMouse_{};
  qint32 PanAnchorX = 0;
  qint32 PanAnchorY = 0;
  QTimer* Timer1_ = nullptr;
  bool ocrQuestionOpen_ = false;
  // While a release or a save waits for a document another station holds,
  // the first status panel says which; its text before comes back after.
  QString panelBeforeWait_;
  // While a record save waits for its document: the commands and boxes that
  // could change its record or file, each with the state it had.
  bool saveHold_ = false;
  std::vector<std::pair<QPointer<QObject>, bool>> heldBySave_;
  platform::system::LockWaitNoticeScope lockWaitNotice_{[this](const QString& text) { ShowLockWait(text); }};
  void ShowLockWait(const QString& text);
};

}  // namespace quillmark
