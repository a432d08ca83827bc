#pragma once
// The image grid: one set of a folder's image files shown in slots in the
// grid area, laid out by the size boxes, and what the operator does to them
// (selection, marks, keys, page operations, deletion). It knows nothing of
// the window it lives in: what the window must do in turn (the status bar,
// the caption, the page strip) it asks of its GridHost.

#include <QHash>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <optional>
#include <vector>

#include "common/prompter.h"
#include "common/qm_error.h"
#include "proofloom/engine/file_stamp.h"
#include "proofloom/windows/proofloom_state.h"

class QAction;
class QLineEdit;
class QListWidget;
class QScrollBar;
class QWidget;

namespace proofloom {

class ImgLabel;
class ImgThumb;
class SizeBox;

// What the grid asks of the window that holds it.
class GridHost {
 public:
  virtual void ShowGridStatus(const QString& text) = 0;
  virtual QString GridStatusText() const = 0;
  virtual void ShowGridCaption(const QString& caption) = 0;
  virtual void ServeGridEvents() = 0;
  // The current image changed, or its file did: the page strip shows it.
  virtual void ShowPagesOfCurrentImage() = 0;
  virtual void ShowCommandsHelp() = 0;
  // True when the file is still the one the view read (`shown`); otherwise
  // every view of it is read again, the user told, and the edit must write
  // nothing.
  virtual bool StillAsShown(const QString& path, const FileStamp& shown) = 0;
  // Every view of the file (page strip and slots) reads it again.
  virtual void RefreshViewOf(const QString& path) = 0;
  // After a write of this window's own: the views that showed the file as
  // it was (`before`) take it as it is now.
  virtual void RestampAfterOwnWrite(const QString& path, const FileStamp& before) = 0;
  // An edit's failure, told as the window tells them.
  virtual void ReportEditFailure(const common::QmError& error) = 0;

 protected:
  ~GridHost() = default;
};

// The window's controls the grid works with.
struct GridControls {
  QWidget* area = nullptr;           // picImgThumbs
  QScrollBar* scroll = nullptr;      // VScroll1
  QListWidget* fileList = nullptr;   // filThumbnail
  QLineEdit* folderBox = nullptr;    // txtImageFolder
  const QHash<QString, QAction*>* actions = nullptr;  // "prevbatch", "nextbatch", "mSpeed", "mQuality"
  const QHash<QString, SizeBox*>* boxes = nullptr;    // "ThumbWidth", "ThumbHeight", "MaxFiles"
};

class ImageGrid : public QObject {
  Q_OBJECT
 public:
  ImageGrid(ProofloomState& state, common::Prompter& prompter, GridHost& host, const GridControls& controls,
            QObject* parent = nullptr);
  // The slots report to no one from here on (closing moves the focus while
  // they go away).
  void DisconnectSlots();

  // The folder shown, and its file list read again.
  void SetFolder(const QString& folder);
  const QString& folder() const { return folder_; }
  void RefillFileList();
  // A click on an entry of the file list: its set shown, its slot focused.
  void ChooseEntry(int row);

  void ReloadImageGrid();
  void LoadImageSet();
  void LayoutImageGrid();
  void NextImageSet();
  void PreviousImageSet();
  void RefreshFolder();
  void SetScaleChoice(int choice);
  void AutosizeImages(int rows, int columns);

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

  QString CurrentImagePath() const;
  // The slots showing the file draw it again / count its pages again.
  void RedrawThumbOf(const QString& path);
  void RecountCaptionsOf(const QString& path);
  // The slots that showed the file as it was (`before`) take it as it is now.
  void RestampSlotsOf(const QString& path, const FileStamp& before);

  ImgThumb* thumb(int index) const { return thumbs_.at(size_t(index)); }
  ImgLabel* label(int index) const { return labels_.at(size_t(index)); }
  int slotCount() const { return int(thumbs_.size()); }

 private:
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
  void TurnShownPage(void (*turn)(const QString& path, int shownPage, const std::optional<FileStamp>& shown));
  void UpdateScrollRange();
  QString Caption() const;
  int ToTwipsWidth() const;  // the grid area's size
  int ToTwipsHeight() const;

  ProofloomState& s_;
  common::Prompter& prompter_;
  GridHost& host_;
  QWidget* picImgThumbs_;
  QScrollBar* VScroll1_;
  QListWidget* filThumbnail_;
  QLineEdit* txtImageFolder_;
  const QHash<QString, QAction*>& actions_;
  const QHash<QString, SizeBox*>& boxes_;

  std::vector<ImgThumb*> thumbs_;
  std::vector<ImgLabel*> labels_;
  QStringList files_;  // the file list's entries
  QString folder_;     // the folder list's folder
  QSize thumbPixels_{153, 198};
  bool loading_ = false;
  bool reloadAgain_ = false;
  bool scrolling_ = false;
};

}  // namespace proofloom
