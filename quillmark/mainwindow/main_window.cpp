/*
 * Drives the main window and gives the engine its hold on the screen. The constructor builds the
 * bars, index panel and viewer, disables controls that have no command, then connects the rest;
 * Form_Load places the window and starts the program, and a deferred run follows the first show.
 * Operator commands pass through Command, which reports exceptions and redraws the field boxes
 * from the model. Screen modes reach the controls as change lists through Apply, while Form_Resize
 * hands twip sizes to LayOutWindow and places the result. Closing asks Form_QueryUnload first, and
 * only an accepted close can save the placement.
 */
#include "quillmark/mainwindow/main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include "common/widgets/window_placement.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_text.h"
#include "platform/system/process.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/panel/field_entry.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/reading/ocr_image.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/job_commands.h"
#include "quillmark/mainwindow/toolbar_commands.h"
#include "quillmark/mainwindow/viewer_support.h"
#include "quillmark/windows/twips.h"
#include "quillmark/mainwindow/window_layout.h"
#include "quillmark/release/media_wizard.h"
#include "quillmark/windows/schedule_dialog.h"
#include "ui_main_window.h"

namespace quillmark {

namespace {

// The toolbar's buttons: description (= caption), key, tool tip, picture.
struct ToolbarButton {
  // Doubles as the text that ToolbarCommand maps to a menu command, so rewording it can part a
  // button from its command.
  const char* description;
  const char* key;
  const char* toolTip;
  QStyle::StandardPixmap picture;
};
// The order here is the order on the toolbar.
constexpr ToolbarButton kToolbarButtons[] = {
    {"Save Job", "Save", "Save job configuration to file", QStyle::SP_DialogSaveButton},
    {"Open Job", "Open", "Open job configuration file", QStyle::SP_DialogOpenButton},
    {"Options", "Options", "Options for this job", QStyle::SP_FileDialogDetailedView},
    {"Run Job", "Run", "Start processing a new batch job", QStyle::SP_MediaPlay},
    {"Rescan", "Rescan", "Replace the current page with a new scanned image.", QStyle::SP_BrowserReload},
    {"Duplicate", "Duplicate", "Duplicates the current image and its index values.", QStyle::SP_FileDialogNewFolder},
    {"Deskew", "Deskew", "Straighten the current image.", QStyle::SP_ArrowUp},
    {"Despeckle", "Despeckle", "Remove speckles from the current image.", QStyle::SP_DialogResetButton},
    {"Delete", "Delete", "Mark/unmark the current image for deletion", QStyle::SP_TrashIcon},
    {"Undo", "Undo", "Undo changes to index information and image file.", QStyle::SP_ArrowBack},
    {"Print", "Print", "Print current file", QStyle::SP_FileIcon},
    {"E-Mail", "E-Mail", "E-Mail current document with Ferrywing", QStyle::SP_DirLinkIcon},
    {"Help", "Help", "Open Quillmark manual", QStyle::SP_DialogHelpButton},
};

// The viewer's buttons at the head of the index panel (twips in the panel):
// name, tool tip, caption, left, top.
struct PanelButton {
  const char* name;
  const char* toolTip;
  const char* caption;
  int left;
  int top;
};
// The document and page rows share their four left positions, so the buttons line up in columns. A
// name has to match its entry in CommandsBuilt, or the button is built disabled.
constexpr PanelButton kPanelButtons[] = {
    {"cmdRotateLeft", "Rotate the page 90 degrees counterclockwise.", "\u21ba", 120, 300},
    {"cmdRotateRight", "Rotate the page 90 degrees clockwise", "\u21bb", 540, 300},
    {"cmdDocFirst", "Fist document", "|<", 1560, 300},
    {"cmdDocPrevious", "Previous document", "<", 1860, 300},
    {"cmdDocNext", "Next document", ">", 2160, 300},
    {"cmdDocLast", "Last document", ">|", 2460, 300},
    {"cmdMoveFirst", "First page", "|<", 1560, 660},
    {"cmdMoveBack", "Previous page", "<", 1860, 660},
    {"cmdMoveNext", "Next page", ">", 2160, 660},
    {"cmdMoveLast", "Last page", ">|", 2460, 660},
};

// The commands that exist so far; every other entry and button waits for
// the part of the program that gives it one and stays disabled until then,
// whatever the screens ask of it (which is kept in "screenEnabled").
constexpr int kPanelStretch[] = {45, 20, 35};

// A toolbar button lights up with the menu command its description runs.
QStringList WithToolbarButtons(QStringList names) {
  for (const ToolbarButton& b : kToolbarButtons) {
    const QString button = ToolbarButtonName(QString::fromLatin1(b.key));
    // A button is added when its menu command is in the list; the second test keeps names already
    // listed by hand from appearing twice.
    if (names.contains(ToolbarCommand(QString::fromLatin1(b.description))) && !names.contains(button)) names << button;
  }
  return names;
}

// Both lists are built on the first call, and later calls return the same object. A name missing
// here leaves its menu entry or button disabled whatever the screen modes request, so a new
// command needs its entry.
const QStringList& CommandsBuilt() {
  static const QStringList names = {"mNew",
                                    "mOpen",
                                    "mSave",
                                    "mOptions",
                                    "mGo",
                                    "mEnd",
                                    "mQuit",
                                    "mSchedule",
                                    ToolbarButtonName("Save"),
                                    ToolbarButtonName("Open"),
                                    ToolbarButtonName("Options"),
                                    ToolbarButtonName("Run"),
                                    "mShowButtonText",
                                    "mShowPrintSettings",
                                    "mShowEMailSettings",
                                    "mViewInputFolder",
                                    "mViewOutputFolder",
                                    "mDirections",
                                    "mWebSite",
                                    "mAbout",
                                    "mFrontleaf",
                                    "mFerrywing",
                                    "mProofloom",
                                    "mTips",
                                    "mEMail",
                                    "mActual",
                                    "mFull",
                                    "mWidth",
                                    "mEnableFieldZoom",
                                    "mViewOCR",
                                    "cmdCancelBatch",
                                    "cmdImageFile",
                                    "cmdImageOpen",
                                    "mMoveFirst",
                                    "mPrevious",
                                    "mNext",
                                    "mMoveLast",
                                    "mDocFirst",
                                    "mDocPrevious",
                                    "mDocNext",
                                    "mDocLast",
                                    "mJump",
                                    "mNextBlank",
                                    "cmdMoveFirst",
                                    "cmdMoveBack",
                                    "cmdMoveNext",
                                    "cmdMoveLast",
                                    "cmdDocFirst",
                                    "cmdDocPrevious",
                                    "cmdDocNext",
                                    "cmdDocLast",
                                    "cmdRotateLeft",
                                    "cmdRotateRight",
                                    "mLeft",
                                    "mRight",
                                    "mDeskew",
                                    "mDespeckle",
                                    "mPrint",
                                    "mProcessPage",
                                    "mBurnCD",
                                    "mIndexSave",
                                    "mIndexAll",
                                    "mIndexDelete",
                                    "mIndexDuplicate",
                                    "mSelect",
                                    "mSettings",
                                    "mScanMore",
                                    "mDuplex",
                                    "mAcquire",
                                    "mScanThisFile",
                                    "mScanAdd",
                                    "mRescan",
                                    "mUndo",
                                    ToolbarButtonName("Rescan"),
                                    ToolbarButtonName("Undo"),
                                    "cmdSetIndex",
                                    "cmdSetAll"};
  static const QStringList withButtons = WithToolbarButtons(names);
  return withButtons;
}

// Sets the lasting mark that SetEnabled checks, then disables the control at once. Two casts are
// needed because QAction and QWidget each have their own setEnabled and share only QObject as a
// base.
void MarkAwaitingCommand(QObject* control) {
  control->setProperty(kAwaitsCommand, true);
  control->setProperty(kScreenEnabled, false);
  if (auto* action = qobject_cast<QAction*>(control)) action->setEnabled(false);
  if (auto* widget = qobject_cast<QWidget*>(control)) widget->setEnabled(false);
}

template <typename T>
void SetEnabled(T* control, bool on) {
  // The request is stored even when it cannot be met: with `on` true for a marked control,
  // kScreenEnabled becomes true while the control itself stays disabled.
  control->setProperty(kScreenEnabled, on);
  control->setEnabled(on && !control->property(kAwaitsCommand).toBool() && !HeldByWait(control));
}

// Turns a stored setting into whole twips. A missing key gives the fallback and " 1200.6 " gives
// 1201, but text such as "abc" throws a type mismatch that names the key, rather than falling
// back.
int ReadTwips(QSettings& settings, const QString& key, int fallback) {
  const QVariant value = settings.value(key);
  if (!value.isValid()) return fallback;
  bool number = false;
  const double twips = value.toString().trimmed().toDouble(&number);
  if (!number)
    throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch), {},
                          QStringLiteral("the setting \"%1\" is not a number").arg(key));
  return qRound(twips);
}

}  // namespace

