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
#include "proofloom/windows/image_grid.h"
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

class frmThumbnail : public QMainWindow, private GridHost {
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
  void ShowCommandsHelp() override;
  void mManual_Click();
  void mWebPage_Click();
  void mAbout_Click();

  // The image grid (ImageGrid's, here for the menus, the toolbar and the tests).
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
  ImgThumb* thumb(int index) const { return grid_->thumb(index); }
  ImgLabel* label(int index) const { return grid_->label(index); }
  int slotCount() const { return grid_->slotCount(); }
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
  const QString& folder() const { return grid_->folder(); }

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

  // What the grid asks of the window.
  void ShowGridStatus(const QString& text) override { SetStatus(text); }
  QString GridStatusText() const override { return statusText(); }
  void ShowGridCaption(const QString& caption) override { setWindowTitle(caption); }
  void ServeGridEvents() override { ServeEvents(); }
  void ShowPagesOfCurrentImage() override { ShowPagesOfImage(); }
  bool StillAsShown(const QString& path, const FileStamp& shown) override;
  void RefreshViewOf(const QString& path) override;
  void RestampAfterOwnWrite(const QString& path, const FileStamp& before) override;
  void ReportEditFailure(const common::QmError& error) override;

  // Strip helpers.
  void RunStripCommand(int key, Qt::KeyboardModifiers modifiers);
  void PageSizeChanged(SizeBox* box);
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
  ImageGrid* grid_ = nullptr;
  QWidget* imgSplitter_ = nullptr;
  QFrame* picSplitter_ = nullptr;
  QMenu* mPopUp_ = nullptr;
  QMenu* mScan_ = nullptr;

  QString currentDrive_;
  int splitterLeft_ = 0;  // twips, where the splitter bar stands
  // While an edit waits for a file another station holds, the status bar
  // says which.
  platform::system::LockWaitNoticeScope lockWaitNotice_{[this](const QString& text) { SetStatus(text); }};
};

}  // namespace proofloom
