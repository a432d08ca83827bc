/*
 * Builds the main window around an image grid and a page strip, and turns menu, toolbar and
 * splitter input into calls on them. The constructor makes menus, bars and panes in that order;
 * Form_Load then resets the shared ProofloomState, restores the placement and opens the first
 * folder. A folder picked by drive, tree or browse dialog goes through Dir1_Change to the grid.
 * Size, chooser and splitter changes meet in Form_Resize, which computes in twips and places
 * widgets in pixels. File stamps tell whether a shown file has changed since it was read, so that
 * an outdated view is refreshed before an edit.
 */
#include "proofloom/windows/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStorageInfo>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "common/widgets/about_box.h"
#include "common/widgets/window_placement.h"
#include "platform/scan/widgets/scanner_dialogs.h"
#include "platform/system/shell_open.h"
#include "proofloom/engine/grid_layout.h"
#include "proofloom/engine/image_files.h"
#include "proofloom/windows/image_slot.h"
#include "proofloom/windows/page_strip.h"
#include "proofloom/windows/size_box.h"
#include "proofloom/windows/window_layout.h"

namespace proofloom {

namespace {

// Rounds to the nearest pixel. A whole pixel count survives the trip through ToTwips and back,
// while a twip value that is no multiple of kTwipsPerPixel loses its remainder.
int ToPixels(int twips) {
  return int(std::lround(double(twips) / kTwipsPerPixel));
}
int ToTwips(int pixels) {
  return pixels * kTwipsPerPixel;
}
// Position and size are rounded separately, so two rectangles that touch in twips can end up a
// pixel apart or overlapping by one. Width and height are used because QRect's right() and
// bottom() lie one unit inside the edge.
QRect ToPixels(const QRect& twips) {
  return QRect(ToPixels(twips.left()), ToPixels(twips.top()), ToPixels(twips.width()), ToPixels(twips.height()));
}

// The splitter's grip passes its mouse to the window's handlers in twips.
class SplitterGrip : public QWidget {
 public:
  // The window pointer is borrowed for the callbacks. The Qt parent, which owns the grip, is a
  // different widget: BuildPanes passes central_.
  SplitterGrip(frmThumbnail* window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName(QStringLiteral("imgSplitter"));
    setCursor(Qt::SplitHCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) window_->imgSplitter_MouseDown();
  }
  // A move event names no single button, so the held ones are tested with buttons(). The position
  // is relative to the grip, and the grip stays where it is during a drag, so x is the distance
  // from a fixed origin.
  void mouseMoveEvent(QMouseEvent* event) override {
    if (event->buttons() & Qt::LeftButton) window_->imgSplitter_MouseMove(ToTwips(int(event->position().x())));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) window_->imgSplitter_MouseUp();
  }

 private:
  frmThumbnail* window_;
};

}  // namespace

// The lines are joined by newlines into one message text; the empty QString in the list becomes
// the blank line between the two sections.
QString CommandsHelpText() {
  const QStringList lines{
      QStringLiteral("Proofloom Keyboard Shortcuts"),
      QStringLiteral("Hold down Control key to apply operation to all images on current page."),
      QStringLiteral("Control-F1 - Display the full Proofloom manual"),
      QStringLiteral("R - Rotate image right (clockwise)"),
      QStringLiteral("L - Rotate image left (counterclockwise)"),
      QStringLiteral("D - Mark current image for deletion/Delete Selected Pages"),
      QStringLiteral("N - Go to next page of thumbnails"),
      QStringLiteral("B - Go back to previous page of thumbnails"),
      QStringLiteral("V - Go to first page of thumbnails"),
      QStringLiteral("M - Go to last page of thumbnails"),
      QStringLiteral("J - Jump forward 5 pages"),
      QStringLiteral("E - Go to last thumbnail of current page"),
      QStringLiteral("S - Go to the starting thumbnail on the current page"),
      QStringLiteral("P - Clean up selected image (despeckle)"),
      QStringLiteral("K - Straighten selected image (deskew)"),
      QStringLiteral("I - Invert the image colors"),
      QStringLiteral(", - Select previous image"),
      QStringLiteral(". - Select next image"),
      QString(),
      QStringLiteral("Other Proofloom Functions"),
      QStringLiteral("* Double-click image to open file in image viewer"),
      QStringLiteral("* Click and draw a rectangle on a thumbnail to zoom in on that region"),
      QStringLiteral("* Right-click a thumbnail to zoom out"),
  };
  return lines.join(QChar('\n'));
}

// Puts "/" first and the other mount points after it in sorted order. A root that is reported
// twice is taken once: "/", "/mnt/b", "/mnt/a", "/mnt/b" gives "/", "/mnt/a", "/mnt/b".
QStringList MountedRoots() {
  QStringList roots{QStringLiteral("/")};
  QStringList others;
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    if (!roots.contains(root) && !others.contains(root)) others << root;
  }
  others.sort();
  return roots + others;
}

// The order of the build calls matters: BuildPanes ends by handing the grid the action and size
// box tables that BuildMenus and BuildCoolBar fill. Folder loading and placement wait for
// Form_Load, which is not called here.
frmThumbnail::frmThumbnail(ProofloomState& state, common::Prompter& prompter, common::FileDialogs& dialogs,
                           QWidget* parent)
    : QMainWindow(parent), s_(state), prompter_(prompter), dialogs_(dialogs) {
  setObjectName(QStringLiteral("frmThumbnail"));
  setWindowTitle(QStringLiteral("Proofloom"));
  central_ = new QWidget(this);
  setCentralWidget(central_);
  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  BuildMenus();
  BuildCoolBar();
  BuildPanes();
  // The state is held by reference and comes from outside, so this callback, which captures the
  // window, must be taken out again in the destructor.
  s_.scanner.SetSettingsDialog(
      [this](platform::scan::Scanner& scanner) { return platform::scan::ShowScannerSettings(scanner, this); });
}