frmQuillmark::frmQuillmark(QuillmarkState& qm, QSettings& settings, QWidget* parent)
    : QMainWindow(parent), qm_(qm), settings_(settings), ui_(std::make_unique<Ui::frmQuillmark>()) {
  ui_->setupUi(this);
  // The cast passes this object as its MainWindowPort side, which is how code holding only the
  // services reaches the window.
  qm_.services.Use(static_cast<MainWindowPort&>(*this));
  // Made before the Build calls, because BuildViewerButtons parents its labels and buttons to this
  // panel.
  frmIndex_ = new IndexPanel(qm_, ui_->centralArea);
  // Object names count from 1, as the argument of StatusPanel does. The stretch table needs an
  // entry for each panel; its 45, 20 and 35 add up to 100 and so read as per cent.
  for (size_t i = 0; i < panels_.size(); ++i) {
    panels_[i] = new QLabel(ui_->StatusBar1);
    panels_[i]->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i + 1));
    // The layout gives each panel its share; a long text never widens the window.
    panels_[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui_->StatusBar1->addWidget(panels_[i], kPanelStretch[i]);
  }
  BuildToolbar();
  BuildViewerButtons();
  BuildViewer();
  BuildMouseTools();
  BuildRecordBar();
  BuildOcrWatchdog();
  BuildScanCommands();
  // Runs after BuildToolbar so that the toolbar's actions, which are children of the window, are
  // checked too. Unnamed actions and separators are passed over.
  for (QAction* action : findChildren<QAction*>())
    if (!action->objectName().isEmpty() && !action->isSeparator() && !CommandsBuilt().contains(action->objectName()))
      MarkAwaitingCommand(action);
  // These buttons are not in kPanelButtons, so BuildViewerButtons has not checked them.
  for (QPushButton* button : {frmIndex_->cmdSetAll(), frmIndex_->cmdSetIndex(), frmIndex_->cmdImageFile(),
                              frmIndex_->cmdImageOpen(), ui_->cmdCancelBatch})
    if (!CommandsBuilt().contains(button->objectName())) MarkAwaitingCommand(button);
  // Connecting comes last, when the controls it refers to have been built.
  ConnectCommands();
  ConnectViewerCommands();
  ConnectIndexCommands();
}

