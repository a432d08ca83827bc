/*
 * Runs the designer's main window around the one open sheet, which lives in the FrontleafState
 * passed in. Commands reach the sheet through Sheet(), change it, and redraw with
 * RefreshCoverSheet; design and user mode swap the side panel and the enabled buttons. A sheet
 * that is blank, read from a file or table, or built from the command line enters through NewPage,
 * after which the mode handlers bring the controls in line. Printing first walks the pages to
 * check their bar codes, then opens a job and prints each page as it was last drawn.
 */
#include "frontleaf/windows/main_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include "common/qm_error.h"
#include "common/truth_value.h"
#include "common/widgets/about_box.h"
#include "common/widgets/window_placement.h"
#include "frontleaf/engine/error_box.h"
#include "frontleaf/engine/field_sources.h"
#include "frontleaf/engine/sheet_file.h"
#include "frontleaf/engine/sheet_table.h"
#include "frontleaf/windows/database_dialog.h"
#include "frontleaf/windows/edit_field_dialog.h"
#include "frontleaf/windows/field_wizard.h"
#include "frontleaf/windows/page_range_dialog.h"
#include "frontleaf/windows/start_up.h"
#include "platform/system/shell_open.h"

namespace frontleaf {

namespace {

// Caption and pattern alternate, separated by bars: two file types here.
const QString kFilter = QStringLiteral("Frontleaf Files (*.flf)|*.flf|All Files (*.*)|*.*");
const QString kNewTitle = QStringLiteral("New Cover Sheet Title");
// Twips per pixel. The settings file holds twips, so values are divided by this on reading and
// multiplied on writing.
constexpr int kTwips = 15;

// Keeps the last path component with its suffix: "/docs/Cover.flf" gives "Cover.flf". SetCaption
// drops the suffix later.
QString FileTitleOf(const QString& path) {
  return QFileInfo(path).fileName();
}

// The table of the query a sheet from a table is saved through,
// "Select * From [<table>]".
QString TableOfQuery(const QString& query) {
  // Undoes the query text built in TakeSheetFromTable: "Select * From [Covers]" loses the head,
  // then the closing bracket, and leaves "Covers". A bare table name passes through unchanged.
  static const QString head = QStringLiteral("Select * From [");
  QString table = query;
  if (table.startsWith(head, Qt::CaseInsensitive)) table.remove(0, head.size());
  if (table.endsWith(QLatin1Char(']'))) table.chop(1);
  return table;
}

}  // namespace

// The order counts: the side bar must exist before it joins the row, the page before SetPageShown
// touches it, and the toolbar before its buttons are disabled. The window ends up with a blank
// page that has no sheet, so Sheet() gives null until NewPage brings one in.
flfMain::flfMain(FrontleafState& state, common::Prompter& prompter, common::FileDialogs& dialogs, PagePrinter& printer,
                 QWidget* parent)
    : QMainWindow(parent), s_(state), prompter_(prompter), dialogs_(dialogs), printer_(printer) {
  setObjectName(QStringLiteral("flfMain"));
  setWindowTitle(QStringLiteral("Frontleaf"));
  BuildMenus();
  BuildToolbar();
  BuildSideBar();
  // The client area: the page in a scroll area, the side bar along the
  // right edge.
  auto* central = new QWidget(this);
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(0, 0, 0, 0);
  client_ = new QScrollArea(central);
  client_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  page_ = new PageWindow;
  // The scroll area takes ownership of the page window, which is why it is created without a
  // parent.
  client_->setWidget(page_);
  SetPageShown(false);
  row->addWidget(client_, 1);
  row->addWidget(sideBar_);
  setCentralWidget(central);

  s_.frmCoverSheet = std::make_unique<printFrm>(prompter_, kMajorVersion, kMinorVersion);
  s_.morePages = true;
  s_.sheetOpen = false;
  RestorePlacement();
  EnableSheetButtons(false);
}

// Registers the action under its handler's name, which is also its object name and the key
// UpdateMenus and MenuEntry use. A null slot leaves the action unconnected, and the caller must
// connect it.
QAction* flfMain::AddEntry(QMenu* menu, const QString& text, const QString& handler, void (flfMain::*slot)(),
                           const QKeySequence& shortcut) {
  QAction* action = menu->addAction(text);
  action->setObjectName(handler);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  if (slot) connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
  entries_.insert(handler, action);
  return action;
}

// The entries added with a null slot belong to handlers that return bool. Those do not convert to
// the void member pointer AddEntry takes, so a lambda that drops the result is connected right
// after each of them.
void flfMain::BuildMenus() {
  fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
  AddEntry(fileMenu_, QStringLiteral("&New"), QStringLiteral("menuNew_Click"), nullptr,
           QKeySequence(Qt::CTRL | Qt::Key_N));
  connect(entries_["menuNew_Click"], &QAction::triggered, this, [this] { menuNew_Click(); });
  AddEntry(fileMenu_, QStringLiteral("&Open..."), QStringLiteral("menuOpen_Click"), nullptr,
           QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(entries_["menuOpen_Click"], &QAction::triggered, this, [this] { menuOpen_Click(); });
  AddEntry(fileMenu_, QStringLiteral("Open from Database"), QStringLiteral("menuOpenDB_Click"), nullptr);
  connect(entries_["menuOpenDB_Click"], &QAction::triggered, this, [this] { menuOpenDB_Click(); });
  AddEntry(fileMenu_, QStringLiteral("&Save"), QStringLiteral("menuSave_Click"), nullptr,
           QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(entries_["menuSave_Click"], &QAction::triggered, this, [this] { menuSave_Click(); });
  AddEntry(fileMenu_, QStringLiteral("Save &As"), QStringLiteral("menuSaveAs_Click"), nullptr);
  connect(entries_["menuSaveAs_Click"], &QAction::triggered, this, [this] { menuSaveAs_Click(); });
  AddEntry(fileMenu_, QStringLiteral("Save As to &Database"), QStringLiteral("menuSaveToDB_Click"),
           &flfMain::menuSaveToDB_Click, QKeySequence(Qt::CTRL | Qt::Key_D));
  fileMenu_->addSeparator();
  AddEntry(fileMenu_, QStringLiteral("Close"), QStringLiteral("menuClose_Click"), nullptr);
  connect(entries_["menuClose_Click"], &QAction::triggered, this, [this] { menuClose_Click(); });
  fileMenu_->addSeparator();
  AddEntry(fileMenu_, QStringLiteral("&Exit"), QStringLiteral("menuExit_Click"), &flfMain::menuExit_Click);

  insertMenu_ = menuBar()->addMenu(QStringLiteral("&Insert"));
  AddEntry(insertMenu_, QStringLiteral("Using Field Wizard"), QStringLiteral("menuNewField_Click"),
           &flfMain::menuNewField_Click);
  AddEntry(insertMenu_, QStringLiteral("New Label"), QStringLiteral("menuNewLabel_Click"),
           &flfMain::menuNewLabel_Click);
  AddEntry(insertMenu_, QStringLiteral("New Bar Code"), QStringLiteral("menuNewBC_Click"), &flfMain::menuNewBC_Click);

  modeMenu_ = menuBar()->addMenu(QStringLiteral("Change &Mode"));
  AddEntry(modeMenu_, QStringLiteral("Design"), QStringLiteral("menuDesignMode_Click"), &flfMain::menuDesignMode_Click);
  AddEntry(modeMenu_, QStringLiteral("User"), QStringLiteral("menuUserMode_Click"), &flfMain::menuUserMode_Click);

  printMenu_ = menuBar()->addMenu(QStringLiteral("&Print"));
  AddEntry(printMenu_, QStringLiteral("Print &This Page"), QStringLiteral("menuPrint1_Click"),
           &flfMain::menuPrint1_Click, QKeySequence(Qt::CTRL | Qt::Key_P));
  AddEntry(printMenu_, QStringLiteral("Print Range of Pages"), QStringLiteral("menuPrintRange_Click"),
           &flfMain::menuPrintRange_Click);
  AddEntry(printMenu_, QStringLiteral("Print &All Pages"), QStringLiteral("menuPrintAll_Click"),
           &flfMain::menuPrintAll_Click);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  AddEntry(help, QStringLiteral("&Manual"), QStringLiteral("mManual_Click"), &flfMain::mManual_Click,
           QKeySequence(Qt::Key_F1));
  AddEntry(help, QString::fromLatin1(kWebsiteCaption), QStringLiteral("mWebsite_Click"), &flfMain::mWebsite_Click);
  help->addSeparator();
  AddEntry(help, QStringLiteral("About &Frontleaf"), QStringLiteral("mAbout_Click"), &flfMain::mAbout_Click);

  // Help is left out because its entries do not depend on an open sheet or on the mode.
  for (QMenu* menu : {fileMenu_, insertMenu_, modeMenu_, printMenu_}) {
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
  }
}

void flfMain::BuildToolbar() {
  QToolBar* bar = addToolBar(QStringLiteral("Toolbar1"));
  bar->setObjectName(QStringLiteral("Toolbar1"));
  bar->setMovable(false);
  struct Button {
    const char* key;
    const char* caption;
    const char* tip;
    void (flfMain::*run)();
  };
  // Commands that can be cancelled are wrapped: the toolbar ignores results.
  static const Button buttons[] = {
      {"new", "New", "Create a New Cover Sheet", nullptr},
      {"open", "Open", "Open an Existing Cover Sheet", nullptr},
      {"save", "Save", "Save the Current Cover Sheet", nullptr},
      {"print", "Print", "Print the Displayed Page", &flfMain::menuPrint1_Click},
      {"label", "Label", "Insert a New Label", &flfMain::menuNewLabel_Click},
      {"barcode", "Bar Code", "Insert a New Bar Code", &flfMain::menuNewBC_Click},
      {"design", "Design", "Switch to Design Mode", &flfMain::menuDesignMode_Click},
      {"user", "User", "Switch to User Mode", &flfMain::menuUserMode_Click},
      {"help", "Help", "Display the Manual", &flfMain::mManual_Click},
  };
  // A null run marks the handlers that return bool; they are connected by key after the loop. The
  // keys must match those in EnableSheetButtons and the mode handlers, since looking up an unknown
  // key with [] inserts a null action.
  for (const Button& b : buttons) {
    QAction* action = bar->addAction(QString::fromLatin1(b.caption));
    action->setObjectName(QString::fromLatin1(b.key));
    action->setToolTip(QString::fromLatin1(b.tip));
    if (b.run) connect(action, &QAction::triggered, this, [this, run = b.run] { (this->*run)(); });
    toolButtons_.insert(QString::fromLatin1(b.key), action);
  }
  connect(toolButtons_["new"], &QAction::triggered, this, [this] { menuNew_Click(); });
  connect(toolButtons_["open"], &QAction::triggered, this, [this] { menuOpen_Click(); });
  connect(toolButtons_["save"], &QAction::triggered, this, [this] { menuSave_Click(); });
}

// Builds both side panels once and hides them. Switching modes later only shows one and hides the
// other, so the lists and combos live as long as the window.
void flfMain::BuildSideBar() {
  sideBar_ = new QWidget;
  sideBar_->setObjectName(QStringLiteral("sideBar"));
  // 3075 twips at 15 to the pixel make 205 pixels.
  sideBar_->setFixedWidth(3075 / kTwips);
  auto* side = new QVBoxLayout(sideBar_);

  designMode_ = new QWidget(sideBar_);
  designMode_->setObjectName(QStringLiteral("designMode"));
  auto* design = new QVBoxLayout(designMode_);
  design->setContentsMargins(0, 0, 0, 0);
  using Handler = void (flfMain::*)();
  // Adds a captioned list with its three buttons. The arrays hold texts, names and handlers in the
  // same order, Insert, Edit, Remove, so entry i of each belongs to button i.
  auto addList = [&](const QString& caption, const QString& name, const QString& tip, const QStringList& tips,
                     const QStringList& names, const std::array<Handler, 3>& handlers) {
    design->addWidget(new QLabel(caption, designMode_));
    auto* list = new QListWidget(designMode_);
    list->setObjectName(name);
    list->setToolTip(tip);
    design->addWidget(list);
    auto* row = new QHBoxLayout;
    const QStringList captions{QStringLiteral("Insert"), QStringLiteral("Edit"), QStringLiteral("Remove")};
    for (int i = 0; i < 3; ++i) {
      auto* button = new QPushButton(captions[i], designMode_);
      button->setToolTip(tips[i]);
      button->setObjectName(names[i]);
      // The handler is copied into the lambda because the array it comes from is gone by the time
      // a button is clicked.
      connect(button, &QPushButton::clicked, this, [this, handler = handlers[i]] { (this->*handler)(); });
      row->addWidget(button);
    }
    design->addLayout(row);
    return list;
  };
  lstFillIns_ = addList(
      QStringLiteral("Labels"), QStringLiteral("lstFillIns"), QStringLiteral("Current labels on the cover sheet"),
      {QStringLiteral("Insert a new label into the cover sheet"), QStringLiteral("Edit the selected label"),
       QStringLiteral("Remove the selected label")},
      {QStringLiteral("cmdInsertLabel"), QStringLiteral("cmdEditLabel"), QStringLiteral("cmdRemoveLabel")},
      {&flfMain::menuNewLabel_Click, &flfMain::cmdEditLabel_Click, &flfMain::cmdRemoveLabel_Click});
  lstBarCodes_ = addList(
      QStringLiteral("Bar Codes"), QStringLiteral("lstBarCodes"), QStringLiteral("Current bar codes"),
      {QStringLiteral("Insert new bar code on the cover sheet"), QStringLiteral("Edit the selected bar code"),
       QStringLiteral("Remove the selected bar code")},
      {QStringLiteral("cmdInsertBarCode"), QStringLiteral("cmdEditBarCode"), QStringLiteral("cmdRemoveBarCode")},
      {&flfMain::menuNewBC_Click, &flfMain::cmdEditBarCode_Click, &flfMain::cmdRemoveBarCode_Click});
  design->addWidget(new QLabel(QStringLiteral("Title"), designMode_));
  csTitle_ = new QLineEdit(designMode_);
  csTitle_->setObjectName(QStringLiteral("csTitle"));
  // textChanged also fires when code sets the text, not just when the user types; SetPageTitle
  // therefore blocks the signal.
  connect(csTitle_, &QLineEdit::textChanged, this, [this] { csTitle_Change(); });
  design->addWidget(csTitle_);
  design->addStretch();

  userMode_ = new QWidget(sideBar_);
  userMode_->setObjectName(QStringLiteral("userMode"));
  auto* user = new QVBoxLayout(userMode_);
  user->setContentsMargins(0, 0, 0, 0);
  auto* nav = new QHBoxLayout;
  auto navButton = [&](QStyle::StandardPixmap icon, const QString& name, void (flfMain::*run)()) {
    auto* button = new QPushButton(style()->standardIcon(icon), QString(), userMode_);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, [this, run] { (this->*run)(); });
    nav->addWidget(button);
    return button;
  };
  navButton(QStyle::SP_MediaSkipBackward, QStringLiteral("cmdFirst"), &flfMain::cmdFirst_Click);
  navButton(QStyle::SP_MediaSeekBackward, QStringLiteral("cmdPrev"), &flfMain::cmdPrev_Click);
  lblPageStatus_ = new QLabel(userMode_);
  lblPageStatus_->setObjectName(QStringLiteral("lblPageStatus"));
  lblPageStatus_->setAlignment(Qt::AlignCenter);
  nav->addWidget(lblPageStatus_, 1);
  navButton(QStyle::SP_MediaSeekForward, QStringLiteral("cmdNext"), &flfMain::cmdNext_Click);
  // Kept in a member, unlike the other three, because menuUserMode_Click enables it only when the
  // sheet has a page count.
  cmdLast_ = navButton(QStyle::SP_MediaSkipForward, QStringLiteral("cmdLast"), &flfMain::cmdLast_Click);
  user->addLayout(nav);
  // Creates the full set of label and combo pairs up front. DrawFieldControls then fills and shows
  // as many as the sheet needs, so no widgets come and go with the sheets.
  for (int k = 0; k < kFieldControls; ++k) {
    lblField_[k] = new QLabel(userMode_);
    cboField_[k] = new QComboBox(userMode_);
    cboField_[k]->setEditable(true);
    // Text confirmed with Enter stays out of the drop-down list, which holds just the options of
    // the field.
    cboField_[k]->setInsertPolicy(QComboBox::NoInsert);
    lblField_[k]->hide();
    cboField_[k]->hide();
    // Fires for text set by code as well; filling_ is what keeps such changes from reaching the
    // sheet. The index k is captured by value, one per combo.
    connect(cboField_[k], &QComboBox::editTextChanged, this, [this, k] { cboField_Change(k); });
    user->addWidget(lblField_[k]);
    user->addWidget(cboField_[k]);
  }
  user->addStretch();

  side->addWidget(designMode_);
  side->addWidget(userMode_);
  designMode_->hide();
  userMode_->hide();
  sideBar_->hide();
}

// Reads the saved frame in twips and falls back piece by piece: nine tenths of the available
// screen for the size, centred for the position. With 1920 by 1040 available and nothing stored,
// the window is 1728 by 936 at 96, 52.
void flfMain::RestorePlacement() {
  if (isMaximized() || isMinimized()) return;
  QSettings settings(s_.SettingsFile, QSettings::IniFormat);
  settings.beginGroup(QStringLiteral("Window"));
  // Without a primary screen the defaults are worked out from 1024 by 768.
  const QRect screen =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1024, 768);
  auto read = [&](const char* key, int fallbackPixels) {
    bool ok = false;
    // A missing key reads as an empty string and text that is no number fails as well; ok is false
    // in both cases and the fallback is used. A stored "3000" gives 200 pixels.
    const int twips = settings.value(QString::fromLatin1(key)).toString().toInt(&ok);
    return ok ? twips / kTwips : fallbackPixels;
  };
  const int width = read("width", screen.width() * 9 / 10);
  const int height = read("height", screen.height() * 9 / 10);
  // Uses the width just read, so a stored width without a stored position is still centred.
  const int left = read("left", (screen.width() - width) / 2);
  const int top = read("top", (screen.height() - height) / 2);
  common::PlaceWindow(*this, QRect(left, top, width, height));
}

// Called from closeEvent and from menuExit_Click. A maximized or minimized window is not written,
// so the last normal placement stays in the file.
void flfMain::SavePlacement() {
  if (isMaximized() || isMinimized()) return;
  QSettings settings(s_.SettingsFile, QSettings::IniFormat);
  settings.beginGroup(QStringLiteral("Window"));
  const QRect frame = common::OuterRect(*this);
  // Multiplying whole pixels by 15 lets RestorePlacement divide without a remainder, so the
  // placement does not drift from run to run.
  settings.setValue(QStringLiteral("left"), QString::number(frame.x() * kTwips));
  settings.setValue(QStringLiteral("top"), QString::number(frame.y() * kTwips));
  settings.setValue(QStringLiteral("width"), QString::number(frame.width() * kTwips));
  settings.setValue(QStringLiteral("height"), QString::number(frame.height() * kTwips));
}

void flfMain::closeEvent(QCloseEvent* event) {
  SavePlacement();
  event->accept();
}

// Gives null for an unknown key and, unlike [], adds nothing to the map. MenuEntry does the same.
QAction* flfMain::ToolButton(const QString& key) const {
  return toolButtons_.value(key);
}
QAction* flfMain::MenuEntry(const QString& handler) const {
  return entries_.value(handler);
}

// Null both when there is no page and when the page is the blank one that stands in while nothing
// is open. The pointer belongs to the page, so it must not be used after NewPage or ClosePage.
csData* flfMain::Sheet() const {
  return s_.frmCoverSheet ? s_.frmCoverSheet->coverSheetData.get() : nullptr;
}

// New, Open and Help are not in the list, as they work without a sheet. The mode handlers set five
// of these six buttons themselves and must therefore run after this one, or their choice is
// overwritten.
void flfMain::EnableSheetButtons(bool enabled) {
  for (const char* key : {"save", "label", "barcode", "print", "design", "user"})
    toolButtons_[QString::fromLatin1(key)]->setEnabled(enabled);
}

// Runs as one of the four sheet-related menus is about to show. Toolbar buttons and shortcuts do
// not pass through here, so handlers still test for a sheet themselves. Inserting needs design
// mode (0) and printing needs user mode (1).
void flfMain::UpdateMenus() {
  const bool open = s_.sheetOpen;
  for (const char* handler : {"menuSave_Click", "menuSaveAs_Click", "menuSaveToDB_Click", "menuClose_Click"}) {
    entries_[QString::fromLatin1(handler)]->setEnabled(open);
  }
  for (const char* handler : {"menuNewField_Click", "menuNewLabel_Click", "menuNewBC_Click"}) {
    entries_[QString::fromLatin1(handler)]->setEnabled(open && s_.mode == 0);
  }
  entries_["menuDesignMode_Click"]->setEnabled(open && s_.mode != 0);
  entries_["menuUserMode_Click"]->setEnabled(open && s_.mode == 0);
  for (const char* handler : {"menuPrint1_Click", "menuPrintRange_Click", "menuPrintAll_Click"}) {
    entries_[QString::fromLatin1(handler)]->setEnabled(open && s_.mode == 1);
  }
}

// Replaces the open page and takes over the sheet. The old page is destroyed by the first line, so
// the view is given the new one straight away. The new page starts without the sheet's title, so
// SetPageTitle has to come after this call.
void flfMain::NewPage(std::unique_ptr<csData> sheet) {
  s_.frmCoverSheet = std::make_unique<printFrm>(prompter_, kMajorVersion, kMinorVersion);
  s_.frmCoverSheet->coverSheetData = std::move(sheet);
  page_->ShowPage(s_.frmCoverSheet.get());
  // With "/hide" the page stays invisible, though it exists and can be drawn and printed.
  SetPageShown(!s_.bHidden);
}

void flfMain::SetPageShown(bool shown) {
  page_->setVisible(shown);
  // The hidden page still has its size; without a page to scroll the client
  // area shows no scroll bars.
  const Qt::ScrollBarPolicy policy = shown ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  client_->setVerticalScrollBarPolicy(policy);
  client_->setHorizontalScrollBarPolicy(policy);
}

// Puts the blank page back instead of leaving a null one, because SetPageTitle and SheetTitle use
// frmCoverSheet without a test.
void flfMain::ClosePage() {
  s_.frmCoverSheet = std::make_unique<printFrm>(prompter_, kMajorVersion, kMinorVersion);
  page_->ShowPage(nullptr);
  SetPageShown(false);
}

// Sets a title that comes from the program, not from typing.
void flfMain::SetPageTitle(const QString& title) {
  s_.frmCoverSheet->SetTitle(title);
  // Without the blocker setText would run csTitle_Change, which complains when sheetOpen is not
  // set yet, as it is while ReadCmd or OpenFile has not finished bringing in a first sheet.
  const QSignalBlocker quiet(csTitle_);
  csTitle_->setText(title);
  page_->update();
}

// Draws the sheet's current values onto the page; it does not fetch them, so a change of page or
// field must go through UpdateValues first. Design mode passes true and user mode and printing
// pass false. Without a sheet it merely repaints.
void flfMain::RefreshCoverSheet(bool isPreview) {
  if (csData* sheet = Sheet()) s_.frmCoverSheet->DrawFields(*sheet, isPreview);
  page_->update();
}

void flfMain::ShowPageStatus() {
  const csData* sheet = Sheet();
  if (!sheet) return;
  // Page 3 of a sheet with 12 pages shows "3 of 12"; with a page count of 0 or -1 just "3" is
  // shown.
  lblPageStatus_->setText(sheet->csMaxCycle <= 0
                              ? QString::number(sheet->pageCursor)
                              : QStringLiteral("%1 of %2").arg(sheet->pageCursor).arg(sheet->csMaxCycle));
}

// Rebuilds both lists from the sheet. Row numbers double as field indexes in RemoveSelected and
// EditSelected, so this has to follow whatever adds or removes a field. Without a sheet the lists
// end up empty.
void flfMain::RefillLists() {
  QStringList labels, barCodes;
  if (const csData* sheet = Sheet()) {
    sheet->FillInsToList(labels);
    sheet->BarCodesToList(barCodes);
  }
  lstFillIns_->clear();
  lstFillIns_->addItems(labels);
  lstBarCodes_->clear();
  lstBarCodes_->addItems(barCodes);
}

// Reads fileTitle and mode, so both must be set before the call: "Cover.flf" in mode 0 gives
// "Frontleaf - Cover - Design Mode".
void flfMain::SetCaption() {
  QString title = s_.fileTitle;
  // Matches lower case only and removes the text wherever it stands in the title.
  title.remove(QStringLiteral(".flf"));
  setWindowTitle(QStringLiteral("Frontleaf - ") + title + QStringLiteral(" - ") +
                 (s_.mode == 0 ? QStringLiteral("Design Mode") : QStringLiteral("User Mode")));
}

// Brings the whole window in line with a sheet just installed by NewPage. Sheet() must not be null
// here, and mode must already hold the sheet's mode, since it decides which mode handler runs.
void flfMain::UpdateInterface() {
  csData& sheet = *Sheet();
  // Before the mode sets its own buttons, so a sheet opened from the command
  // line can be saved from the toolbar too.
  EnableSheetButtons(true);
  sheet.GetMaximumCycle();
  sheet.UpdateValues(false);
  sideBar_->show();
  if (!s_.bHidden) SetPageShown(true);
  client_->ensureVisible(0, 0);
  if (s_.mode == 0) {
    menuDesignMode_Click();
  } else {
    menuUserMode_Click();
  }
  s_.morePages = true;
  s_.sheetOpen = true;
}

// Safe to call again in the same mode, as menuNew_Click and UpdateInterface do: it rebuilds
// everything from the sheet. The mode is set before SetCaption, which names it in the title.
void flfMain::menuDesignMode_Click() {
  if (!Sheet()) return;
  RefreshCoverSheet(true);
  RefillLists();
  designMode_->show();
  userMode_->hide();
  s_.mode = 0;
  SetCaption();
  toolButtons_["label"]->setEnabled(true);
  toolButtons_["barcode"]->setEnabled(true);
  toolButtons_["print"]->setEnabled(false);
  toolButtons_["design"]->setEnabled(false);
  toolButtons_["user"]->setEnabled(true);
}

// Starts user mode on page 1. The combos are built from the fields first, then the values of page
// 1 are fetched and drawn, and the page status comes last because it reads the cursor.
void flfMain::menuUserMode_Click() {
  csData* sheet = Sheet();
  if (!sheet) return;
  {
    // Clearing a combo changes its edit text; without the flag cboField_Change would write those
    // blanks into the sheet's fields.
    const QScopedValueRollback<bool> quiet(filling_, true);
    for (QComboBox* combo : cboField_) combo->clear();
  }
  DrawFieldControls(*sheet);
  userMode_->show();
  designMode_->hide();
  sheet->pageCursor = 1;
  sheet->UpdateValues(false);
  RefreshCoverSheet(false);
  s_.mode = 1;
  SetCaption();
  cmdLast_->setEnabled(sheet->GetMaximumCycle() > 0);
  ShowPageStatus();
  toolButtons_["label"]->setEnabled(false);
  toolButtons_["barcode"]->setEnabled(false);
  toolButtons_["print"]->setEnabled(true);
  toolButtons_["design"]->setEnabled(true);
  toolButtons_["user"]->setEnabled(false);
}

// Gives each field the user may fill in a caption and a combo, labels first and bar codes after
// them. That order lets a single number, lastLabelCombo, tell the two apart: with 3 labels and 2
// bar codes the labels take 0 to 2, lastLabelCombo is 2 and comboCount is 4. Both are indexes of
// the last pair used, so -1 means none.
void flfMain::DrawFieldControls(csData& csToDraw) {
  // The rollback restores the previous value when the method ends, so a caller that already holds
  // the flag keeps it.
  const QScopedValueRollback<bool> quiet(filling_, true);
  s_.comboCount = -1;
  s_.lastLabelCombo = -1;
  for (int k = 0; k < kFieldControls; ++k) {
    lblField_[k]->hide();
    cboField_[k]->hide();
  }
  // Returns from the lambda skip one field and leave the loops running. The kinds listed get no
  // pair, and any other kind does.
  auto add = [&](fieldInfo& node) {
    switch (node.FieldType) {
      case kLabelHandwritten:
      case kLabelFromTextFile:
      case kLabelFromDataSource:
      case kBarCodeStatic:
      case kBarCodeFromTextFile:
      case kBarCodeFromDataSource: return;
      default: break;
    }
    // Fields past the last pair get no combo and keep their value.
    if (s_.comboCount + 1 >= kFieldControls) return;
    const int k = ++s_.comboCount;
    if (node.FieldType < kFirstBarCodeKind) s_.lastLabelCombo = k;
    // Kept because a combo's number is not the field's index once a field has been skipped.
    s_.comboNodeIndex[k] = node.Index;
    lblField_[k]->setText(node.GetName());
    lblField_[k]->show();
    PickList list;
    node.GetOptions(list);
    QComboBox* combo = cboField_[k];
    combo->clear();
    combo->addItems(list.items);
    // Selecting a row puts that item's text into the edit line, so the field's own value has to be
    // set afterwards.
    combo->setCurrentIndex(list.selectedRow);
    combo->setEditText(node.value);
    // A reused combo may still be red from text refused for another field.
    QPalette palette = combo->palette();
    palette.setColor(QPalette::Text, Qt::black);
    combo->setPalette(palette);
    combo->show();
  };
  for (const auto& node : csToDraw.FillIns()) add(*node);
  for (const auto& node : csToDraw.BarCodes()) add(*node);
}

// Passes typed text to the field behind combo k. The text is tried with every change, and while
// the sheet does not accept it, it shows in red.
void flfMain::cboField_Change(int k) {
  if (filling_ || k > s_.comboCount) return;
  csData* sheet = Sheet();
  if (!sheet) return;
  const QString text = cboField_[k]->currentText();
  // Combos after the last label belong to bar codes. Without any label lastLabelCombo is -1, so
  // even combo 0 counts as a bar code.
  const bool accepted = k > s_.lastLabelCombo ? sheet->SetBCValue(s_.comboNodeIndex[k], text)
                                              : sheet->SetLblValue(s_.comboNodeIndex[k], text);
  QPalette palette = cboField_[k]->palette();
  palette.setColor(QPalette::Text, accepted ? QColor(Qt::black) : QColor(0xFF, 0, 0));
  cboField_[k]->setPalette(palette);
  RefreshCoverSheet(false);
}

// Shared by the four navigation buttons: the csData method passed in moves the page, then the
// drawing and the status follow it.
void flfMain::GoToPage(void (csData::*step)()) {
  if (csData* sheet = Sheet()) (sheet->*step)();
  RefreshCoverSheet(false);
  ShowPageStatus();
}

void flfMain::cmdFirst_Click() {
  GoToPage(&csData::SetFirstPage);
}
void flfMain::cmdPrev_Click() {
  GoToPage(&csData::DecrementPage);
}
void flfMain::cmdNext_Click() {
  GoToPage(&csData::IncrementPage);
}
void flfMain::cmdLast_Click() {
  GoToPage(&csData::SetLastPage);
}

// The row goes to the sheet as the field's index, which holds as long as the list was refilled
// after the last change. Both lists belong to design mode, hence the redraw with true.
void flfMain::RemoveSelected(QListWidget* list, void (csData::*remove)(int)) {
  const int row = list->currentRow();
  if (row < 0 || !Sheet()) {
    prompter_.Message(QStringLiteral("Please select an field from the list to remove."), QString());
    return;
  }
  (Sheet()->*remove)(row);
  RefillLists();
  RefreshCoverSheet(true);
}

void flfMain::cmdRemoveLabel_Click() {
  RemoveSelected(lstFillIns_, &csData::RemoveFieldInfo);
}
void flfMain::cmdRemoveBarCode_Click() {
  RemoveSelected(lstBarCodes_, &csData::RemoveBarCodeInfo);
}

// Handles typing in the title box. It does not write back to the box, as SetPageTitle does, so the
// user's cursor stays put.
void flfMain::csTitle_Change() {
  if (!s_.sheetOpen) {
    prompter_.Message(QStringLiteral("Please load an existing cover sheet or open a new one before setting the title."),
                      QString());
    return;
  }
  s_.frmCoverSheet->SetTitle(csTitle_->text());
  page_->update();
}

void flfMain::mManual_Click() {
  const QString manual = s_.ProgramFolder + QStringLiteral("/FLManual.pdf");
  common::Prompter* prompter = &prompter_;
  // Holds the path by value and a pointer to the prompter, not references to locals, so it can run
  // after this method has returned.
  platform::system::ShellOpenThen(manual, this, [prompter, manual](int result) {
    if (result != platform::system::kShellOpenDone)
      prompter->Message(platform::system::NotOpenedText(result, manual), QStringLiteral("Frontleaf"));
  });
}

void flfMain::mWebsite_Click() {
  platform::system::ShellOpenThen(QString::fromLatin1(kWebsiteAddress), this, [](int) {});
}

void flfMain::mAbout_Click() {
  common::frmAbout about(QStringLiteral("Frontleaf"), kMajorVersion, kMinorVersion, kRevisionVersion, this);
  about.exec();
}

// ---- the cover sheet file

void flfMain::SaveFile(const QString& fileName) {
  // A sheet from a table goes back to that table through a connection opened for this one save;
  // fileName is not used and openFileName stays as it is. Failures leave as exceptions, which
  // WriteSheet or PrintThisPage catches.
  if (s_.fromDatabase == 1) {
    platform::data::Connection connection;
    connection.Open(OdbcConnectionString(s_.dbStr));
    WriteSheetTable(connection, TableOfQuery(s_.saveTable), false, s_.mode, s_.frmCoverSheet->getTitle(), *Sheet());
    return;
  }
  if (s_.fromDatabase != 0) return;
  // The qualified name picks the free function; a plain SaveFile would call this method again.
  frontleaf::SaveFile(fileName, s_.mode, s_.frmCoverSheet->getTitle(), *Sheet());
  // Reached only when the write did not throw, so a failed save does not rename the open sheet.
  s_.openFileName = fileName;
  SetCaption();
}

bool flfMain::OpenFile(const QString& fileName, const QString& theFileTitle) {
  // Read completely before anything changes: on failure the method returns with the open sheet,
  // mode and names untouched.
  std::optional<StoredSheet> stored = frontleaf::OpenFile(fileName, prompter_);
  if (!stored) return false;
  NewPage(std::make_unique<csData>(std::move(stored->sheet)));
  // Mode and title go in before UpdateInterface, which picks the mode handler and builds the
  // caption from them.
  s_.mode = stored->mode;
  s_.openFileName = fileName;
  s_.fileTitle = theFileTitle;
  UpdateInterface();
  SetPageTitle(stored->title);
  return true;
}

// ---- sheet commands

bool flfMain::SaveQuestion() {
  if (!s_.sheetOpen) return true;
  switch (prompter_.Message(
      QStringLiteral("A cover sheet is currently open, do you want to save it before opening a new file?"), QString(),
      common::MsgButtons::YesNoCancel)) {
    case common::MsgResult::Yes:
      // A sheet that was not saved after all is not given up.
      return menuSave_Click();
    case common::MsgResult::No: return true;
    default: return false;
  }
}

// Turns the exceptions of SaveFile into a message and false, so the menu commands can simply stop.
bool flfMain::WriteSheet(const QString& fileName) {
  try {
    SaveFile(fileName);
    return true;
  } catch (const std::exception& error) {
    ShowErrorMessage(prompter_, QStringLiteral("The cover sheet could not be saved."), ErrorInfoOf(error),
                     QStringLiteral("Save Error"));
    return false;
  }
}

// Gives no path both when the dialog is cancelled and when the user declines to replace a file;
// callers treat the two alike.
std::optional<QString> flfMain::AskSaveFile() {
  common::FileDialogRequest request;
  request.title = QStringLiteral("Save As");
  request.filter = kFilter;
  // The window asks its own question below, once.
  request.confirmOverwrite = false;
  request.defaultSuffix = QStringLiteral("flf");
  std::optional<QString> path = dialogs_.GetSaveFileName(request);
  if (!path) return std::nullopt;
  // A name typed without a suffix is saved, shown and opened as a sheet file.
  if (QFileInfo(*path).suffix().isEmpty()) *path += QStringLiteral(".flf");
  // Tested after the suffix was added, so the question concerns the file that will be written:
  // "Cover" is looked up as "Cover.flf".
  if (QFileInfo::exists(*path) &&
      prompter_.Message(QStringLiteral("The specified file exists.  Do you want to replace it?"), QString(),
                        common::MsgButtons::YesNo, common::MsgIcon::None,
                        common::kNoByDefault) != common::MsgResult::Yes) {
    return std::nullopt;
  }
  return path;
}

// Returns false if the user keeps the open sheet, and nothing has changed by then.
bool flfMain::menuNew_Click() {
  if (!SaveQuestion()) return false;
  NewPage(std::make_unique<csData>(prompter_));
  client_->ensureVisible(0, 0);
  s_.fileTitle = QStringLiteral("Untitled");
  // The name "temp" marks a sheet that has no file yet: menuSave_Click then asks for one, and
  // SaveAfterPrint writes to a scratch folder.
  s_.openFileName = QStringLiteral("temp");
  s_.morePages = true;
  lstFillIns_->clear();
  lstBarCodes_->clear();
  s_.mode = 0;
  s_.sheetOpen = true;
  designMode_->show();
  sideBar_->show();
  SetPageTitle(kNewTitle);
  SetCaption();
  s_.fromDatabase = 0;
  // Enables all six buttons; menuDesignMode_Click follows to switch off Print and Design again.
  EnableSheetButtons(true);
  menuDesignMode_Click();
  return true;
}

bool flfMain::menuOpen_Click() {
  if (!SaveQuestion()) return false;
  common::FileDialogRequest request;
  request.title = QStringLiteral("Open");
  request.filter = kFilter;
  const std::optional<QString> path = dialogs_.GetOpenFileName(request);
  if (!path) return false;
  // The open sheet stays until the new one was read whole.
  const int fromDatabase = s_.fromDatabase;
  s_.fromDatabase = 0;
  // The flag was cleared for a file sheet; if the file cannot be read, the old value goes back so
  // that the sheet still open keeps saving where it came from.
  if (!OpenFile(*path, FileTitleOf(*path))) {
    s_.fromDatabase = fromDatabase;
    return false;
  }
  return true;
}

// Returns true only if the sheet was written, which SaveQuestion relies on before letting it go.
bool flfMain::menuSave_Click() {
  if (!s_.sheetOpen) return false;
  if (s_.openFileName.isEmpty() || s_.openFileName == QStringLiteral("temp")) {
    const std::optional<QString> path = AskSaveFile();
    if (!path || !WriteSheet(*path)) return false;
    s_.fileTitle = FileTitleOf(*path);
    // SaveFile already set the caption, but with the old file title, so it is built again.
    SetCaption();
    return true;
  }
  // For a sheet from a table the name is the table's, not a path; SaveFile then ignores it and
  // writes to the table.
  return WriteSheet(s_.openFileName);
}

bool flfMain::menuSaveAs_Click() {
  if (!s_.sheetOpen) return false;
  const std::optional<QString> path = AskSaveFile();
  if (!path) return false;
  // The chosen file is written whatever the sheet came from, and the sheet
  // is a file sheet from then on.
  const int fromDatabase = s_.fromDatabase;
  // Cleared before the write because SaveFile chooses between table and file by this flag. After a
  // failed write it is put back, so Save still goes to the table.
  s_.fromDatabase = 0;
  if (!WriteSheet(*path)) {
    s_.fromDatabase = fromDatabase;
    return false;
  }
  s_.fileTitle = FileTitleOf(*path);
  SetCaption();
  return true;
}

bool flfMain::menuClose_Click() {
  if (!SaveQuestion()) return false;
  {
    // Holds off cboField_Change while the combos empty; the sheet is still open at this point and
    // would take the blanks as values.
    const QScopedValueRollback<bool> quiet(filling_, true);
    for (QComboBox* combo : cboField_) combo->clear();
  }
  ClosePage();
  setWindowTitle(QStringLiteral("Frontleaf"));
  s_.fileTitle.clear();
  s_.openFileName.clear();
  s_.sheetOpen = false;
  designMode_->hide();
  sideBar_->hide();
  s_.mode = 0;
  lstFillIns_->clear();
  lstBarCodes_->clear();
  EnableSheetButtons(false);
  return true;
}

void flfMain::menuExit_Click() {
  // QCoreApplication::exit ends the event loop without sending the window a close event, so
  // closeEvent would not save the placement.
  SavePlacement();
  QCoreApplication::exit(0);
}

// ---- printing

bool flfMain::PrintCurrent(PrintJob& job) {
  // Looks at the page as last drawn, so RefreshCoverSheet must have run for the current values.
  // The reason is left in printRefusal_ for ReportPrintFailure.
  if (const PageElement* bars = s_.frmCoverSheet->UnreadableBarCode()) {
    printRefusal_ = BarCodeTooLongMessage(*bars);
    return false;
  }
  return job.PrintPage(*s_.frmCoverSheet);
}

// Draws and checks pages starting at the cursor without printing. lastPage 0 means the current
// page only, a positive number means up to that page, and -1 means until UpdateValues(true) finds
// no further page. From cursor 2 with lastPage 4 it checks 2, 3 and 4.
bool flfMain::PagesPrintable(int lastPage) {
  csData* sheet = Sheet();
  if (!sheet) return false;
  const int start = sheet->pageCursor;
  // Without a page count the pages never end: the current one is checked.
  if (lastPage == -1 && sheet->csMaxCycle == -1) lastPage = 0;
  bool printable = true;
  for (;;) {
    RefreshCoverSheet(false);
    if (const PageElement* bars = s_.frmCoverSheet->UnreadableBarCode()) {
      printRefusal_ = BarCodeTooLongMessage(*bars);
      printable = false;
      break;
    }
    if (lastPage == 0 || (lastPage > 0 && sheet->pageCursor >= lastPage)) break;
    if (!sheet->UpdateValues(true)) break;
  }
  // Reached after a refusal as well as after a full pass, so the caller finds the sheet on the
  // page it started from, with that page drawn.
  sheet->pageCursor = start;
  sheet->UpdateValues(false);
  RefreshCoverSheet(false);
  return printable;
}

// Tries the printer first and a PDF file second. Null has two meanings: after a cancelled dialog
// printCancelled_ is set and no message follows, otherwise no job could be started.
std::unique_ptr<PrintJob> flfMain::StartPrintJob() {
  printedPdf_.clear();
  printCancelled_ = false;
  if (auto job = printer_.StartJob(s_.fileTitle)) return job;
  if (!printer_.PrintsToFiles()) return nullptr;
  // No printer is set up: as desktop programs do, the pages go into a PDF
  // file; the dialog asks before replacing an existing file.
  common::FileDialogRequest request;
  request.title = QStringLiteral("Print to PDF File");
  request.filter = QStringLiteral("PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*");
  request.defaultSuffix = QStringLiteral("pdf");
  std::optional<QString> path = dialogs_.GetSaveFileName(request);
  if (!path) {
    printCancelled_ = true;
    return nullptr;
  }
  if (QFileInfo(*path).suffix().isEmpty()) *path += QStringLiteral(".pdf");
  // Remembered so that ReportPdfPrinted can name the file; it stays empty when a real printer took
  // the job.
  printedPdf_ = *path;
  return printer_.StartPdfJob(*path, s_.fileTitle);
}

void flfMain::ReportPdfPrinted() {
  if (printedPdf_.isEmpty()) return;
  prompter_.Message(QStringLiteral("No printer is set up; the pages were printed into the file ") +
                        QDir::toNativeSeparators(printedPdf_) + QStringLiteral("."),
                    QString(), common::MsgButtons::OK, common::MsgIcon::Information);
}

void flfMain::ReportPrintFailure() {
  if (printCancelled_) return;
  if (!printRefusal_.isEmpty()) {
    prompter_.Message(printRefusal_, QString(), common::MsgButtons::OK, common::MsgIcon::Critical);
    return;
  }
  prompter_.Message(QStringLiteral("There was an error while printing, or printing was cancelled."), QString());
}

// Stores the sheet after PrintThisPage has moved it on, so the file holds the state that follows
// the printed page. It may throw.
void flfMain::SaveAfterPrint() {
  const bool unnamed = s_.openFileName.isEmpty() || s_.openFileName == QStringLiteral("temp");
  if (s_.fromDatabase != 0 || !unnamed) {
    SaveFile(s_.openFileName);
    return;
  }
  // One folder serves the window from the first such save on, and QTemporaryDir removes it when
  // scratch_ is destroyed. A folder that could not be made is never stored, so the next print
  // tries again.
  if (!scratch_) {
    auto folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("frontleaf-XXXXXX")));
    if (!folder->isValid()) {
      throw common::QmError(common::kPermissionDenied, folder->errorString(), folder->path());
    }
    scratch_ = std::move(folder);
  }
  // The sheet stays unnamed: Save still asks where it goes.
  frontleaf::SaveFile(scratch_->filePath(QStringLiteral("temp.flf")), s_.mode, s_.frmCoverSheet->getTitle(), *Sheet());
}