frmThumbnail::~frmThumbnail() {
  // An empty function replaces the one capturing this window, so a scanner that outlives the
  // window has no dangling pointer to call.
  s_.scanner.SetSettingsDialog({});
  // Closing moves the focus while the slots go away: they report to no one.
  grid_->DisconnectSlots();
}

// Creates a menu action and files it in actions_ under its name, which must be unique because the
// toolbar buttons share the table. With a null slot nothing is connected and the caller does it,
// as for actions that need an argument. The lambda drops the checked flag that triggered carries.
QAction* frmThumbnail::AddAction(QMenu* menu, const QString& name, const QString& caption, void (frmThumbnail::*slot)(),
                                 const QKeySequence& shortcut) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  if (slot) connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
  actions_.insert(name, action);
  return action;
}

void frmThumbnail::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  AddAction(file, QStringLiteral("mExit"), QStringLiteral("E&xit"), nullptr);
  // Exit goes through close(), so closeEvent runs and the placement is saved just as with the
  // title bar's button.
  connect(actions_["mExit"], &QAction::triggered, this, &QWidget::close);

  QMenu* image = menuBar()->addMenu(QStringLiteral("&Image"));
  AddAction(image, QStringLiteral("mRotateRight"), QStringLiteral("Rotate &Right"), &frmThumbnail::RotateCurrentRight);
  AddAction(image, QStringLiteral("mRotateLeft"), QStringLiteral("Rotate &Left"), &frmThumbnail::RotateCurrentLeft);
  AddAction(image, QStringLiteral("mNextPage"), QStringLiteral("&Next Page"), &frmThumbnail::NextImageSet);
  AddAction(image, QStringLiteral("mPreviousPage"), QStringLiteral("&Previous Page"), &frmThumbnail::PreviousImageSet);
  AddAction(image, QStringLiteral("mRefresh"), QStringLiteral("Refresh &Folder"), &frmThumbnail::RefreshFolder);
  AddAction(image, QStringLiteral("mMarkDelete"), QStringLiteral("&Mark Image for Delete"),
            &frmThumbnail::MarkCurrentImage);
  AddAction(image, QStringLiteral("mCut"), QStringLiteral("&Cut Remaining Images"));
  // Sends the toolbar's own key, so the menu entry and the "cut" button share one path into the
  // grid.
  connect(actions_["mCut"], &QAction::triggered, this, [this] { tbMain_ButtonClick(QStringLiteral("cut")); });
  AddAction(image, QStringLiteral("mDelete"), QStringLiteral("&Delete Marked Images"),
            &frmThumbnail::DeleteMarkedImages);

  mScan_ = menuBar()->addMenu(QStringLiteral("&Scan"));
  mScan_->setObjectName(QStringLiteral("mScan"));
  connect(mScan_, &QMenu::aboutToShow, this, &frmThumbnail::mScan_Click);
  AddAction(mScan_, QStringLiteral("mChooseScanner"), QStringLiteral("Choose Scanner"),
            &frmThumbnail::mChooseScanner_Click);
  AddAction(mScan_, QStringLiteral("mDisplayTwain"), QStringLiteral("Display Twain Settings"),
            &frmThumbnail::mDisplayTwain_Click);
  actions_["mDisplayTwain"]->setCheckable(true);
  // setChecked emits toggled but not triggered, so the item starts out checked without running
  // mDisplayTwain_Click.
  actions_["mDisplayTwain"]->setChecked(true);
  AddAction(mScan_, QStringLiteral("mRescanPageMain"), QStringLiteral("Rescan Selected Page"),
            &frmThumbnail::RescanSelectedPage);

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  AddAction(view, QStringLiteral("mViewChooser"), QStringLiteral("&Folder Chooser and Image List"),
            &frmThumbnail::mViewChooser_Click);
  AddAction(view, QStringLiteral("mViewPages"), QStringLiteral("&Pages of Selected Image"));
  for (const char* name : {"mViewChooser", "mViewPages"}) actions_[name]->setCheckable(true);
  // A checkable action flips before it emits triggered, so the flag passed here is already the new
  // state of the pane.
  connect(actions_["mViewPages"], &QAction::triggered, this, [this](bool checked) { ShowPagesPane(checked); });
  QMenu* scale = view->addMenu(QStringLiteral("Image Scale &Type"));
  AddAction(scale, QStringLiteral("mQuality"), QStringLiteral("&Quality"));
  AddAction(scale, QStringLiteral("mSpeed"), QStringLiteral("&Speed"));
  actions_["mQuality"]->setCheckable(true);
  actions_["mSpeed"]->setCheckable(true);
  // The initial check agrees with the ScaleChoice of 0 that Form_Load sets, the same number the
  // Speed action passes below. Quality passes 4.
  actions_["mSpeed"]->setChecked(true);
  connect(actions_["mQuality"], &QAction::triggered, this, [this] { SetScaleChoice(4); });
  connect(actions_["mSpeed"], &QAction::triggered, this, [this] { SetScaleChoice(0); });
  QMenu* autoImages = view->addMenu(QStringLiteral("Autosize &Images"));
  QMenu* autoPages = view->addMenu(QStringLiteral("&Autosize Pages"));
  autoPages->setObjectName(QStringLiteral("mAutoPages"));
  for (const AutosizeItem& item : AutosizeItems()) {
    // The caption without its spaces is the common tail of both action names: a caption "A B"
    // would give "mAIAB" for images and "mAPAB" for pages. Captions must therefore still differ
    // once the spaces are gone.
    const QString suffix = QString(item.caption).remove(' ');
    AddAction(autoImages, QStringLiteral("mAI") + suffix, item.caption);
    AddAction(autoPages, QStringLiteral("mAP") + suffix, item.caption);
    // Both lambdas copy the item, because the loop's reference must not be relied on when the menu
    // is used later.
    connect(actions_["mAI" + suffix], &QAction::triggered, this,
            [this, item] { AutosizeImages(item.rows, item.columns); });
    connect(actions_["mAP" + suffix], &QAction::triggered, this,
            [this, item] { AutosizePages(item.rows, item.columns); });
  }

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  AddAction(help, QStringLiteral("mManual"), QStringLiteral("&Manual"), &frmThumbnail::mManual_Click,
            QKeySequence(Qt::CTRL | Qt::Key_F1));
  AddAction(help, QStringLiteral("mHelpCommands"), QStringLiteral("&Commands"), &frmThumbnail::ShowCommandsHelp,
            QKeySequence(Qt::Key_F1));
  AddAction(help, QStringLiteral("mWebPage"), QString::fromLatin1(kWebPageCaption), &frmThumbnail::mWebPage_Click);
  help->addSeparator();
  AddAction(help, QStringLiteral("mAbout"), QStringLiteral("&About Proofloom"), &frmThumbnail::mAbout_Click);

  // This menu belongs to the window but is not added to the menu bar. Its actions are filed in
  // actions_ like the others, so they can be looked up by name.
  mPopUp_ = new QMenu(QStringLiteral("PopUpMenu"), this);
  mPopUp_->setObjectName(QStringLiteral("mPopUp"));
  AddAction(mPopUp_, QStringLiteral("mCopyPages"), QStringLiteral("Copy Selected Pages"), &frmThumbnail::CopyPages);
  AddAction(mPopUp_, QStringLiteral("mCutPages"), QStringLiteral("Cut"), &frmThumbnail::CutPages);
  // The three paste entries get no slot here, since PastePages needs to be told the place; they
  // are connected at the end of the method.
  AddAction(mPopUp_, QStringLiteral("mPastePages"), QStringLiteral("Paste"));
  AddAction(mPopUp_, QStringLiteral("mPasteBeginning"), QStringLiteral("Paste At Beginning of Image"));
  AddAction(mPopUp_, QStringLiteral("mPasteEnd"), QStringLiteral("Paste At End of Image"));
  AddAction(mPopUp_, QStringLiteral("mDeletePages"), QStringLiteral("Delete"),
            &frmThumbnail::DeleteSelectedPagesOfStrip);
  mPopUp_->addSeparator();
  AddAction(mPopUp_, QStringLiteral("mRescanPage"), QStringLiteral("Rescan Selected Page"),
            &frmThumbnail::RescanSelectedPage);
  // The shortcuts are only shown: the strip's own keys do the work.
  const std::pair<const char*, QKeySequence> shown[]{{"mCopyPages", QKeySequence(Qt::CTRL | Qt::Key_C)},
                                                     {"mCutPages", QKeySequence(Qt::CTRL | Qt::Key_X)},
                                                     {"mPastePages", QKeySequence(Qt::CTRL | Qt::Key_V)},
                                                     {"mDeletePages", QKeySequence(Qt::Key_Delete)}};
  for (const auto& [name, keys] : shown) {
    actions_[name]->setShortcut(keys);
    // The widget context ties the key to the menu itself. Ctrl+C or Delete typed elsewhere in the
    // window, for instance in the folder box, is thus not taken by these actions.
    actions_[name]->setShortcutContext(Qt::WidgetShortcut);
  }
  connect(actions_["mPastePages"], &QAction::triggered, this, [this] { PastePages(PastePlace::AtSelection); });
  connect(actions_["mPasteBeginning"], &QAction::triggered, this, [this] { PastePages(PastePlace::AtBeginning); });
  connect(actions_["mPasteEnd"], &QAction::triggered, this, [this] { PastePages(PastePlace::AtEnd); });
}