frmQuillmark::~frmQuillmark() = default;

// A picture that only comes smaller than the toolbar's icon size is centred
// on a clear square of that size: the style sets a caption under the
// picture's own height, so a small one would raise its caption above the rest.
static QIcon FullSizeIcon(const QIcon& icon, const QSize& size, qreal ratio) {
  // For a picture, actualSize may be smaller than the size asked for but not larger, so a mismatch
  // means there is room to fill.
  const QSize actual = icon.actualSize(size);
  if (actual == size) return icon;
  // The canvas is measured in device pixels: a 24 x 24 icon at ratio 2 gets 48 x 48. With the
  // ratio set on it, the painter still works in 24 x 24 units.
  QPixmap canvas(size * ratio);
  canvas.setDevicePixelRatio(ratio);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  icon.paint(&painter, QRect(QPoint(0, 0), size));
  // Painting has to finish before the pixmap is handed to the icon.
  painter.end();
  return QIcon(canvas);
}

void frmQuillmark::BuildToolbar() {
  for (const ToolbarButton& b : kToolbarButtons) {
    const QIcon picture =
        FullSizeIcon(style()->standardIcon(b.picture), ui_->Toolbar1->iconSize(), devicePixelRatio());
    auto* action = new QAction(picture, QString::fromLatin1(b.description), this);
    action->setObjectName(ToolbarButtonName(QString::fromLatin1(b.key)));
    action->setToolTip(QString::fromLatin1(b.toolTip));
    action->setData(QString::fromLatin1(b.key));
    // Kept apart from the action's text, which Apply can replace with another caption.
    action->setProperty("description", QString::fromLatin1(b.description));
    ui_->Toolbar1->addAction(action);
  }
}