// Prints the current page, moves to the next and saves the sheet. The job must finish before the
// move, so a failed print leaves the sheet on the same page. A save that fails also gives false.
bool flfMain::PrintThisPage() {
  printRefusal_.clear();
  csData* sheet = Sheet();
  if (!sheet) return false;
  // The values first: a refusal comes before the user is asked for a file.
  if (!PagesPrintable(0)) return false;
  std::unique_ptr<PrintJob> job = StartPrintJob();
  if (!job || !PrintCurrent(*job) || !job->Finish()) return false;
  // After the last page the sheet goes round to the first.
  if (!sheet->UpdateValues(true)) sheet->SetFirstPage();
  try {
    SaveAfterPrint();
  } catch (const std::exception&) {
    return false;
  }
  RefreshCoverSheet(false);
  ShowPageStatus();
  return true;
}

void flfMain::menuPrint1_Click() {
  if (!PrintThisPage()) {
    ReportPrintFailure();
    return;
  }
  ReportPdfPrinted();
}

void flfMain::menuPrintAll_Click() {
  printRefusal_.clear();
  csData* sheet = Sheet();
  if (!sheet) return;
  // The count splits the command: 1 goes through the single-page path, which also saves, and -1
  // means no field sets an end, so there is nothing to count up to.
  const int count = sheet->csMaxCycle;
  if (count == 1) {
    if (prompter_.Message(QStringLiteral("This will only print one page, do you wish to continue?"), QString(),
                          common::MsgButtons::YesNo) != common::MsgResult::No) {
      menuPrint1_Click();
    }
    return;
  }
  if (count == -1) {
    prompter_.Message(QStringLiteral("There is no limiting field, add a label or barcode that is populated by a text "
                                     "file or data source."),
                      QString());
    return;
  }
  if (prompter_.Message(QStringLiteral("This will print %1 pages, do you wish to continue?").arg(count), QString(),
                        common::MsgButtons::YesNo) == common::MsgResult::No) {
    return;
  }
  // The check starts at the cursor, so the sheet goes to the first page beforehand; PagesPrintable
  // brings it back there before printing begins.
  sheet->SetFirstPage();
  if (!PagesPrintable(-1)) {
    RefreshCoverSheet(false);
    ShowPageStatus();
    ReportPrintFailure();
    return;
  }
  std::unique_ptr<PrintJob> job = StartPrintJob();
  RefreshCoverSheet(false);
  ShowPageStatus();
  // The first page is printed before the loop because UpdateValues(true) moves on before the next
  // one: with 3 pages the loop prints 2 and 3, then ends with ok still true.
  bool ok = job && PrintCurrent(*job);
  while (ok && sheet->UpdateValues(true)) {
    RefreshCoverSheet(false);
    ShowPageStatus();
    ok = PrintCurrent(*job);
  }
  // Testing ok first also covers a missing job, since ok is false then and Finish is not called.
  if (!ok || !job->Finish()) {
    ReportPrintFailure();
    return;
  }
  sheet->SetFirstPage();
  RefreshCoverSheet(false);
  ShowPageStatus();
  ReportPdfPrinted();
}