// The key serves as object name and as the entry in actions_. No signal is connected here; the
// callers bind each button to the click handler of its own bar.
QAction* frmThumbnail::AddButton(QToolBar* bar, const QString& key, const QString& text, const QString& tip) {
  QAction* button = bar->addAction(text);
  button->setObjectName(key);
  button->setToolTip(tip);
  actions_.insert(key, button);
  return button;
}

// The band must already have a layout, because label and box are added to it without a check. The
// box is then found in boxes_ by its name, which is how the later code reaches its value and
// timer.
SizeBox* frmThumbnail::AddSizeBox(QWidget* band, const QString& name, const QString& caption, const QString& designText,
                                  int minimum, int maximum, int step) {
  auto* box = new SizeBox(name, designText, minimum, maximum, step, band);
  band->layout()->addWidget(new QLabel(caption, band));
  band->layout()->addWidget(box);
  boxes_.insert(name, box);
  return box;
}

// Stacks three rows: the image tools, the page tools and the folder line. The signals of the size
// boxes are connected at the end, once all five boxes exist.
void frmThumbnail::BuildCoolBar() {
  cbMain_ = new QWidget(central_);
  cbMain_->setObjectName(QStringLiteral("cbMain"));
  auto* rows = new QVBoxLayout(cbMain_);
  rows->setContentsMargins(2, 2, 2, 2);
  rows->setSpacing(2);

  auto* first = new QHBoxLayout;
  tbMain_ = new QToolBar(cbMain_);
  tbMain_->setObjectName(QStringLiteral("tbMain"));
  const std::pair<const char*, const char*> mainButtons[]{
      {"reload", "Reload folder, unmarking all images"},
      {"rotateleft", "(L) Rotate the page 90 degrees counterclockwise."},
      {"rotateright", "(R) Rotate the page 90 degrees clockwise."},
      {"delete", "(D) Mark page for deletion"},
      {"cut", "Mark all images after current for deletion"},
      {"deletemarked", "Delete all marked images"},
      {"selectodd", "Select All Odd Numbered Images(Coming Soon)"},
      {"selecteven", "Select All Even Numbered Images(Coming Soon)"},
      {"prevbatch", "Goto Previous Set of Images"},
      {"nextbatch", "Goto Next Set of Images"},
      {"help", "Display the help dialog box"}};
  // Paired with mainButtons by position: the first glyph goes to "reload", the ninth to
  // "prevbatch". A button added, removed or moved in one array needs the same change in the other,
  // or the later buttons show the wrong signs.
  const char* mainGlyphs[]{"⟳", "↺", "↻", "✗", "✂", "✘", "1", "2", "◀", "▶", "?"};
  int glyph = 0;
  for (const auto& [key, tip] : mainButtons) {
    QAction* button =
        AddButton(tbMain_, QString::fromLatin1(key), QString::fromUtf8(mainGlyphs[glyph++]), QString::fromLatin1(tip));
    // The captured key is a pointer to a string literal, so it stays valid after the local array
    // is gone.
    connect(button, &QAction::triggered, this, [this, key] { tbMain_ButtonClick(QString::fromLatin1(key)); });
  }
  first->addWidget(tbMain_);
  auto* picImageSize = new QWidget(cbMain_);
  picImageSize->setObjectName(QStringLiteral("picImageSize"));
  new QHBoxLayout(picImageSize);
  picImageSize->layout()->setContentsMargins(0, 0, 0, 0);
  picImageSize->layout()->addWidget(new QLabel(QStringLiteral("Images:"), picImageSize));
  AddSizeBox(picImageSize, QStringLiteral("ThumbWidth"), QStringLiteral("Width"), QStringLiteral("153"), 85, 850, 10);
  AddSizeBox(picImageSize, QStringLiteral("ThumbHeight"), QStringLiteral("Height"), QStringLiteral("198"), 110, 1100,
             10);
  // The starting text 16 matches the fallback that Form_Load uses when this box holds no value.
  AddSizeBox(picImageSize, QStringLiteral("MaxFiles"), QStringLiteral("Max Files"), QStringLiteral("16"), 1, 250, 1);
  first->addWidget(picImageSize);
  first->addStretch();
  rows->addLayout(first);

  auto* second = new QHBoxLayout;
  tbPages_ = new QToolBar(cbMain_);
  tbPages_->setObjectName(QStringLiteral("tbPages"));
  // The "pg" endings keep these keys apart from the main toolbar's in the shared actions_ table; a
  // plain "reload" here would replace the other bar's entry. A button with an empty tip shows its
  // text instead, which is what Qt does for an action without a tooltip.
  const std::pair<const char*, const char*> pageButtons[]{
      {"reloadpg", "Reload all pages for selected image"},
      {"rotateleftpg", "Rotate selected page 90 degrees counterclockwise"},
      {"rotaterightpg", "Rotate the selected page 90 degrees clockwise"},
      {"deletepg", "Mark the selected page for deletion"},
      {"cutpg", "Mark all pages after current for deletion"},
      {"deletemarkedpg", "Delete all marked pages"},
      {"selectoddpg", ""},
      {"selectevenpg", ""},
      {"prevbatchpg", "Goto Previous Set of Pages"},
      {"nextbatchpg", "Goto Next Set of Pages"}};
  // Matched to pageButtons by position, ten entries in both, with glyph set back to 0 before the
  // loop.
  const char* pageGlyphs[]{"⟳", "↺", "↻", "✗", "✂", "✘", "1", "2", "◀", "▶"};
  glyph = 0;
  for (const auto& [key, tip] : pageButtons) {
    QAction* button =
        AddButton(tbPages_, QString::fromLatin1(key), QString::fromUtf8(pageGlyphs[glyph++]), QString::fromLatin1(tip));
    connect(button, &QAction::triggered, this, [this, key] { tbPages_ButtonClick(QString::fromLatin1(key)); });
  }
  second->addWidget(tbPages_);
  picPageSize_ = new QWidget(cbMain_);
  picPageSize_->setObjectName(QStringLiteral("picPageSize"));
  new QHBoxLayout(picPageSize_);
  picPageSize_->layout()->setContentsMargins(0, 0, 0, 0);
  picPageSize_->layout()->addWidget(new QLabel(QStringLiteral("Pages:"), picPageSize_));
  AddSizeBox(picPageSize_, QStringLiteral("PageWidth"), QStringLiteral("Width"), QStringLiteral("153"), 85,
             kMaxPagePixels, 10);
  AddSizeBox(picPageSize_, QStringLiteral("PageHeight"), QStringLiteral("Height"), QStringLiteral("198"), 110,
             kMaxPagePixels, 10);
  second->addWidget(picPageSize_);
  second->addStretch();
  rows->addLayout(second);

  auto* picImageFolder = new QWidget(cbMain_);
  picImageFolder->setObjectName(QStringLiteral("picImageFolder"));
  auto* third = new QHBoxLayout(picImageFolder);
  third->setContentsMargins(0, 0, 0, 0);
  third->addWidget(new QLabel(QStringLiteral("Image Folder"), picImageFolder));
  txtImageFolder_ = new QLineEdit(picImageFolder);
  txtImageFolder_->setObjectName(QStringLiteral("txtImageFolder"));
  third->addWidget(txtImageFolder_, 1);
  cmdBrowseFolder_ = new QToolButton(picImageFolder);
  cmdBrowseFolder_->setObjectName(QStringLiteral("cmdBrowseFolder"));
  cmdBrowseFolder_->setText(QStringLiteral("..."));
  connect(cmdBrowseFolder_, &QToolButton::clicked, this, &frmThumbnail::cmdBrowseFolder_Click);
  third->addWidget(cmdBrowseFolder_);
  rows->addWidget(picImageFolder);

  // For the three image boxes, an edit goes to RestartTimer, and the grid is reloaded from the
  // timeout rather than directly from the edit.
  for (const QString& name :
       {QStringLiteral("ThumbWidth"), QStringLiteral("ThumbHeight"), QStringLiteral("MaxFiles")}) {
    SizeBox* box = boxes_[name];
    connect(box->edit(), &QLineEdit::textChanged, box, &SizeBox::RestartTimer);
    connect(box->timer(), &QTimer::timeout, this, [this, box] { SizeTimerFired(box); });
  }
  for (const QString& name : {QStringLiteral("ThumbWidth"), QStringLiteral("ThumbHeight")}) {
    SizeBox* box = boxes_[name];
    // Leaving a box or pressing Enter lays out the window at once, without waiting for the timer.
    // A box whose text gives no value is passed over, so a half-typed number does not start a
    // layout.
    connect(box->edit(), &QLineEdit::editingFinished, this, [this, box] {
      if (box->value()) Form_Resize();
    });
  }
  // The page boxes hand each edit to PageSizeChanged instead of connecting it to RestartTimer, but
  // their timers end in the same SizeTimerFired.
  for (const QString& name : {QStringLiteral("PageWidth"), QStringLiteral("PageHeight")}) {
    SizeBox* box = boxes_[name];
    connect(box->edit(), &QLineEdit::textChanged, this, [this, box] { PageSizeChanged(box); });
    connect(box->timer(), &QTimer::timeout, this, [this, box] { SizeTimerFired(box); });
  }
}