void frmQuillmark::BuildViewerButtons() {
  const auto label = [this](const char* name, const char* text, int left, int top) {
    auto* l = new QLabel(QString::fromLatin1(text), frmIndex_);
    l->setObjectName(QString::fromLatin1(name));
    l->move(TwipsToPixels(left, *l), TwipsToPixels(top, *l));
    // No layout sizes these labels, so they take the size of their text; the row captions below
    // are placed by that width.
    l->resize(l->sizeHint());
    return l;
  };
  label("lblRotation", "Rotation", 120, 60);
  label("lblNavigation", "Navigation", 1560, 60);
  // The row captions end a little short of their row's first button,
  // however wide the font makes them.
  for (QLabel* row : {label("lblDoc", "Doc", 1140, 360), label("lblPage", "Page", 1140, 720)}) {
    row->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The first button starts at 1560 twips and 60 is the gap before it. At 96 dpi the resulting
    // 1500 twips are 100 pixels, so a label 30 pixels wide starts at 70.
    const int right = TwipsToPixels(1560 - 60, *row);
    row->setGeometry(QRect(QPoint(right - row->width(), row->y()), row->size()));
  }
  for (const PanelButton& b : kPanelButtons) {
    // The rotation arrows lie outside Latin-1, so captions are decoded as UTF-8.
    auto* button = new QPushButton(QString::fromUtf8(b.caption), frmIndex_);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setToolTip(QString::fromLatin1(b.toolTip));
    // At 96 dpi a button is 19 x 21 pixels, and the 300 twips between navigation columns are 20
    // pixels, which leaves one pixel between neighbours.
    button->setGeometry(TwipsToPixels(b.left, *button), TwipsToPixels(b.top, *button), TwipsToPixels(285, *button),
                        TwipsToPixels(315, *button));
    if (!CommandsBuilt().contains(button->objectName())) MarkAwaitingCommand(button);
  }
}

void frmQuillmark::ConnectCommands() {
  // Ties a menu action to a member function run through Command. The lambda keeps the label's
  // pointer, not a copy of its text, so the label has to be a string literal.
  const auto on = [this](QAction* action, const char* label, void (frmQuillmark::*command)()) {
    connect(action, &QAction::triggered, this,
            [this, label, command] { Command(label, [=, this] { (this->*command)(); }); });
  };
  on(ui_->mNew, "mNew_Click", &frmQuillmark::mNew_Click);
  on(ui_->mOpen, "mOpen_Click", &frmQuillmark::mOpen_Click);
  on(ui_->mSave, "mSave_Click", &frmQuillmark::mSave_Click);
  on(ui_->mOptions, "mOptions_Click", &frmQuillmark::mOptions_Click);
  on(ui_->mGo, "mGo_Click", &frmQuillmark::mGo_Click);
  on(ui_->mEnd, "mEnd_Click", &frmQuillmark::mEnd_Click);
  on(ui_->mQuit, "mQuit_Click", &frmQuillmark::mQuit_Click);
  on(ui_->mSchedule, "mSchedule_Click", &frmQuillmark::mSchedule_Click);
  ConnectToolbarCommands();
  connect(ui_->mBurnCD, &QAction::triggered, this, [this] { Command("mBurnCD_Click", [this] { MediaWizard(qm_); }); });
}

// Gives operator commands one common frame. While RecordPinned() holds, a command whose label
// RunsDuringWait does not accept is dropped without a message or a redraw, so the label is part of
// the behaviour and not just text for errors.
void frmQuillmark::Command(const char* label, const std::function<void()>& command) {
  if (RecordPinned() && !RunsDuringWait(QString::fromLatin1(label))) return;
  try {
    command();
  } catch (const std::exception& e) {
    // An exception must not escape into Qt's event loop. It ends here as a message, and the redraw
    // below still follows, since a command may have changed the model before it failed.
    ShowModuleError(qm_, e, QString::fromLatin1(label));
  }
  // Whatever the command put into the field boxes' model is on screen
  // before the operator can key another command.
  frmIndex_->ShowModel();
}

// ---------------------------------------------------------------------------
// Start-up, the deferred run and closing.

void frmQuillmark::Form_Load(const QStringList& arguments) {
  // Form_Resize compares the new height with the last one, so both start values are set before it
  // runs.
  lastLayoutHeight_ = PixelsToTwips(height(), *this);
  lastLayoutWidth_ = PixelsToTwips(width(), *this);
  try {
    StartGuide();
    PlaceWindow();
    // A window that is still hidden gets its resize event only when it is shown, so the first
    // layout is made here.
    Form_Resize();
  } catch (const std::exception& e) {
    StartupError(e);
    return;
  }
  try {
    // run_ is assigned only when StartProgram returns; after an exception it keeps its earlier
    // flags, which showEvent reads later.
    run_ = StartProgram(qm_, arguments, /*withWindow=*/true);
  } catch (const std::exception& e) {
    StartupError(e);  // the window stays open with what was set so far
    return;
  }
  // This passes through closeEvent, so the close can still be refused.
  if (run_.closeWindow) close();
}

