#pragma once
// The viewer's one window `frmThumbnail`: the folder chooser, the image grid
// of one set of a folder's files, the page strip of the current image, and
// the bands of toolbars and size boxes above them. The window shows and
// wires; every change to a file goes through proofloom's engine.

#include <QHash>
#include <QMainWindow>
#include <vector>

#include "common/file_dialogs.h"
#include "common/prompter.h"
#include "common/qm_error.h"
#include "platform/system/lock_wait.h"
#include "proofloom/engine/page_clipboard.h"
#include "proofloom/windows/proofloom_state.h"

class QComboBox;
class QFileSystemModel;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QScrollBar;
class QToolBar;
class QToolButton;
class QTreeView;

namespace proofloom {

class ImgLabel;
class ImgThumb;
class PageStrip;
class SizeBox;

inline constexpr char kWebPageCaption[] = "Proofloom on the &Web";
inline constexpr char kWebPageAddress[] = "https://www.proofloom.example/";
inline constexpr char kManualName[] = "PLManual.pdf";

// The keyboard help box's text, lines joined by line feeds.
QString CommandsHelpText();

// The drive list: the mounted file systems' roots, "/" first.
QStringList MountedRoots();

class frmThumbnail : public QMainWindow {
  Q_OBJECT
 public:
  frmThumbnail(ProofloomState& state, common::Prompter& prompter, common::FileDialogs& dialogs,
               QWidget* parent = nullptr);
  ~frmThumbnail() override;

  // Start-up, chooser and window shell.
  void Form_Load();
  void Form_Resize();
  void mViewChooser_Click();
  void Drive1_Change(const QString& root);
  void Dir1_Change(const QString& folder);
  void cmdBrowseFolder_Click();
  void filThumbnail_Click(int row);
  void imgSplitter_MouseDown();
  void imgSplitter_MouseMove(int xTwips);
  void imgSplitter_MouseUp();
  void ShowCommandsHelp();
  void mManual_Click();
  void mWebPage_Click();
  void mAbout_Click();

  // The image grid.
  void ReloadImageGrid();
  void LoadImageSet();
  void LayoutImageGrid();
  void NextImageSet();
  void PreviousImageSet();
  void RefreshFolder();
  void SetScaleChoice(int choice);
  void AutosizeImages(int rows, int columns);
  void SizeTimerFired(SizeBox* box);

  // What is done to the grid's images.
  void imgThumb_MouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void imgThumb_Click(int index);
  void imgThumb_DblClick(int index);
  void imgThumb_KeyPress(int index, int keyCode);
  void imgThumb_RectangleDrawn(int index, const QRect& rect);
  bool ConfirmImageOperation(int keyCode);
  void ToggleImageMark(int index);
  void MarkCurrentImage();
  void DeleteMarkedImages();
  void RotateCurrentRight();
  void RotateCurrentLeft();
  void tbMain_ButtonClick(const QString& key);

  // The page strip, its clipboard and rescan.
  void ShowPagesPane(bool show);
  void ShowPagesOfImage();
  void AutosizePages(int rows, int columns);
  void picPageThumbs_KeyDown(int key, Qt::KeyboardModifiers modifiers);
  void picPageThumbs_RightButton(const QPoint& globalPosition);
  void picPageThumbs_Drop(const std::vector<int>& dragged, int insertAt);
  void tbPages_ButtonClick(const QString& key);
  void CopyPages();
  void CutPages();
  void PastePages(PastePlace place);
  void DeleteSelectedPagesOfStrip();
  void RescanSelectedPage();
  void mScan_Click();
  void mChooseScanner_Click();
  void mDisplayTwain_Click();