// Creates the chooser, the grid area, the strip and the splitter without geometry, which
// Form_Resize gives them. The grid object comes last, since it receives pointers to the widgets
// made before it.
void frmThumbnail::BuildPanes() {
  picChooseFolder_ = new QWidget(central_);
  picChooseFolder_->setObjectName(QStringLiteral("picChooseFolder"));
  Drive1_ = new QComboBox(picChooseFolder_);
  Drive1_->setObjectName(QStringLiteral("Drive1"));
  Drive1_->addItems(MountedRoots());
  currentDrive_ = Drive1_->currentText();
  // textActivated reports a choice made by the user and not a change made in code, so
  // Drive1_Change can put the old entry back without being called again.
  connect(Drive1_, &QComboBox::textActivated, this, &frmThumbnail::Drive1_Change);
  Dir1_ = new QTreeView(picChooseFolder_);
  Dir1_->setObjectName(QStringLiteral("Dir1"));
  dirModel_ = new QFileSystemModel(this);
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  // The tree is read as the user opens its folders, and not watched: a
  // watched tree reads a folder again on every change in it, and a busy
  // folder on the way to the images (/tmp, a scanner's drop folder) kept the
  // idle program reading the whole time. Like the folder list it stands for,
  // it shows what was there when a folder was opened.
  dirModel_->setOptions(QFileSystemModel::DontWatchForChanges | QFileSystemModel::DontUseCustomDirectoryIcons);
  // The options above are set first, so they already hold when the root path is given to the
  // model.
  dirModel_->setRootPath(QStringLiteral("/"));
  Dir1_->setModel(dirModel_);
  // Column 0 is the name and stays visible; the model's further columns, such as size and date,
  // are hidden.
  for (int column = 1; column < dirModel_->columnCount(); ++column) Dir1_->hideColumn(column);
  Dir1_->setHeaderHidden(true);
  // Listens to clicks and not to changes of the current item, so the setCurrentIndex in
  // Dir1_Change does not lead back into it.
  connect(Dir1_, &QTreeView::clicked, this,
          [this](const QModelIndex& index) { Dir1_Change(dirModel_->filePath(index)); });
  filThumbnail_ = new QListWidget(picChooseFolder_);
  filThumbnail_->setObjectName(QStringLiteral("filThumbnail"));
  connect(filThumbnail_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { filThumbnail_Click(filThumbnail_->row(item)); });

  picImgThumbs_ = new QWidget(central_);
  picImgThumbs_->setObjectName(QStringLiteral("picImgThumbs"));
  picImgThumbs_->setAutoFillBackground(true);
  QPalette grey = picImgThumbs_->palette();
  grey.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  picImgThumbs_->setPalette(grey);
  VScroll1_ = new QScrollBar(Qt::Vertical, central_);
  VScroll1_->setObjectName(QStringLiteral("VScroll1"));
  VScroll1_->setFocusPolicy(Qt::NoFocus);  // the grid's scroll bar never keeps the focus
  VScroll1_->setRange(0, 0);
  strip_ = new PageStrip(central_);
  connect(strip_, &PageStrip::keyDown, this, &frmThumbnail::picPageThumbs_KeyDown);
  connect(strip_, &PageStrip::rightButton, this, &frmThumbnail::picPageThumbs_RightButton);
  connect(strip_, &PageStrip::pagesDropped, this, &frmThumbnail::picPageThumbs_Drop);
  // Two widgets make up the splitter: the grip takes the mouse and stays put, while the coloured
  // bar below is shown during a drag and follows the pointer.
  imgSplitter_ = new SplitterGrip(this, central_);
  picSplitter_ = new QFrame(central_);
  picSplitter_->setObjectName(QStringLiteral("picSplitter"));
  picSplitter_->setAutoFillBackground(true);
  QPalette bar = picSplitter_->palette();
  bar.setColor(QPalette::Window, palette().color(QPalette::Inactive, QPalette::Highlight));
  picSplitter_->setPalette(bar);
  picSplitter_->hide();

  // The grid works on these widgets and tables through pointers and calls back through the window
  // reference, so it needs both to exist for as long as it is used.
  grid_ = new ImageGrid(s_, prompter_, *this,
                        GridControls{picImgThumbs_, VScroll1_, filThumbnail_, txtImageFolder_, &actions_, &boxes_}, this);
}