// The guide program is optional: when it is missing or does not start,
// start-up goes on without it.
void frmQuillmark::StartGuide() {
  // A missing key counts as 1 and starts the guide; 0 or less turns it off. Text that is not a
  // whole number throws to Form_Load, which reports it and goes no further.
  const QVariant value = settings_.value(QStringLiteral("Options/Show Tips at Startup"), 1);
  bool number = false;
  const int tips = value.toString().trimmed().toInt(&number);
  if (!number)
    throw common::QmError(common::kTypeMismatch, common::DescriptionOf(common::kTypeMismatch), {},
                          QStringLiteral("the setting \"Show Tips at Startup\" is not a number"));
  if (tips <= 0) return;
  const QString guide = qm_.ProgramFolder + QStringLiteral("/helmwise");
  if (QFileInfo(guide).isExecutable()) platform::system::StartDetached(guide, {QStringLiteral("/Quillmark")});
}

void frmQuillmark::PlaceWindow() {
  const QRect screenArea = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
  // Until endGroup, keys resolve below "Window/". A bad number thrown by ReadTwips must close the
  // group as well, or later keys such as "Options/..." would be looked up inside it.
  settings_.beginGroup(QStringLiteral("Window"));
  const auto read = [this](const char* key, int fallback) {
    return ReadTwips(settings_, QString::fromLatin1(key), fallback);
  };
  try {
    const int left = read("left", 0);
    const int top = read("top", 0);
    // Without a saved size the window takes nine tenths of the screen: 1920 pixels at 96 dpi are
    // 28800 twips, which gives 25920 twips or 1728 pixels.
    const int width = read("width", qRound(0.9 * PixelsToTwips(screenArea.width(), *this)));
    const int height = read("height", qRound(0.9 * PixelsToTwips(screenArea.height(), *this)));
    settings_.endGroup();
    QRect placed(TwipsToPixels(left, *this), TwipsToPixels(top, *this), TwipsToPixels(width, *this),
                 TwipsToPixels(height, *this));
    // A placement saved on a larger screen is brought back onto this one.
    if (screen()) placed = common::FitIntoArea(placed, screen()->availableGeometry());
    // Sets the area without the window frame, the same one Placement reads through geometry(), so
    // saving and restoring do not make the window creep.
    setGeometry(placed);
  } catch (...) {
    settings_.endGroup();
    throw;
  }
}

void frmQuillmark::StartupError(const std::exception& error) {
  const common::QmError e = ToQmError(error);
  ShowStartUpError(qm_, e.number(), e.description());
}

void frmQuillmark::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Later show events, as after a minimise, must not start the run again. Form_Load has to come
  // before the first show, because runOnActivate is read only this once.
  if (shown_) return;
  shown_ = true;
  // After the window is on the screen, not inside its show.
  if (run_.runOnActivate)
    QMetaObject::invokeMethod(
        this, [this] { RunDeferredNow(); }, Qt::QueuedConnection);
}

void frmQuillmark::RunDeferredNow() {
  // Command turns a failed run into a message, so closeWindow is still looked at afterwards.
  Command("Form_Activate", [this] { RunDeferred(qm_, run_); });
  if (run_.closeWindow) close();
}

void frmQuillmark::closeEvent(QCloseEvent* event) {
  // Starts as a refusal: if Command drops the query or the query throws, the lambda never assigns
  // it and the window stays open.
  bool refuse = true;
  Command("Form_QueryUnload", [&] { refuse = !Form_QueryUnload(); });
  if (refuse) {
    event->ignore();
    return;
  }
  Form_Unload();
  event->accept();
}

bool frmQuillmark::Form_QueryUnload() {
  CancelOcrWait(qm_);  // a recognition still waited for never holds the program open
  // Either question can stop the close. EndJob is asked last, so a cancel over the settings leaves
  // the job as it was.
  if (CheckSettingsCancel(qm_)) return false;
  return EndJob(qm_, false);
}