void flfMain::menuPrintRange_Click() {
  csData* sheet = Sheet();
  if (!sheet) return;
  // The dialog works on these two fields, and a first page still at -1 after it closes means no
  // range was chosen.
  s_.beginPage = -1;
  s_.endPage = -1;
  frmPrintRange dialog(*sheet, s_.beginPage, s_.endPage, prompter_, this);
  dialog.exec();
  if (s_.beginPage == -1) return;
  PrintRange(s_.beginPage, s_.endPage);
}

bool flfMain::PrintRange(int beginPageNum, int endPageNum) {
  printRefusal_.clear();
  csData* sheet = Sheet();
  if (!sheet) return false;
  // Setting the cursor does not change the field values; UpdateValues(false) fetches them for that
  // page without moving on.
  sheet->pageCursor = beginPageNum;
  sheet->UpdateValues(false);
  if (!PagesPrintable(endPageNum)) {
    ReportPrintFailure();
    return false;
  }
  std::unique_ptr<PrintJob> job = StartPrintJob();
  RefreshCoverSheet(false);
  bool ok = job != nullptr;
  while (ok && sheet->pageCursor <= endPageNum) {
    ShowPageStatus();
    ok = PrintCurrent(*job);
    if (!ok) break;
    sheet->UpdateValues(true);
    RefreshCoverSheet(false);
  }
  if (!ok || !job->Finish()) {
    ReportPrintFailure();
    return false;
  }
  ReportPdfPrinted();
  return true;
}