// Brings the shared state to its starting values, then opens the panes and loads the first folder.
// It must run after the constructor, because it uses the actions, boxes and grid made there.
void frmThumbnail::Form_Load() {
  s_.clipboard.Clear();
  s_.PagesShown = s_.ChooserShown = s_.SplitterDragging = false;
  s_.CurrentSet = s_.LastSet = s_.ImagesInSet = s_.CurrentImage = 0;
  s_.LastThumb = -1;
  s_.GridLoading = true;
  s_.MaxFiles = boxes_["MaxFiles"]->value().value_or(16);
  s_.ScaleChoice = 0;
  ShowPagesPane(false);
  RestorePlacement();
  // trigger() acts like a click: the check flips first and the handler then reads it. From the
  // unchecked start this turns the chooser on, and the next line does the same for the pages pane.
  actions_["mViewChooser"]->trigger();
  actions_["mViewPages"]->trigger();
  // Handles the waiting paint and resize events before the folder is read, so the window can
  // appear first.
  ServeEvents();
  // Without a start folder the program's own folder is opened.
  Dir1_Change(s_.StartFolder.isEmpty() ? s_.ProgramFolder : s_.StartFolder);
}

// Puts back the size and position that SavePlacement wrote, or works out a default where a value
// is absent. A maximized or minimized window is left as it is.
void frmThumbnail::RestorePlacement() {
  if (isMaximized() || isMinimized()) return;
  QSettings settings(s_.SettingsFile, QSettings::IniFormat);
  settings.beginGroup(QStringLiteral("Window"));
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen a 1024 by 768 area stands in, so the defaults below still have
  // something to work from.
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // The settings hold twips as single-precision numbers in text.
  auto read = [&](const char* key, float fallbackTwips) {
    bool ok = false;
    const float twips = settings.value(QString::fromLatin1(key)).toString().toFloat(&ok);
    // A missing key reads as empty text, which does not convert, so it takes the fallback just
    // like text that is no number.
    return ok ? twips : fallbackTwips;
  };
  // The default is nine tenths of the available area, centred: on an area 1000 pixels wide the
  // window gets 900, with 50 on the left. Width and height are read before left and top because
  // the centring uses them.
  const float width = read("width", 0.9f * ToTwips(area.width()));
  const float height = read("height", 0.9f * ToTwips(area.height()));
  const float left = read("left", (ToTwips(area.width()) - width) / 2);
  const float top = read("top", (ToTwips(area.height()) - height) / 2);
  // Saved as the outer corner and the inner size, and put back the same way.
  const QRect inner(ToPixels(int(left)), ToPixels(int(top)), ToPixels(int(width)), ToPixels(int(height)));
  const QMargins frame = common::FrameMargins(*this);
  // The frame's margins are added to the inner size to get the outer rectangle. With 4 pixels of
  // frame on either side, a saved width of 900 is placed as 908; without this the window would
  // shrink by the frame at each start.
  common::PlaceWindow(*this, QRect(inner.topLeft(), inner.size().grownBy(frame)));
  Form_Resize();
}