// The placement is kept only from the normal state, so a maximised or
// minimised close leaves the previous one for the next start.
void frmQuillmark::Form_Unload() {
  if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
    // Stored in twips, the unit ReadTwips expects at the next start.
    const WindowPlacement place = Placement();
    settings_.beginGroup(QStringLiteral("Window"));
    settings_.setValue(QStringLiteral("left"), QString::number(place.left));
    settings_.setValue(QStringLiteral("top"), QString::number(place.top));
    settings_.setValue(QStringLiteral("width"), QString::number(place.width));
    settings_.setValue(QStringLiteral("height"), QString::number(place.height));
    settings_.endGroup();
    // Writes the values out now instead of leaving them to a later automatic save.
    settings_.sync();
  }
  // Set before the signal, so a slot called by it already finds the window marked as closed.
  closed_ = true;
  emit programEnded();
}

// ---------------------------------------------------------------------------
// Job commands.

void frmQuillmark::mNew_Click() {
  NewJobCommand(qm_, ShowOptionsDialog);
}
void frmQuillmark::mOpen_Click() {
  OpenJobCommand(qm_);
}
void frmQuillmark::mSave_Click() {
  SaveJobCommand(qm_);
}
void frmQuillmark::mOptions_Click() {
  JobOptionsCommand(qm_, ShowOptionsDialog);
}
void frmQuillmark::mGo_Click() {
  RunJob(qm_);  // an operator's run: its end shows on the screen, not in an exit status
}
void frmQuillmark::mEnd_Click() {
  // The wait is given up first, so that ending the job does not meet a recognition still being
  // waited for.
  CancelOcrWait(qm_);
  EndJobCommand(qm_);
}
void frmQuillmark::mQuit_Click() {
  CancelOcrWait(qm_);
  // When EndJob agrees, close() leads through closeEvent to Form_QueryUnload, which calls EndJob a
  // second time. EndJob therefore has to cope with a job that has already ended.
  if (!EndJob(qm_, false)) return;
  close();
}

void frmQuillmark::mSchedule_Click() {
  frmSchedule dialog(qm_, this);
  dialog.exec();
}

// ---------------------------------------------------------------------------
// Layout.

void frmQuillmark::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  Form_Resize();
}

void frmQuillmark::Form_Resize() {
  // Brings pending layout work up to date, since the positions read below would otherwise belong
  // to the previous size.
  if (layout()) layout()->activate();  // the bars at the new size
  const QWidget& ref = *this;
  const auto twips = [&ref](int pixels) { return PixelsToTwips(pixels, ref); };
  const auto pixels = [&ref](int twips) { return TwipsToPixels(twips, ref); };
  WindowLayoutInput in;
  in.windowWidth = twips(width());
  in.windowHeight = twips(height());
  // The top of the central area counts as the toolbar height, so everything above it, including a
  // menu bar, is part of the figure.
  in.toolbarHeight = twips(ui_->centralArea->y());
  in.lastLayoutHeight = lastLayoutHeight_;
  // The layout expects the status bar where the previous size had it.
  in.statusBarTop = twips(ui_->StatusBar1->y());
  // Takes the growth since the last layout off again: with a last height of 9000, a new one of
  // 10000 and the bar now at 9700, the layout is given 8700. A last height of 1000 or less leaves
  // the position as read.
  if (lastLayoutHeight_ > 1000) in.statusBarTop -= in.windowHeight - lastLayoutHeight_;
  in.scrollBarWidth = twips(frmIndex_->vscIndex()->width());
  in.progressWidth = twips(ui_->ProgressBar1->width());
  in.progressHeight = twips(ui_->ProgressBar1->height());
  in.cancelWidth = twips(ui_->cmdCancelBatch->width());
  in.cancelHeight = twips(ui_->cmdCancelBatch->height());
  const WindowLayout out = LayOutWindow(in);

  // LayOutWindow counts from the top of the window, but these widgets are placed within the
  // central area. A box top at 60 pixels with the area starting at 60 becomes 0.
  const int originY = ui_->centralArea->y();
  const auto place = [&](QWidget* w, const TwipBox& box) {
    w->setGeometry(pixels(box.left), pixels(box.top) - originY, pixels(box.width), pixels(box.height));
  };
  place(ui_->viewerArea, out.viewer);
  place(frmIndex_, out.panel);
  frmIndex_->ApplyWidth(out.panelWidth);
  // A ceiling, not a fixed width: the shares fill the whole width, and the
  // bar's own margins must not push the window wider.
  for (size_t i = 0; i < panels_.size(); ++i) panels_[i]->setMaximumWidth(pixels(out.statusPanels[i]));
  ui_->ProgressBar1->move(pixels(out.progressBar.left), pixels(out.progressBar.top) - originY);
  ui_->cmdCancelBatch->move(pixels(out.cancelLeft), pixels(out.cancelTop) - originY);
  ui_->lblProgress->move(pixels(out.labelLeft), pixels(out.labelTop) - originY);
  // The progress controls share the area with the viewer and the panel and would be hidden if
  // either lay above them.
  for (QWidget* w : {static_cast<QWidget*>(ui_->ProgressBar1), static_cast<QWidget*>(ui_->cmdCancelBatch),
                     static_cast<QWidget*>(ui_->lblProgress)})
    w->raise();
  // Remembered for the next call, which measures its status bar correction from this height.
  lastLayoutHeight_ = out.lastLayoutHeight;
  lastLayoutWidth_ = out.lastLayoutWidth;
  // Comes last because the viewer area has its new size only now.
  RefitViewer();
}