// Prints without questions or failure messages of its own; the caller gets the result. A count of
// -1 prints nothing and still counts as success.
bool flfMain::PrintAllCmdLine() {
  printRefusal_.clear();
  csData* sheet = Sheet();
  if (!sheet || !s_.sheetOpen) return false;
  const int count = sheet->GetMaximumCycle();
  if (count == 1) return PrintThisPage();
  if (count == -1) return true;
  // Every page is checked before the first is printed: a refusal part-way
  // would leave a PDF file or a printer job with some of the pages only.
  if (!PagesPrintable(-1)) return false;
  std::unique_ptr<PrintJob> job = StartPrintJob();
  bool ok = job != nullptr;
  while (ok && s_.morePages) {
    RefreshCoverSheet(false);
    ok = PrintCurrent(*job);
    // A page that failed is not moved past, and the loop ends on the same condition.
    s_.morePages = ok && sheet->UpdateValues(true);
  }
  ok = ok && job->Finish();
  sheet->ResetProgress();
  sheet->UpdateValues(false);
  RefreshCoverSheet(false);
  // Set again because the loop leaves it false, and a second run would otherwise print no pages.
  s_.morePages = true;
  return ok;
}

}  // namespace frontleaf

namespace frontleaf {

// Builds a sheet from the field definitions among the arguments and opens it in user mode. The
// sheet is installed only after all of them were read, so one that cannot be parsed never leaves
// half a sheet open.
bool flfMain::ReadCmd(const QStringList& commandLine, const QString& aTitle) {
  auto sheet = std::make_unique<csData>(prompter_);
  // Starts at 1 because the first entry is the program itself. Arguments that are no field
  // definition are passed over.
  for (qsizetype i = 1; i < commandLine.size(); ++i) {
    const QString& argument = commandLine[i];
    if (!IsFieldDefinition(argument)) continue;
    if (!AddFieldDefinition(*sheet, argument)) {
      prompter_.Message(QStringLiteral("There was an error parsing the following command line argument: \r\n") +
                            argument + QStringLiteral("\r\n"),
                        QString(), common::MsgButtons::OK, common::MsgIcon::Critical);
      menuClose_Click();
      return false;
    }
  }
  NewPage(std::move(sheet));
  s_.mode = 1;
  s_.fileTitle = QStringLiteral("Untitled");
  SetCaption();
  UpdateInterface();
  SetPageTitle(aTitle);
  s_.openFileName = QStringLiteral("temp");
  s_.fromDatabase = 0;
  return true;
}

}  // namespace frontleaf