// Skips a maximized or minimized window, so the file keeps the last normal placement.
void frmThumbnail::SavePlacement() {
  if (isMaximized() || isMinimized()) return;
  QSettings settings(s_.SettingsFile, QSettings::IniFormat);
  settings.beginGroup(QStringLiteral("Window"));
  // x() and y() include the window frame, whereas width() and height() do not. RestorePlacement
  // relies on this mix, so the two methods must change together.
  settings.setValue(QStringLiteral("left"), QString::number(float(ToTwips(x()))));
  settings.setValue(QStringLiteral("top"), QString::number(float(ToTwips(y()))));
  settings.setValue(QStringLiteral("width"), QString::number(float(ToTwips(width()))));
  settings.setValue(QStringLiteral("height"), QString::number(float(ToTwips(height()))));
}

// Saves while the window still has its geometry, then accepts, so this handler does not hold the
// window open.
void frmThumbnail::closeEvent(QCloseEvent* event) {
  SavePlacement();
  event->accept();
}

void frmThumbnail::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Form_Resize();
}

// The one place where the panes are positioned. It measures the widgets, converts to twips, lets
// LayOutWindow divide the space and applies the result in pixels. Both s_ flags and splitterLeft_
// must be up to date before the call, as they decide which panes get room and where the bar
// stands.
void frmThumbnail::Form_Resize() {
  if (isMinimized()) return;
  LayoutInput in;
  in.width = ToTwips(width());
  in.height = ToTwips(height());
  in.coolBarHeight = ToTwips(cbMain_->sizeHint().height());
  in.scrollWidth = ToTwips(VScroll1_->sizeHint().width());
  in.driveHeight = ToTwips(Drive1_->sizeHint().height());
  in.dirHeight = ToTwips(Dir1_->height());
  in.chooserShown = s_.ChooserShown;
  in.pagesShown = s_.PagesShown;
  in.splitterLeft = splitterLeft_;
  const WindowLayout out = LayOutWindow(in);
  if (out.height != in.height) {
    // Below the minimum: the resize comes back here with the new height.
    resize(width(), (out.height + kTwipsPerPixel - 1) / kTwipsPerPixel);
    return;
  }
  cbMain_->setGeometry(0, 0, ToPixels(out.coolBarWidth), cbMain_->sizeHint().height());
  picImgThumbs_->setGeometry(ToPixels(out.grid));
  VScroll1_->setGeometry(ToPixels(out.scroll));
  picChooseFolder_->setGeometry(ToPixels(out.chooser));
  const int chooserWidth = picChooseFolder_->width();
  Drive1_->setGeometry(0, 0, chooserWidth, Drive1_->sizeHint().height());
  // The folder tree takes two fifths of the chooser, with at least 60 pixels: a chooser 500 pixels
  // high gives it 200. This 60 is in pixels, while the gap used for the file list below is 60
  // twips.
  const int dirHeight = std::max(60, picChooseFolder_->height() * 2 / 5);
  Dir1_->setGeometry(0, Drive1_->height(), chooserWidth, dirHeight);
  filThumbnail_->setGeometry(0, Drive1_->height() + dirHeight + ToPixels(60), chooserWidth,
                             std::max(0, picChooseFolder_->height() - dirHeight - Drive1_->height() - ToPixels(60)));
  // With the pages hidden, strip and grip keep their old geometry. The bar keeps its own x here
  // and takes its height from the layout; its x is set when a drag begins.
  if (s_.PagesShown) {
    strip_->setGeometry(ToPixels(out.strip));
    imgSplitter_->setGeometry(ToPixels(out.splitter));
    picSplitter_->setGeometry(picSplitter_->x(), ToPixels(out.splitter.top()), ToPixels(kSplitterWidth),
                              ToPixels(out.splitter.height()));
  }
  // Runs after the grid area has its new geometry, since the thumbnails are arranged within it.
  // The strip's pages likewise follow the strip's new size.
  LayoutImageGrid();
  if (s_.PagesShown) ShowPagesOfImage();
}