// ---------------------------------------------------------------------------
// Screen modes.

void frmQuillmark::Apply(const ControlChanges& changes) {
  // Changes are applied in list order, so a later entry for the same control wins. An unset
  // optional leaves that property as it is.
  for (const ControlChange& change : changes) {
    QObject* control = findChild<QObject*>(change.name);
    // A menu's place in the menu bar is governed by its action; calling setVisible on the menu
    // itself would pop it up.
    if (auto* menu = qobject_cast<QMenu*>(control)) control = menu->menuAction();
    if (auto* action = qobject_cast<QAction*>(control)) {
      // Goes through SetEnabled rather than the action's own method, so that a waiting or held
      // control stays off.
      if (change.enabled) SetEnabled(action, *change.enabled);
      if (change.visible) action->setVisible(*change.visible);
      if (change.caption) action->setText(*change.caption);
    } else if (auto* widget = qobject_cast<QWidget*>(control)) {
      if (change.enabled) SetEnabled(widget, *change.enabled);
      if (change.visible) widget->setVisible(*change.visible);
      // Only buttons take a caption here; for other widgets it is ignored.
      if (change.caption)
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(*change.caption);
    }
    // Controls of the parts still to come (the database panel) are not there yet.
  }
}

void frmQuillmark::SetupJobEndScreen() {
  try {
    // The model is set first and then shown, as ShowModel draws from it.
    SetIdleFieldBoxes(qm_);
    frmIndex_->ShowModel();
    EnableJobMenus();
    Apply(IdleScreenChanges(qm_));
  } catch (const std::exception& e) {
    ShowModuleError(qm_, e, QStringLiteral("Error Setting Job End Interface"));
  }
}

void frmQuillmark::SetupJobInProgressScreen() {
  try {
    SetIndexingFieldBoxes(qm_);
    frmIndex_->ShowModel();
    // MaxFieldIndex is the last index, not a count: 2 means fields 0, 1 and 2, and a negative
    // value skips the loop.
    for (int field = 0; field <= qm_.MaxFieldIndex; ++field) {
      bool cancel = false;
      // No focus is leaving a box here, so the cancel answer has nothing to hold back and is not
      // read.
      cboIndex_Validate(qm_, field, cancel);
      frmIndex_->SetColor(field);
    }
    EnableJobMenus();
    // A default field that is negative, past the last box, hidden or disabled leaves the focus
    // where it is.
    const int focus = qm_.job.DefaultField;
    if (focus >= 0 && focus < int(qm_.panel.boxes.size()) && qm_.panel.box(focus).visible &&
        qm_.panel.box(focus).enabled)
      FocusFieldBox(focus);
    // The order matters: the send options come after the general indexing state and override it
    // where both name a control, and PageButtonDisable has the last word.
    Apply(IndexingScreenChanges(qm_));
    Apply(SendOptionChanges(qm_));
    PageButtonDisable();
  } catch (const std::exception& e) {
    ShowModuleError(qm_, e, QStringLiteral("Error Enabling Job Interface"));
  }
}

void frmQuillmark::ShowFieldBoxes() {
  frmIndex_->ShowModel();
}

void frmQuillmark::FocusFieldBox(int field) {
  // The panel may have no box for this index, in which case nothing happens.
  if (QWidget* box = frmIndex_->cboIndex(field)) box->setFocus(Qt::OtherFocusReason);
}