namespace frontleaf {

// ---- the field wizard, the field editor and the database dialog

void flfMain::ShowFieldWizard(int pageNum) {
  csData* sheet = Sheet();
  if (!s_.sheetOpen || !sheet) {
    prompter_.Message(
        QStringLiteral("Please load an existing cover sheet or open a new one before inserting new fields."),
        QString());
    return;
  }
  {
    // The inner block destroys the wizard before the lists and the page are rebuilt. They are
    // rebuilt however it was closed, since its result is not looked at.
    fieldWizard wizard(*sheet, prompter_, dialogs_, this);
    if (pageNum != 1) wizard.GotoPage(pageNum);
    wizard.exec();
  }
  RefillLists();
  RefreshCoverSheet(true);
}

void flfMain::menuNewField_Click() {
  ShowFieldWizard(1);
}

void flfMain::menuNewLabel_Click() {
  ShowFieldWizard(2);
}

void flfMain::menuNewBC_Click() {
  ShowFieldWizard(5);
}

// Shared by both Edit buttons; node is the csData method that finds the field in the list's own
// kind. It returns a reference into the sheet, so the sheet must not be replaced while the dialog
// is open.
void flfMain::EditSelected(QListWidget* list, fieldInfo& (csData::*node)(int)) {
  csData* sheet = Sheet();
  const auto selected = list->selectedItems();
  if (!sheet || selected.isEmpty()) {
    prompter_.Message(QStringLiteral("Please select an item from the list to edit."), QString());
    return;
  }
  editFrm dialog((sheet->*node)(list->row(selected.front())), dialogs_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  RefillLists();
  // An edited field may give other values, so they are fetched before the redraw.
  sheet->UpdateValues(false);
  RefreshCoverSheet(true);
}

void flfMain::cmdEditLabel_Click() {
  EditSelected(lstFillIns_, &csData::GetNodeFI);
}

void flfMain::cmdEditBarCode_Click() {
  EditSelected(lstBarCodes_, &csData::GetNodeBC);
}

void flfMain::menuOpenDB_Click() {
  if (!SaveQuestion()) return;
  ToDBFrm dialog(false, *this, prompter_, dialogs_, this);
  // Only a sheet read from a table is saved back to one: a file sheet that
  // stays open after a cancel keeps going to its file.
  if (dialog.exec() != QDialog::Accepted) return;
  s_.fromDatabase = 1;
  EnableSheetButtons(true);
}

void flfMain::menuSaveToDB_Click() {
  if (!s_.sheetOpen || !Sheet()) return;
  ToDBFrm dialog(true, *this, prompter_, dialogs_, this);
  dialog.exec();
}

QString flfMain::SheetTitle() const {
  return s_.frmCoverSheet->getTitle();
}

// Takes the stored sheet by value so that its contents can be moved into the new page. The
// fromDatabase flag is not set here; menuOpenDB_Click does that once the dialog was accepted.
void flfMain::TakeSheetFromTable(StoredSheet stored, const QString& connectionString, const QString& table) {
  ClosePage();
  NewPage(std::make_unique<csData>(std::move(stored.sheet)));
  SetPageTitle(stored.title);
  s_.mode = stored.mode;
  s_.fileTitle = table;
  SetCaption();
  UpdateInterface();
  s_.dbStr = connectionString;
  // Saved as a query; SaveFile gets the plain table name back through TableOfQuery.
  s_.saveTable = QStringLiteral("Select * From [") + table + QLatin1Char(']');
  // With a name that is neither empty nor "temp", Save goes straight to the table without asking
  // for a file.
  s_.openFileName = table;
}

}  // namespace frontleaf