// Lays the bar over the grip and raises it above the panes it will cross. splitterLeft_ is set
// from the bar as well, so letting go without a move gives the layout a current position.
void frmThumbnail::imgSplitter_MouseDown() {
  s_.SplitterDragging = true;
  picSplitter_->setGeometry(imgSplitter_->geometry().left(), imgSplitter_->y(), ToPixels(kSplitterWidth),
                            imgSplitter_->height());
  picSplitter_->show();
  picSplitter_->raise();
  splitterLeft_ = ToTwips(picSplitter_->x());
}

void frmThumbnail::imgSplitter_MouseMove(int xTwips) {
  if (!s_.SplitterDragging) return;
  // The grip's own position plus the pointer's offset within it, plus a fixed 30 twips. With the
  // grip at 200 pixels and the pointer 10 further right, the result is ToTwips(210) + 30. No limit
  // is applied here; the value goes to LayOutWindow as it is when the button is released.
  splitterLeft_ = ToTwips(imgSplitter_->x()) + xTwips + 30;
  picSplitter_->move(ToPixels(splitterLeft_), picSplitter_->y());
}

// Also called by mViewChooser_Click, just for the new layout. Without a drag before it, hiding the
// hidden bar and clearing the flag change nothing.
void frmThumbnail::imgSplitter_MouseUp() {
  picSplitter_->hide();
  s_.SplitterDragging = false;
  // The layout places grid, grip and strip from where the bar stands.
  Form_Resize();
}

// Works as a menu handler and as a direct call. If called directly while the item is checked, it
// unchecks the item and hides the chooser. setChecked does not emit triggered, so the flip does
// not call this method again.
void frmThumbnail::mViewChooser_Click() {
  QAction* item = actions_["mViewChooser"];
  // Triggered by a click the check has flipped already; a direct call flips it here.
  if (sender() != item) item->setChecked(!item->isChecked());
  s_.ChooserShown = item->isChecked();
  picChooseFolder_->setVisible(s_.ChooserShown);
  imgSplitter_MouseUp();
}

// Checks the drive before anything changes, since a volume may have gone since the list was
// filled. On failure the box returns to currentDrive_, which still names the last drive that
// opened, and the tree and the grid stay as they were.
void frmThumbnail::Drive1_Change(const QString& root) {
  const QFileInfo drive(root);
  if (!drive.isDir() || !drive.isReadable() || !QDir(root).isReadable()) {
    prompter_.Message(common::DescriptionOf(common::kDeviceUnavailable), QStringLiteral("Proofloom"));
    const int previous = Drive1_->findText(currentDrive_);
    // findText gives -1 if the old entry is not in the list; the selection is then left alone.
    if (previous >= 0) Drive1_->setCurrentIndex(previous);
    return;
  }
  currentDrive_ = root;
  // The tree now starts at this root, so folders outside the chosen drive are no longer shown in
  // it.
  Dir1_->setRootIndex(dirModel_->index(root));
  Dir1_Change(root);
}

// The common path for the start folder, the drive box, the tree and the browse dialog. The set
// number goes back to 0 before the reload, because a number from the previous folder might not
// exist in the new one.
void frmThumbnail::Dir1_Change(const QString& folder) {
  const QModelIndex index = dirModel_->index(folder);
  // If the model does not know the path, the tree keeps its current item, yet the folder is still
  // passed to the grid.
  if (index.isValid()) Dir1_->setCurrentIndex(index);
  grid_->SetFolder(folder);
  s_.CurrentSet = 0;
  ReloadImageGrid();
}

// A cancelled dialog is turned into an empty path, and an empty path is not passed on to
// Dir1_Change, so the grid keeps its folder.
void frmThumbnail::cmdBrowseFolder_Click() {
  const QString chosen =
      dialogs_.BrowseForFolder(QStringLiteral("Please select a folder a folder of images.")).value_or(QString());
  txtImageFolder_->setText(chosen);
  if (!chosen.isEmpty()) Dir1_Change(chosen);
}

void frmThumbnail::filThumbnail_Click(int row) {
  grid_->ChooseEntry(row);
}

void frmThumbnail::ShowCommandsHelp() {
  prompter_.Message(CommandsHelpText(), QStringLiteral("Proofloom Help"), common::MsgButtons::OK,
                    common::MsgIcon::None);
}

// Does nothing when the state has no shellOpen function to call.
void frmThumbnail::mManual_Click() {
  if (!s_.shellOpen) return;
  const QString manual = s_.ProgramFolder + QChar('/') + QString::fromLatin1(kManualName);
  // The callback takes the prompter and a copy of the path instead of the window, so it does not
  // depend on the window still being there when the result arrives. The prompter itself must last
  // that long.
  common::Prompter* prompter = &prompter_;
  s_.shellOpen(manual, [prompter, manual](int result) {
    if (result != platform::system::kShellOpenDone)
      prompter->Message(platform::system::NotOpenedText(result, manual), QStringLiteral("Proofloom"));
  });
}

void frmThumbnail::mWebPage_Click() {
  // The empty callback means that the outcome of opening the page is not reported, unlike for the
  // manual.
  if (s_.shellOpen) s_.shellOpen(QString::fromLatin1(kWebPageAddress), {});
}

void frmThumbnail::mAbout_Click() {
  // The dialog lives on the stack, and exec() returns when it is closed, so it is gone by the end
  // of the method.
  common::frmAbout about(QStringLiteral("Proofloom"), kMajorVersion, kMinorVersion, kRevisionVersion, this);
  about.setObjectName(QStringLiteral("frmAbout"));
  about.exec();
}

QString frmThumbnail::statusText() const {
  return statusBar()->currentMessage();
}