  // Controls, for the tests and the screenshots.
  QAction* action(const QString& name) const { return actions_.value(name); }
  ImgThumb* thumb(int index) const { return thumbs_.at(index); }
  ImgLabel* label(int index) const { return labels_.at(index); }
  int slotCount() const { return int(thumbs_.size()); }
  SizeBox* sizeBox(const QString& name) const { return boxes_.value(name); }
  PageStrip* pageStrip() const { return strip_; }
  QListWidget* fileList() const { return filThumbnail_; }
  QLineEdit* folderBox() const { return txtImageFolder_; }
  QScrollBar* scrollBar() const { return VScroll1_; }
  QWidget* gridArea() const { return picImgThumbs_; }
  QWidget* chooser() const { return picChooseFolder_; }
  QWidget* splitterGrip() const { return imgSplitter_; }
  QComboBox* driveList() const { return Drive1_; }
  QMenu* popupMenu() const { return mPopUp_; }
  QMenu* scanMenu() const { return mScan_; }
  QString statusText() const;
  const QString& folder() const { return folder_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildCoolBar();
  void BuildPanes();
  QAction* AddAction(QMenu* menu, const QString& name, const QString& caption, void (frmThumbnail::*slot)() = nullptr,
                     const QKeySequence& shortcut = {});
  QAction* AddButton(QToolBar* bar, const QString& key, const QString& text, const QString& tip);
  SizeBox* AddSizeBox(QWidget* band, const QString& name, const QString& caption, const QString& designText,
                      int minimum, int maximum, int step);
  void RestorePlacement();
  void SavePlacement();
  void SetStatus(const QString& text);
  void ShowError(const common::QmError& error);
  void ServeEvents();
  // True when the file is still the one the view read (`shown`). Otherwise
  // the strip and the slots showing it are read again, the user is told,
  // and the edit must write nothing.
  bool StillAsShown(const QString& path, const FileStamp& shown);
  void RefreshViewOf(const QString& path);
  // After this window rewrote the file: the strip and slots that showed it
  // as it was before (`before`) take it as it is now; one that was already
  // out of date stays so.
  void RestampAfterOwnWrite(const QString& path, const FileStamp& before);
  // An edit's failure: the file-changed message, with the file shown again,
  // when the file is no longer the one shown; the error box otherwise.
  void ReportEditFailure(const common::QmError& error);

  // Grid helpers.
  void ReadSizeBoxes();
  void ApplySetArithmetic();
  void EnsureSlot(int index);
  void PlaceSlot(int index, int row, int column);
  QString EntryName(int slot) const;
  void FocusThumb(int index);
  bool IsMarked(int index) const;
  bool IsSelected(int index) const;
  void RunGridCommand(int index, int keyCode);
  void OperateOnFiles(int keyCode);
  void ScrollChanged();
  void RefillFileList();
  void RedrawThumbOf(const QString& path);
  // The captions of the slots showing the file, with its page count as it
  // now stands ("(5) docA.tif"), after a strip edit changed it.
  void RecountCaptionsOf(const QString& path);
  // The Image menu's turns of the page the current thumbnail shows.
  void TurnShownPage(void (*turn)(const QString& path, int shownPage, const std::optional<FileStamp>& shown));
  void UpdateScrollRange();
  QString Caption() const;
  int ToTwipsWidth() const;  // the grid area's size
  int ToTwipsHeight() const;

  // Strip helpers.
  void RunStripCommand(int key, Qt::KeyboardModifiers modifiers);
  void PageSizeChanged(SizeBox* box);
  QString CurrentImagePath() const;
  void ReloadStrip();

  ProofloomState& s_;
  common::Prompter& prompter_;
  common::FileDialogs& dialogs_;
  QHash<QString, QAction*> actions_;
  QHash<QString, SizeBox*> boxes_;

  QWidget* central_ = nullptr;
  QWidget* cbMain_ = nullptr;
  QToolBar* tbMain_ = nullptr;
  QToolBar* tbPages_ = nullptr;
  QWidget* picPageSize_ = nullptr;
  QLineEdit* txtImageFolder_ = nullptr;
  QToolButton* cmdBrowseFolder_ = nullptr;
  QWidget* picChooseFolder_ = nullptr;
  QComboBox* Drive1_ = nullptr;
  QTreeView* Dir1_ = nullptr;
  QFileSystemModel* dirModel_ = nullptr;
  QListWidget* filThumbnail_ = nullptr;
  QWidget* picImgThumbs_ = nullptr;
  QScrollBar* VScroll1_ = nullptr;
  PageStrip* strip_ = nullptr;
  QWidget* imgSplitter_ = nullptr;
  QFrame* picSplitter_ = nullptr;
  QMenu* mPopUp_ = nullptr;
  QMenu* mScan_ = nullptr;

  std::vector<ImgThumb*> thumbs_;
  std::vector<ImgLabel*> labels_;
  QStringList files_;  // the file list's entries
  QString folder_;     // the folder list's folder
  QString currentDrive_;
  QSize thumbPixels_{153, 198};
  int splitterLeft_ = 0;  // twips, where the splitter bar stands
  bool loading_ = false;
  bool reloadAgain_ = false;
  bool scrolling_ = false;
  // While an edit waits for a file another station holds, the status bar
  // says which.
  platform::system::LockWaitNoticeScope lockWaitNotice_{[this](const QString& text) { SetStatus(text); }};
};

}  // namespace proofloom
