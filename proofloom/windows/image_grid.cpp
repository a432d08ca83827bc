// The image grid: loading a set into the slots, laying them out, moving
// between sets, the size boxes, and what the operator does to the images
// (selection, marks, keys, page operations, deletion).

#include "proofloom/windows/image_grid.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QFileInfo>
#include <QListWidget>
#include <QScrollBar>
#include <algorithm>

#include "platform/imaging/page_file.h"
#include "proofloom/engine/grid_layout.h"
#include "proofloom/engine/image_files.h"
#include "proofloom/engine/page_edits.h"
#include "proofloom/windows/image_slot.h"
#include "proofloom/windows/size_box.h"
#include "proofloom/windows/window_layout.h"

namespace proofloom {

namespace {

// A file of several pages shows its page count before its name.
QString SlotCaption(const QString& name, int pages) {
  // The name is filled in last, so a name that itself contains %1 is not taken for a place to
  // fill. Three pages of a.tif give "(3) a.tif"; counts of 0 and 1 give the bare name.
  return pages > 1 ? QStringLiteral("(%1) %2").arg(pages).arg(name) : name;
}

}  // namespace

namespace {

constexpr int kGap = 30;  // twips between thumbnails and around the grid

// The hourglass while a command runs, back to the default however it ends.
class Hourglass {
 public:
  // Qt keeps override cursors on a stack, so this set needs exactly one restore; the destructor
  // gives it on an early return or an exception too.
  Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~Hourglass() { QApplication::restoreOverrideCursor(); }
  // A copy would restore the cursor a second time when it went away.
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;
};

// Typed values outside the up-down range are taken to its nearest end, and
// the box shows what is in force.
std::optional<int> ReadClamped(SizeBox* box) {
  const auto typed = box->value();
  // Without a value the caller keeps the setting it already has.
  if (!typed) return std::nullopt;
  // With a range of 1 to 50, a typed 80 gives 50 and a typed 0 gives 1.
  const int value = std::clamp(*typed, box->minimum(), box->maximum());
  if (value != *typed) {
    // The corrected text must not be reported as if the operator had typed it, so the edit is
    // silent while it is set.
    const QSignalBlocker quiet(box->edit());
    box->edit()->setText(QString::number(value));
  }
  return value;
}

}  // namespace

// The actions and boxes are held as references to the caller's tables, so both pointers must be
// set and the tables must outlive the grid.
ImageGrid::ImageGrid(ProofloomState& state, common::Prompter& prompter, GridHost& host, const GridControls& controls,
                     QObject* parent)
    : QObject(parent),
      s_(state),
      prompter_(prompter),
      host_(host),
      picImgThumbs_(controls.area),
      VScroll1_(controls.scroll),
      filThumbnail_(controls.fileList),
      txtImageFolder_(controls.folderBox),
      actions_(*controls.actions),
      boxes_(*controls.boxes) {
  connect(VScroll1_, &QScrollBar::valueChanged, this, &ImageGrid::ScrollChanged);
  // Slot 0 exists from the start, because loading an empty set hides thumbs_[0] and labels_[0]
  // without asking whether they are there.
  EnsureSlot(0);
}

void ImageGrid::DisconnectSlots() {
  // The grid is also the context object of the focusChanged lambda, so this cuts that connection
  // too and labels_ is not reached while the slots go.
  for (ImgThumb* thumb : thumbs_) disconnect(thumb, nullptr, this, nullptr);
}

// CurrentSet and the slots are left as they were; the new folder's images appear when
// ReloadImageGrid runs.
void ImageGrid::SetFolder(const QString& folder) {
  folder_ = folder;
  RefillFileList();
}

// The list box and files_ are filled from the same list in the same order, so one row number
// serves for both. EntryName and imgThumb_Click count on that.
void ImageGrid::RefillFileList() {
  files_ = ListImageFiles(folder_);
  filThumbnail_->clear();
  filThumbnail_->addItems(files_);
}

void ImageGrid::ChooseEntry(int row) {
  // Row -1 is the list without a current row. While a set loads, a choice is dropped, since the
  // slots are being filled.
  if (s_.GridLoading || row < 0) return;
  // With 12 images a set, row 30 is slot 6 of set 2. The lower limit of 1 keeps a MaxFiles of 0
  // from dividing by zero.
  const int set = row / std::max(1, s_.MaxFiles);
  if (set != s_.CurrentSet) {
    s_.CurrentSet = set;
    ReloadImageGrid();
  }
  FocusThumb(row % std::max(1, s_.MaxFiles));
}

void ImageGrid::RestampSlotsOf(const QString& path, const FileStamp& before) {
  for (ImgThumb* thumb : thumbs_) {
    // The path alone is not enough: a slot that read some other state of the file keeps its old
    // stamp, so the later checks still see that file as changed.
    if (thumb->FilePath() == path && thumb->Stamp() == before) thumb->Restamp();
  }
}

// Slots are made on demand and reused from set to set; a smaller set hides the surplus. Both
// vectors grow together, so one index finds the thumbnail and its label. The grid area is their Qt
// parent and owns them.
void ImageGrid::EnsureSlot(int index) {
  while (int(thumbs_.size()) <= index) {
    const int i = int(thumbs_.size());
    auto* thumb = new ImgThumb(i, picImgThumbs_);
    auto* label = new ImgLabel(picImgThumbs_);
    label->setObjectName(QStringLiteral("lblImage%1").arg(i));
    thumb->resize(thumbPixels_);
    thumb->hide();
    label->hide();
    connect(thumb, &ImgThumb::mouseDown, this, &ImageGrid::imgThumb_MouseDown);
    connect(thumb, &ImgThumb::clicked, this, &ImageGrid::imgThumb_Click);
    connect(thumb, &ImgThumb::doubleClicked, this, &ImageGrid::imgThumb_DblClick);
    connect(thumb, &ImgThumb::keyPressed, this, &ImageGrid::imgThumb_KeyPress);
    connect(thumb, &ImgThumb::rectangleDrawn, this, &ImageGrid::imgThumb_RectangleDrawn);
    connect(thumb, &ImgThumb::focusChanged, this, [this](int slot, bool in) { labels_[slot]->SetFocusBorder(in); });
    thumbs_.push_back(thumb);
    labels_.push_back(label);
  }
}

// Row and column count from the top left of what is visible, not from the start of the set, so a
// scrolled layout passes row 0 for its first visible slot.
void ImageGrid::PlaceSlot(int index, int row, int column) {
  EnsureSlot(index);
  const int labelPixels = ImgLabel::kHeight / kTwipsPerPixel;
  const int top = (thumbPixels_.height() + labelPixels + kGap / kTwipsPerPixel) * row + kGap / kTwipsPerPixel;
  // With thumbnails 153 pixels wide and a gap of g pixels, column 2 starts at 2 * (153 + g) + g.
  const int left = (thumbPixels_.width() + kGap / kTwipsPerPixel) * column + kGap / kTwipsPerPixel;
  thumbs_[index]->setGeometry(left, top, thumbPixels_.width(), thumbPixels_.height());
  labels_[index]->setGeometry(left, top + thumbPixels_.height(), thumbPixels_.width(), labelPixels);
}

// Slot 5 of set 2, at 12 images a set, is entry 29. A slot past the end of the list gets an empty
// name, which LoadImageSet takes as nothing to read.
QString ImageGrid::EntryName(int slot) const {
  const int entry = s_.CurrentSet * s_.MaxFiles + slot;
  return entry >= 0 && entry < files_.size() ? files_.at(entry) : QString();
}

// Empty both when no slot is current and when the current slot holds no file.
QString ImageGrid::CurrentImagePath() const {
  if (s_.CurrentImage < 0 || s_.CurrentImage >= slotCount()) return {};
  return thumbs_[s_.CurrentImage]->FilePath();
}

// A box without a value leaves that side of the thumbnail as it was. The slots take the new size
// when PlaceSlot next runs.
void ImageGrid::ReadSizeBoxes() {
  if (const auto width = ReadClamped(boxes_["ThumbWidth"])) thumbPixels_.setWidth(*width);
  if (const auto height = ReadClamped(boxes_["ThumbHeight"])) thumbPixels_.setHeight(*height);
}

// Brings the set numbers in the shared state in line with the file count, the MaxFiles box and the
// width of the area. Loading and layout both run it first, because their loops go by LastThumb and
// GridColumns.
void ImageGrid::ApplySetArithmetic() {
  if (const auto maxFiles = ReadClamped(boxes_["MaxFiles"])) s_.MaxFiles = *maxFiles;
  ImageSet set = ImagesInSet(int(files_.size()), s_.MaxFiles, s_.CurrentSet);
  // Fewer files lead here too: when the last set's images are deleted, CurrentSet points past the
  // end until this puts it back.
  if (set.currentSet > set.lastSet) {
    // More images a set than when this set was chosen: the last set is shown.
    set = ImagesInSet(int(files_.size()), s_.MaxFiles, set.lastSet);
  }
  s_.CurrentSet = set.currentSet;
  s_.ImagesInSet = set.imagesInSet;
  s_.LastSet = set.lastSet;
  s_.LastThumb = set.lastThumb;
  // The engine reckons in twips, the widgets in pixels, hence the conversion on both arguments.
  s_.GridColumns = proofloom::GridColumns(ToTwipsWidth(), thumbPixels_.width() * kTwipsPerPixel);
}

// Loading serves events after each slot, so a key or button can ask for a reload in the middle of
// one. Such a request is noted rather than nested, and several of them come to a single further
// pass.
void ImageGrid::ReloadImageGrid() {
  if (loading_) {
    // Asked for while a set loads: one more reload runs when it ends.
    reloadAgain_ = true;
    return;
  }
  loading_ = true;
  do {
    // Cleared before the load, not after it, so that a request arriving during this pass is kept
    // for the next.
    reloadAgain_ = false;
    s_.GridLoading = true;
    txtImageFolder_->setText(folder_);
    ReadSizeBoxes();
    LoadImageSet();
    // imgThumb_Click refreshes the page strip only when the slot number changes. After moving from
    // set 0 to set 1 the current slot can still be 0 with another file in it, so the strip is
    // asked for here.
    if (s_.PagesShown) host_.ShowPagesOfCurrentImage();
    host_.ShowGridCaption(Caption());
    host_.ShowGridStatus({});
    s_.GridLoading = false;
  } while (reloadAgain_);
  loading_ = false;
}

QString ImageGrid::Caption() const {
  // Sets count from 0 inside and from 1 for the operator: CurrentSet 0 with LastSet 4 reads "Page
  // 1 of 5". The folder is joined on outside the pattern, so a % in it is left alone.
  return QStringLiteral("Proofloom - ") + folder_ +
         QStringLiteral(" - Page %1 of %2").arg(s_.CurrentSet + 1).arg(s_.LastSet + 1);
}

// Fills the slots of the current set one after another, then selects the first and empties those
// left over. Selection and marks do not survive it, as every label used is set back to Unselected.
void ImageGrid::LoadImageSet() {
  ApplySetArithmetic();
  host_.ShowGridCaption(Caption());
  actions_["prevbatch"]->setEnabled(s_.CurrentSet > 0);
  actions_["nextbatch"]->setEnabled(s_.CurrentSet < s_.LastSet);
  int row = 0;
  int column = 0;
  for (int i = 0; i <= s_.LastThumb; ++i) {
    const QString name = EntryName(i);
    host_.ShowGridStatus(QStringLiteral("Loading image %1 of %2 - %3").arg(i + 1).arg(s_.ImagesInSet).arg(name));
    // With 3 columns, slot 4 lands in row 1, column 1.
    if (column >= s_.GridColumns) {
      ++row;
      column = 0;
    }
    // Placed before it is read, because ShowPage makes the picture for the size the slot has at
    // that moment.
    PlaceSlot(i, row, column);
    ImgThumb* thumb = thumbs_[i];
    ImgLabel* label = labels_[i];
    if (!name.isEmpty()) {
      // Hidden while it changes files, so it comes back with the new picture in place.
      thumb->hide();
      thumb->SetFilePath(QDir(folder_).filePath(name));
      thumb->SetScaleQuality(s_.ScaleChoice);
      thumb->FitPage();
      thumb->ShowPage();
      thumb->show();
    }
    // The page total is known once ShowPage has read the file; before that it is 0 and the count
    // would be missing.
    label->setText(SlotCaption(name, thumb->PageTotal()));
    label->SetState(LabelState::Unselected);
    label->show();
    host_.ServeGridEvents();
    ++column;
  }
  UpdateScrollRange();
  if (s_.ImagesInSet > 0) {
    // A modifier left over from an earlier mouse press would turn the click below into a range or
    // a toggle.
    s_.CtrlClick = s_.ShiftClick = false;
    imgThumb_Click(0);
    thumbs_[0]->setFocus();
    thumbs_[0]->FitPage();
  } else {
    thumbs_[0]->hide();
    labels_[0]->hide();
  }
  // Slots left from a larger set give up their files, so that lookups by path do not find them.
  // After a set of 12, a set of 5 empties slots 5 to 11.
  for (int i = std::max(0, s_.ImagesInSet); i < slotCount(); ++i) {
    thumbs_[i]->SetFilePath({});
    thumbs_[i]->hide();
    labels_[i]->hide();
    labels_[i]->SetState(LabelState::Unselected);
  }
  // If the bar was scrolled, this sends ScrollChanged to lay the set out from its first row; at 0
  // already, the slots stand where the loop put them.
  VScroll1_->setValue(0);
  host_.ShowGridStatus({});
}

void ImageGrid::UpdateScrollRange() {
  const int labelTwips = ImgLabel::kHeight;
  s_.GridRows = proofloom::GridRows(ToTwipsHeight(), labelTwips, thumbPixels_.height() * kTwipsPerPixel);
  // The bar counts in rows of thumbnails, which is how LayoutImageGrid reads its value.
  VScroll1_->setMaximum(ScrollMaximum(s_.MaxFiles, s_.GridColumns, s_.GridRows));
}

int ImageGrid::ToTwipsWidth() const {
  return picImgThumbs_->width() * kTwipsPerPixel;
}

int ImageGrid::ToTwipsHeight() const {
  return picImgThumbs_->height() * kTwipsPerPixel;
}

// Places the slots again for the present scroll position and area size, keeping their files,
// selection and marks. Pictures are read again only where size or scale has changed.
void ImageGrid::LayoutImageGrid() {
  if (thumbs_.empty()) return;
  ApplySetArithmetic();
  const int hiddenRows = VScroll1_->value();
  // Scrolled down 2 rows of 4 columns, the first slot to show is 8. The limit of LastThumb + 1
  // means that scrolling past the end shows no slot instead of running beyond the set.
  const int first = std::min(hiddenRows * s_.GridColumns, s_.LastThumb + 1);
  for (int i = 0; i < first && i < slotCount(); ++i) {
    thumbs_[i]->hide();
    labels_[i]->hide();
  }
  int row = 0;
  int column = 0;
  for (int i = first; i <= s_.LastThumb; ++i) {
    if (column >= s_.GridColumns) {
      ++row;
      column = 0;
    }
    PlaceSlot(i, row, column);
    if (!thumbs_[i]->FilePath().isEmpty()) {
      thumbs_[i]->SetScaleQuality(s_.ScaleChoice);
      thumbs_[i]->FitPage();
      // Redraw compares the slot's size and scale with those of its picture, so it has to follow
      // PlaceSlot and SetScaleQuality.
      thumbs_[i]->Redraw();
      thumbs_[i]->show();
    }
    labels_[i]->show();
    host_.ServeGridEvents();
    ++column;
  }
  UpdateScrollRange();
}

void ImageGrid::ScrollChanged() {
  // The layout sets the bar's maximum at its end; if that falls below the value, Qt moves the bar
  // and the signal comes back here.
  if (scrolling_) return;
  scrolling_ = true;
  // Events are served between slots, so the bar is disabled lest the operator move it in
  // mid-layout.
  VScroll1_->setEnabled(false);
  LayoutImageGrid();
  VScroll1_->setEnabled(true);
  scrolling_ = false;
}

void ImageGrid::NextImageSet() {
  if (s_.CurrentSet >= s_.LastSet) return;
  ++s_.CurrentSet;
  ReloadImageGrid();
}

void ImageGrid::PreviousImageSet() {
  if (s_.CurrentSet <= 0) return;
  --s_.CurrentSet;
  ReloadImageGrid();
}

void ImageGrid::RefreshFolder() {
  ReloadImageGrid();
}

void ImageGrid::SetScaleChoice(int choice) {
  actions_["mSpeed"]->setChecked(choice == 0);
  actions_["mQuality"]->setChecked(choice != 0);
  // Must be set before the load, which hands it to each slot it fills. The size boxes are not read
  // again on this path.
  s_.ScaleChoice = choice;
  LoadImageSet();
}

// The computed size goes through the boxes rather than straight into thumbPixels_, so the reload
// reads it back, held to the boxes' limits, and the operator sees what is in force.
void ImageGrid::AutosizeImages(int rows, int columns) {
  const QSize size = proofloom::AutosizeImages(ToTwipsWidth(), ToTwipsHeight(), ImgLabel::kHeight, rows, columns);
  boxes_["ThumbWidth"]->edit()->setText(QString::number(size.width()));
  boxes_["ThumbHeight"]->edit()->setText(QString::number(size.height()));
  // The reload below takes the new sizes at once, so a timer started by the change of text has
  // nothing left to do.
  boxes_["ThumbWidth"]->timer()->stop();
  boxes_["ThumbHeight"]->timer()->stop();
  ReloadImageGrid();
}

bool ImageGrid::IsMarked(int index) const {
  return labels_[index]->state() == LabelState::Marked;
}

// A label holds one state at a time, so a marked image does not count as selected, and a page
// operation without Ctrl passes it by.
bool ImageGrid::IsSelected(int index) const {
  return labels_[index]->state() == LabelState::Selected;
}

// Does by program what a mouse click does, so keys and the file list lead to the same selection,
// status and page strip as the mouse.
void ImageGrid::FocusThumb(int index) {
  if (index < 0 || index >= slotCount()) return;
  thumbs_[index]->setFocus();
  imgThumb_Click(index);
}

void ImageGrid::imgThumb_MouseDown(int, Qt::MouseButton, Qt::KeyboardModifiers modifiers) {
  // The match is exact: Ctrl with Shift sets neither flag and counts as a plain click. The flags
  // wait for the click, which comes when the button is released.
  const auto held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  s_.CtrlClick = held == Qt::ControlModifier;
  s_.ShiftClick = held == Qt::ShiftModifier;
}

// A plain click selects one image, Ctrl adds or removes one, and Shift takes the run from the
// previous current image. Marked labels keep their mark in all three cases.
void ImageGrid::imgThumb_Click(int index) {
  if (index < 0 || index >= slotCount()) return;
  if (!s_.CtrlClick) {
    for (ImgLabel* label : labels_)
      if (label->state() != LabelState::Marked) label->SetState(LabelState::Unselected);
  }
  const int entry = s_.CurrentSet * s_.MaxFiles + index;
  if (entry < filThumbnail_->count()) {
    // Moving the row must not look like the operator choosing an entry in the list.
    const QSignalBlocker quiet(filThumbnail_);
    filThumbnail_->setCurrentRow(entry);
    host_.ShowGridStatus(QStringLiteral("Selected Image: ") + files_.value(entry));
  }
  if (s_.ShiftClick) {
    // CurrentImage is still the earlier slot here, the other end of the run: with 2 current, a
    // Shift click on 5 selects 2 to 5, and so does 5 followed by 2.
    for (int i = std::min(index, s_.CurrentImage); i <= std::max(index, s_.CurrentImage) && i < slotCount(); ++i)
      if (!IsMarked(i)) labels_[i]->SetState(LabelState::Selected);
  } else if (!IsMarked(index)) {
    labels_[index]->SetState(IsSelected(index) && s_.CtrlClick ? LabelState::Unselected : LabelState::Selected);
  }
  if (index != s_.CurrentImage && s_.PagesShown) {
    // Moved before the host is called, since the host is asked for the pages of the current image.
    s_.CurrentImage = index;
    host_.ShowPagesOfCurrentImage();
  }
  s_.CurrentImage = index;
  // The flags hold for one click; a later FocusThumb from a key would otherwise inherit them.
  s_.CtrlClick = s_.ShiftClick = false;
}

void ImageGrid::imgThumb_DblClick(int index) {
  // shellOpen may be unset, in which case a double click does nothing.
  if (s_.shellOpen && !thumbs_[index]->FilePath().isEmpty()) s_.shellOpen(thumbs_[index]->FilePath(), {});
}

void ImageGrid::imgThumb_RectangleDrawn(int index, const QRect& rect) {
  if (rect.width() > 0 && rect.height() > 0) thumbs_[index]->ZoomToRectangle(rect);
}

// Asks about a command before it runs. The stamps gathered are those the slots took when they read
// their files, and they stay empty for keys that are no page operation.
bool ImageGrid::ConfirmImageOperation(int keyCode) {
  const GridKey key = ReadGridKey(keyCode);
  // The pages the slots showed, which are the pages the operator chose.
  std::vector<FileStamp> files;
  if (OperationOfLetter(key.letter) != PageOperation::None) {
    for (int i = 0; i <= s_.LastThumb; ++i)
      if (key.withCtrl || IsSelected(i)) files.push_back(thumbs_[i]->Stamp());
  }
  // The qualified name picks the engine's function; unqualified, this member would be found
  // instead.
  const bool yes = proofloom::ConfirmImageOperation(prompter_, keyCode, files);
  // A question takes the keyboard focus away; without this the next key would not reach the slot.
  if (s_.CurrentImage < slotCount()) thumbs_[s_.CurrentImage]->setFocus();
  return yes;
}

void ImageGrid::imgThumb_KeyPress(int index, int keyCode) {
  if (!ConfirmImageOperation(keyCode)) return;
  // Commands write their progress to the status bar, so the text from before is kept and put back
  // at the end.
  const QString saved = host_.GridStatusText();
  if (index < 0 || index >= slotCount() || thumbs_[index]->isHidden()) return;
  {
    const Hourglass wait;
    RunGridCommand(index, keyCode);
  }
  host_.ShowGridStatus(saved);
}

void ImageGrid::RunGridCommand(int, int keyCode) {
  const GridKey key = ReadGridKey(keyCode);
  // A character outside Latin-1 becomes 0 here and falls through to the default case.
  switch (key.letter.toLatin1()) {
    case 'V':
      s_.CurrentSet = 0;
      ReloadImageGrid();
      break;
    case 'M':
      s_.CurrentSet = s_.LastSet;
      ReloadImageGrid();
      break;
    case 'J':
      // Five sets onward, stopping at the last: from set 3 with LastSet 6 this goes to 6.
      s_.CurrentSet = std::min(s_.CurrentSet + 5, s_.LastSet);
      ReloadImageGrid();
      break;
    case 'N':
      // LoadImageSet enables this action just when a later set exists, so it doubles as the bounds
      // test.
      if (actions_["nextbatch"]->isEnabled()) {
        ++s_.CurrentSet;
        ReloadImageGrid();
      }
      break;
    case 'B':
      if (actions_["prevbatch"]->isEnabled()) {
        --s_.CurrentSet;
        ReloadImageGrid();
      }
      break;
    case 'E': FocusThumb(s_.LastThumb); break;
    case 'S': FocusThumb(0); break;
    case '.':
      if (s_.CurrentImage < s_.LastThumb) {
        FocusThumb(s_.CurrentImage + 1);
      } else if (actions_["nextbatch"]->isEnabled()) {
        // Past the last slot the step goes on in the next set: at 12 images a set, slot 11 of set
        // 1 leads to row 24, which ChooseEntry opens as slot 0 of set 2.
        const int row = s_.CurrentSet * s_.MaxFiles + s_.CurrentImage + 1;
        filThumbnail_->setCurrentRow(row);
        ChooseEntry(row);
      }
      break;
    case ',':
      if (s_.CurrentImage > 0) {
        FocusThumb(s_.CurrentImage - 1);
      } else if (actions_["prevbatch"]->isEnabled()) {
        // The entry just before this set: from set 2, at 12 a set, row 23, the last slot of set 1.
        const int row = s_.CurrentSet * s_.MaxFiles - 1;
        filThumbnail_->setCurrentRow(row);
        ChooseEntry(row);
      }
      break;
    case 'D':
      if (key.withCtrl) {
        // Each image is toggled by itself, so those already marked lose their mark while the
        // others gain one.
        for (int i = 0; i <= s_.LastThumb; ++i) ToggleImageMark(i);
      } else {
        ToggleImageMark(s_.CurrentImage);
      }
      break;
    default:
      if (OperationOfLetter(key.letter) != PageOperation::None) OperateOnFiles(keyCode);
      break;
  }
}

// Applies the operation file by file. A file that fails or has changed does not stop the rest; the
// names are gathered and told after the loop, so the operator answers at most two messages.
void ImageGrid::OperateOnFiles(int keyCode) {
  const GridKey key = ReadGridKey(keyCode);
  const PageOperation operation = OperationOfLetter(key.letter);
  // Taken before the loop, because events served inside it may move the current image.
  const QString current = CurrentImagePath();
  QStringList unchanged;
  QStringList changedSinceShown;
  for (int i = 0; i <= s_.LastThumb; ++i) {
    if (key.withCtrl || IsSelected(i)) {
      const QString path = thumbs_[i]->FilePath();
      // A file rewritten by another program since its slot read it is left
      // alone: the operator chose it by what the slot showed.
      if (StampOf(path) != thumbs_[i]->Stamp()) {
        changedSinceShown << QFileInfo(path).fileName();
        // The slot reads the file again and takes its new stamp, so the operator can judge the
        // present picture and repeat the command.
        host_.RefreshViewOf(path);
        host_.ServeGridEvents();
        continue;
      }
      // The engine gets the stamp as well, since the file can still change between the comparison
      // above and its lock.
      const FileStamp shown = thumbs_[i]->Stamp();
      const FileChange change = ApplyToAllPages(
          operation, path, [this](const QString& text) { host_.ShowGridStatus(text); }, shown);
      if (change.failure && IsFileChanged(*change.failure)) {
        // Another station changed it between the look above and the lock.
        changedSinceShown << QFileInfo(path).fileName();
        host_.RefreshViewOf(path);
        host_.ServeGridEvents();
        continue;
      }
      // Two kinds of trouble go into one list: an error for the file as a whole, or reasons
      // gathered along the way. Either way the slot is read again below, as some pages may have
      // been changed.
      if (change.failure) {
        unchanged << QFileInfo(path).fileName() + QStringLiteral(": ") + change.failure->description();
      } else if (change.failed()) {
        unchanged << QFileInfo(path).fileName() + QStringLiteral(": ") + change.reasons.join(QStringLiteral("; "));
      }
      thumbs_[i]->SetScaleQuality(s_.ScaleChoice);
      thumbs_[i]->FitPage();
      // Reading again also renews the stamp; with the old one, the next command would take this
      // window's own write for another program's.
      thumbs_[i]->ShowPage();
      if (path == current) host_.ShowPagesOfCurrentImage();
      if (s_.CurrentImage < slotCount()) thumbs_[s_.CurrentImage]->setFocus();
    }
    host_.ServeGridEvents();
  }
  // The files stay usable either way; the operator learns which were not
  // changed rather than taking every file for done.
  if (!unchanged.isEmpty()) {
    prompter_.Message(
        NamedFilesMessage(QStringLiteral("These files were left unchanged, in whole or in part:"), unchanged),
        QStringLiteral("Proofloom"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
  }
  if (!changedSinceShown.isEmpty()) {
    prompter_.Message(NamedFilesMessage(QStringLiteral("These files have changed since they were shown and were "
                                                       "left as they are; they are shown again as they are now:"),
                                        changedSinceShown),
                      QStringLiteral("Proofloom"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
  }
}

void ImageGrid::ToggleImageMark(int index) {
  if (index < 0 || index >= slotCount()) return;
  if (IsMarked(index))
    labels_[index]->SetState(index == s_.CurrentImage ? LabelState::Selected : LabelState::Unselected);
  else
    labels_[index]->SetState(LabelState::Marked);
}

void ImageGrid::MarkCurrentImage() {
  ToggleImageMark(s_.CurrentImage);
}

void ImageGrid::DeleteMarkedImages() {
  if (prompter_.Message(QStringLiteral("Delete all marked images?  WARNING: This cannot be undone!"),
                        QStringLiteral("Confirm Delete"), common::MsgButtons::YesNo,
                        common::MsgIcon::Exclamation, common::kNoByDefault) != common::MsgResult::Yes) {
    return;
  }
  std::vector<MarkedImage> marked;
  QStringList changedSinceShown;
  for (int i = 0; i < slotCount(); ++i) {
    if (IsMarked(i) && !labels_[i]->isHidden()) {
      const QString path = thumbs_[i]->FilePath();
      // A file rewritten since its slot read it is not the file the
      // operator marked; the deletion checks that again under its lock.
      if (!path.isEmpty() && StampOf(path) != thumbs_[i]->Stamp()) {
        changedSinceShown << QFileInfo(path).fileName();
        continue;
      }
      // Must be taken before the path is cleared, because SetFilePath resets the stamp.
      const FileStamp shown = thumbs_[i]->Stamp();
      thumbs_[i]->SetFilePath({});
      if (!path.isEmpty()) marked.push_back({QFileInfo(path).fileName(), shown});
    }
  }
  const DeleteOutcome outcome = proofloom::DeleteMarkedImages(folder_, marked);
  const QStringList kept = outcome.notDeleted;
  changedSinceShown += outcome.changed;
  // The list comes before the reload, which takes its names from files_. The messages wait until
  // after both, when the grid already shows what they describe.
  RefillFileList();
  ReloadImageGrid();
  if (!changedSinceShown.isEmpty()) {
    prompter_.Message(NamedFilesMessage(QStringLiteral("These files have changed since they were shown and were not "
                                                       "deleted; they are shown again as they are now:"),
                                        changedSinceShown),
                      QStringLiteral("Confirm Delete"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
  }
  if (!outcome.held.isEmpty()) {
    prompter_.Message(NamedFilesMessage(QStringLiteral("Another station or program is writing these files; they "
                                                       "were not deleted:"),
                                        outcome.held),
                      QStringLiteral("Confirm Delete"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
  }
  if (!kept.isEmpty()) {
    prompter_.Message(NamedFilesMessage(QStringLiteral("These files could not be deleted:"), kept),
                      QStringLiteral("Confirm Delete"), common::MsgButtons::OK, common::MsgIcon::Exclamation);
  }
}

void ImageGrid::RotateCurrentRight() {
  TurnShownPage(&proofloom::RotateCurrentRight);
}

void ImageGrid::RotateCurrentLeft() {
  TurnShownPage(&proofloom::RotateCurrentLeft);
}

// Turns page 1 of the current image, the page a slot shows. The edit is handed the stamp the slot
// was read with, so it can tell whether the file is still that one.
void ImageGrid::TurnShownPage(void (*turn)(const QString& path, int shownPage,
                                              const std::optional<FileStamp>& shown)) {
  if (s_.CurrentImage < 0 || s_.CurrentImage >= slotCount()) return;
  const QString path = CurrentImagePath();
  const FileStamp shown = thumbs_[s_.CurrentImage]->Stamp();
  if (!host_.StillAsShown(path, shown)) return;
  try {
    turn(path, 1, shown);
    // Our own write has changed the file's stamp; until the views that showed the old state are
    // told, their next check would report a change by someone else.
    host_.RestampAfterOwnWrite(path, shown);
    thumbs_[s_.CurrentImage]->ShowPage();
  } catch (const common::QmError& error) {
    host_.ReportEditFailure(error);
  }
}

void ImageGrid::tbMain_ButtonClick(const QString& key) {
  if (key == QLatin1String("reload")) {
    ReloadImageGrid();
  } else if (key == QLatin1String("rotateleft")) {
    // Sent as a key press, so the button gets the same question, hourglass and status handling as
    // the letter.
    imgThumb_KeyPress(s_.CurrentImage, 'L');
  } else if (key == QLatin1String("rotateright")) {
    imgThumb_KeyPress(s_.CurrentImage, 'R');
  } else if (key == QLatin1String("delete")) {
    // This button toggles the mark; files are removed through "deletemarked".
    ToggleImageMark(s_.CurrentImage);
  } else if (key == QLatin1String("cut")) {
    // Marks from the current image to the end of the set, without toggling: those already marked
    // stay marked.
    for (int i = s_.CurrentImage; i <= s_.LastThumb; ++i) labels_[i]->SetState(LabelState::Marked);
  } else if (key == QLatin1String("deletemarked")) {
    DeleteMarkedImages();
  } else if (key == QLatin1String("prevbatch")) {
    --s_.CurrentSet;
    ReloadImageGrid();
  } else if (key == QLatin1String("nextbatch")) {
    ++s_.CurrentSet;
    ReloadImageGrid();
  } else if (key == QLatin1String("help")) {
    host_.ShowCommandsHelp();
  }
}

void ImageGrid::RecountCaptionsOf(const QString& path) {
  for (int i = 0; i < slotCount(); ++i) {
    if (thumbs_[i]->FilePath().isEmpty() || thumbs_[i]->FilePath() != path) continue;
    int pages = 0;
    try {
      // Counted from the file itself, so the caption is right even if the slot has not read it
      // again yet.
      pages = platform::imaging::PageCount(path);
    } catch (const common::QmError&) {
      // a file that cannot be read shows its bare name
    }
    labels_[i]->setText(SlotCaption(EntryName(i), pages));
  }
}

// ShowPage reads the file again even at the same size and scale, where Redraw would reuse the
// picture it has.
void ImageGrid::RedrawThumbOf(const QString& path) {
  for (ImgThumb* thumb : thumbs_)
    if (!thumb->FilePath().isEmpty() && thumb->FilePath() == path) thumb->ShowPage();
}

}  // namespace proofloom