// A text shown without a timeout stays until it is replaced, so empty text is the way to take it
// away.
void frmThumbnail::SetStatus(const QString& text) {
  if (text.isEmpty())
    statusBar()->clearMessage();
  else
    statusBar()->showMessage(text);
}

// Puts number and description on one line and the detail, if there is one, on the next: number 7
// with description "X" and detail "Y" gives "7 - X" and below it "Y".
void frmThumbnail::ShowError(const common::QmError& error) {
  // What the engine knows of the failure (which file another station holds)
  // follows the box's own text on a line of its own.
  QString text = QString::number(error.number()) + QStringLiteral(" - ") + error.description();
  if (!error.detail().isEmpty()) text += u'\n' + error.detail();
  prompter_.Message(text, QStringLiteral("Error!"), common::MsgButtons::OK, common::MsgIcon::Critical);
}

// The look before an edit: compares the file's present stamp with the one taken when the view was
// read. If they differ, the view is refreshed before the message opens, so the user already sees
// the current file behind it. A false result tells the caller to drop the edit.
bool frmThumbnail::StillAsShown(const QString& path, const FileStamp& shown) {
  if (StampOf(path) == shown) return true;
  RefreshViewOf(path);
  prompter_.Message(FileChangedMessage(path), QStringLiteral("Proofloom"), common::MsgButtons::OK,
                    common::MsgIcon::Exclamation);
  return false;
}

// Covers the gap that StillAsShown leaves, as a file can change between that look and the write.
// Such a refusal gets the refresh and the milder message; other errors go on to ShowError.
void frmThumbnail::ReportEditFailure(const common::QmError& error) {
  // Refused under the lock: the file changed after the look before it.
  if (IsFileChanged(error)) {
    RefreshViewOf(error.path());
    prompter_.Message(error.description(), QStringLiteral("Proofloom"), common::MsgButtons::OK,
                      common::MsgIcon::Exclamation);
    return;
  }
  ShowError(error);
}

// Brings the strip, the thumbnail and the captions of one file up to date. The check for an empty
// path keeps a strip without a file from matching an error that names none.
void frmThumbnail::RefreshViewOf(const QString& path) {
  if (!path.isEmpty() && strip_->FilePath() == path) ReloadStrip();
  grid_->RedrawThumbOf(path);
  grid_->RecountCaptionsOf(path);
}

// Call it after a write of our own, with the stamp from before it. A view at stamp A takes the new
// stamp if the file was at A before the write. A view with an older stamp keeps it, because it was
// outdated already, and StillAsShown can still notice that at the next edit.
void frmThumbnail::RestampAfterOwnWrite(const QString& path, const FileStamp& before) {
  if (strip_->FilePath() == path && strip_->Stamp() == before) strip_->Restamp();
  grid_->RestampSlotsOf(path, before);
}

// Handles user input as well as painting, so other handlers of this window can run before it
// returns; callers must have the shared state in order first.
void frmThumbnail::ServeEvents() {
  QCoreApplication::processEvents();
}

void frmThumbnail::SizeTimerFired(SizeBox* box) {
  // A QTimer repeats unless set otherwise, so it is stopped here to give one reload per start. The
  // interval goes back to 1000 milliseconds for the next start, whatever it was for this one.
  box->timer()->stop();
  box->timer()->setInterval(1000);
  // The two page boxes affect the strip alone, so the grid is not reloaded for them; the remaining
  // boxes reload the grid.
  if (box == boxes_["PageWidth"] || box == boxes_["PageHeight"])
    ShowPagesOfImage();
  else
    grid_->ReloadImageGrid();
}

// The grid's own operations, as the menus, the toolbar and the tests reach them.
void frmThumbnail::ReloadImageGrid() { grid_->ReloadImageGrid(); }
// These forwarders use grid_ without a check. BuildPanes sets it as the constructor's last build
// step, so they must not be called during the earlier ones.
void frmThumbnail::LoadImageSet() { grid_->LoadImageSet(); }
void frmThumbnail::LayoutImageGrid() { grid_->LayoutImageGrid(); }
void frmThumbnail::NextImageSet() { grid_->NextImageSet(); }
void frmThumbnail::PreviousImageSet() { grid_->PreviousImageSet(); }
void frmThumbnail::RefreshFolder() { grid_->RefreshFolder(); }
void frmThumbnail::SetScaleChoice(int choice) { grid_->SetScaleChoice(choice); }
void frmThumbnail::AutosizeImages(int rows, int columns) { grid_->AutosizeImages(rows, columns); }
void frmThumbnail::imgThumb_MouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  grid_->imgThumb_MouseDown(index, button, modifiers);
}
void frmThumbnail::imgThumb_Click(int index) { grid_->imgThumb_Click(index); }
void frmThumbnail::imgThumb_DblClick(int index) { grid_->imgThumb_DblClick(index); }
void frmThumbnail::imgThumb_KeyPress(int index, int keyCode) { grid_->imgThumb_KeyPress(index, keyCode); }
void frmThumbnail::imgThumb_RectangleDrawn(int index, const QRect& rect) {
  grid_->imgThumb_RectangleDrawn(index, rect);
}
bool frmThumbnail::ConfirmImageOperation(int keyCode) { return grid_->ConfirmImageOperation(keyCode); }
void frmThumbnail::ToggleImageMark(int index) { grid_->ToggleImageMark(index); }
void frmThumbnail::MarkCurrentImage() { grid_->MarkCurrentImage(); }
void frmThumbnail::DeleteMarkedImages() { grid_->DeleteMarkedImages(); }
void frmThumbnail::RotateCurrentRight() { grid_->RotateCurrentRight(); }
void frmThumbnail::RotateCurrentLeft() { grid_->RotateCurrentLeft(); }
// Receives the keys of the mainButtons table in BuildCoolBar, and "cut" from the menu too.
// Renaming a key there means changing it in the menu and in the grid's handler as well.
void frmThumbnail::tbMain_ButtonClick(const QString& key) { grid_->tbMain_ButtonClick(key); }

}  // namespace proofloom