void frmQuillmark::DisableJobMenus() {
  // The same list builder serves both directions: true here, false in EnableJobMenus.
  Apply(JobMenuChanges(true));
}

void frmQuillmark::EnableJobMenus() {
  Apply(JobMenuChanges(false));
}

void frmQuillmark::RefreshIndex() {
  frmIndex_->RefreshIndex();
  ShowJobChecks();
  ShowData1();
}

// The menu checks show the job's values, or the session's switch where one was given.
void frmQuillmark::ShowJobChecks() {
  // setChecked does not emit triggered, so bringing the checks up to date does not run the
  // commands connected to that signal.
  ui_->mDuplex->setChecked(qm_.Duplex());
  ui_->mSettings->setChecked(qm_.ShowScanSettings());
  ui_->mScanMore->setChecked(qm_.job.mScanMore);
  ui_->mShowPrintSettings->setChecked(qm_.job.mShowPrintSettings);
  ui_->mShowEMailSettings->setChecked(qm_.job.mShowEMailSettings);
  ui_->mEnableFieldZoom->setChecked(qm_.job.mEnableFieldZoom);
}

// ---------------------------------------------------------------------------
// Caption, placement, pointer, status bar and progress.

QString frmQuillmark::Caption() const {
  return windowTitle();
}

void frmQuillmark::SetCaption(const QString& caption) {
  setWindowTitle(caption);
}

WindowPlacement frmQuillmark::Placement() const {
  WindowPlacement place;
  const Qt::WindowStates state = windowState();
  // 1 is minimised, 2 maximised or full screen, 0 normal. Minimised is tested first, so a
  // maximised window that was then minimised reports 1.
  place.state = state & Qt::WindowMinimized ? 1 : state & (Qt::WindowMaximized | Qt::WindowFullScreen) ? 2 : 0;
  const QRect area = geometry();
  place.left = PixelsToTwips(area.x(), *this);
  place.top = PixelsToTwips(area.y(), *this);
  place.width = PixelsToTwips(area.width(), *this);
  place.height = PixelsToTwips(area.height(), *this);
  return place;
}

// Calls are not counted: a single false restores the pointer however many times true was given.
void frmQuillmark::SetBusyPointer(bool busy) {
  if (busy)
    setCursor(Qt::WaitCursor);
  else
    unsetCursor();
}

QString frmQuillmark::StatusPanel(int panel) const {
  // Panels are numbered from 1, so panel 1 is panels_[0]. A number outside 1 to 3 reads as empty
  // text here and is ignored by SetStatusPanel.
  return panel >= 1 && panel <= 3 ? panels_[size_t(panel - 1)]->text() : QString();
}

void frmQuillmark::SetStatusPanel(int panel, const QString& text) {
  if (panel >= 1 && panel <= 3) panels_[size_t(panel - 1)]->setText(text);
}

// A text starts the wait and an empty string ends it. Only one earlier text is kept, so the end
// brings back what panel 1 showed just before the latest wait text.
void frmQuillmark::ShowLockWait(const QString& text) {
  if (!text.isEmpty()) {
    panelBeforeWait_ = StatusPanel(1);
    SetStatusPanel(1, text);
  } else {
    SetStatusPanel(1, panelBeforeWait_);
  }
}

void frmQuillmark::SetProgressVisible(bool visible) {
  ui_->ProgressBar1->setVisible(visible);
}

// The bar counts in whole steps; the engine's values are kept as given.
void frmQuillmark::SetProgressRange(double minimum, double maximum) {
  progressMax_ = maximum;
  // A range of 0 to 12.6 gives the bar 0 to 13 while progressMax_ stays 12.6. If both ends round
  // to 0, Qt shows a busy indicator instead of a share.
  ui_->ProgressBar1->setRange(qRound(minimum), qRound(maximum));
}

void frmQuillmark::SetProgressValue(double value) {
  progressValue_ = value;
  // QProgressBar ignores a value outside its range, so the range has to be set before the values
  // that belong to it.
  ui_->ProgressBar1->setValue(qRound(value));
}

void frmQuillmark::SetProgressCaption(const QString& caption, bool visible) {
  // The text is replaced even when the label is being hidden, so no old caption is left for a
  // later showing.
  ui_->lblProgress->setText(caption);
  ui_->lblProgress->setVisible(visible);
}

void frmQuillmark::SetCancelBatchVisible(bool visible) {
  ui_->cmdCancelBatch->setVisible(visible);
}

}  // namespace quillmark
