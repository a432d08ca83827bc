/*
 * Builds the program's main window and keeps its menus, toolbar, component tabs and client area in
 * step with the open project. Selecting a tab finds or creates the editor of that component, makes
 * it curChild_ and shows it in the client area; curComName then names the component that the
 * editors update and retrieve through this window. Editors are kept in editors_ under the address
 * of their model, and must be deleted before those models. Menu items and toolbar buttons are
 * found by name in maps, which the switching methods use to turn commands on and off. Sizes passed
 * to the child windows are in twips, 1440 to the inch, while Qt works in pixels.
 */
#include "ferrywing/windows/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

#include "common/widgets/window_placement.h"
#include "ferrywing/engine/component.h"
#include "ferrywing/engine/options.h"
#include "ferrywing/engine/project.h"
#include "ferrywing/windows/email_editor.h"
#include "ferrywing/windows/file_set_editor.h"
#include "ferrywing/windows/ftp_editor.h"
#include "ferrywing/windows/transfer_status_window.h"
#include "ferrywing/windows/webdav_editor.h"
#include "platform/system/process.h"
#include "platform/system/shell_open.h"

namespace ferrywing::windows {

namespace {

// The key ties a button together: it is the index in buttons_, the name in the switching tables
// and the entry in tbMain_ButtonClick's command map. A button whose key is not in that map does
// nothing when clicked.
struct ToolButtonSpec {
  const char* key;
  const char* tip;
  QStyle::StandardPixmap icon;
};

// The toolbar in its order: key, tip and the picture standing for the image
// list's.
const ToolButtonSpec kToolButtons[] = {
    {"new", "New Project", QStyle::SP_FileIcon},
    {"open", "Open an Existing Project", QStyle::SP_DialogOpenButton},
    {"save", "Save the Current Project", QStyle::SP_DialogSaveButton},
    {"run", "Run the Project", QStyle::SP_MediaPlay},
    {"schedule", "Schedule the Project to Run", QStyle::SP_FileDialogDetailedView},
    {"options", "Set Options", QStyle::SP_FileDialogInfoView},
    {"fileset", "Add a File Set to the Current Project", QStyle::SP_DirIcon},
    {"ftp", "Add an FTP Transfer to the Current Project", QStyle::SP_DriveNetIcon},
    {"email", "Add an Email Transfer to the Current Project", QStyle::SP_MessageBoxInformation},
    {"webdav", "Add a WebDAV Transfer to the Current Project", QStyle::SP_DriveCDIcon},
    {"rename", "Rename the Selected Component", QStyle::SP_FileDialogContentsView},
    {"remove", "Remove the Selected Component", QStyle::SP_TrashIcon},
    {"help", "Manual", QStyle::SP_DialogHelpButton},
};

// What SwitchMenus and SwitchToolBar switch together.
const char* const kSwitchedMenus[] = {"mnuProject", "mnuComponent", "mnuTools"};
// The File menu is not switched as a whole, because New, Open and Exit must work with no project
// open; these three of its items are switched one by one.
const char* const kSwitchedItems[] = {"mnuSave", "mnuSaveAs", "mnuClose"};
// "new", "open" and "help" are left out, so they stay on without a project.
const char* const kSwitchedButtons[] = {"run", "save",  "schedule", "options", "fileset",
                                        "ftp", "email", "webdav",   "rename",  "remove"};

// What needs a current component: off in a project that has none.
const char* const kComponentItems[] = {"mnuRemoveCom", "mnuRenameCom", "mnuComOptions", "mnuProjOptions"};
// These are among the switched buttons as well, so SwitchComponentCommands has to run after the
// general switching to turn them off again.
const char* const kComponentButtons[] = {"rename", "remove", "options"};

// 135 twips are 9 pixels at 96 dpi, and the 30 below are 2.
constexpr int kCoolBarMargin = 135;  // twips between the cool bar and the window's right edge
constexpr int kPicture1Extra = 30;   // twips below the cool bar

}  // namespace

frmMDI::frmMDI(FerrywingState& app, QString settingsFile, QWidget* parent)
    : QMainWindow(parent), app_(app), settingsFile_(std::move(settingsFile)) {
  setObjectName(QStringLiteral("frmMDI"));
  setWindowTitle(kProgramTitle);
  projName = QStringLiteral("Untitled");
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));

  services.showModal = [](QDialog& dialog) { dialog.exec(); };
  // The callback may be empty, so it is tested before it is called with the result.
  services.shellOpen = [this](const QString& target, std::function<void(int)> done) {
    platform::system::ShellOpenThen(target, this, [done](int result) {
      if (done) done(result);
    });
  };
  // The first entry is the program and the rest are its arguments; an empty list starts nothing.
  services.startProgram = [](const QStringList& args) {
    if (!args.isEmpty()) platform::system::StartDetached(args.first(), args.mid(1));
  };
  services.endProgram = [] { QCoreApplication::exit(0); };

  // Menus and strip come before anything that switches commands or touches tabs: those methods
  // look up the actions and use tabs_ without testing for null.
  BuildMenus();
  BuildStrip();
  // Width and height before left and top: the defaults of the place use the
  // size just set.
  resize(12105 / 15, 8595 / 15);
  RestorePlacement();

  // The load: no tabs, an empty project that counts as saved, and no project
  // commands until a project is open.
  RemoveAllTabs();
  // A project that is already there is kept; an empty one is made only when there is none.
  if (!app_.theProject) app_.NewProject();
  app_.projectSaved = true;
  SwitchMenus(false);
  SwitchToolBar(false);
  // While bOpening_ is set, a tab change neither hides nor shows a child. It is cleared last, once
  // the window is ready for normal use.
  bOpening_ = false;
}

frmMDI::~frmMDI() {
  // The editors go before the models they show.
  ReleaseEditors();
}

// The name is what the switching tables and lookups use, so it must match their spelling exactly.
QMenu* frmMDI::AddMenu(const QString& name, const QString& text) {
  QMenu* menu = menuBar()->addMenu(text);
  menu->setObjectName(name);
  menu->menuAction()->setObjectName(name);
  menus_.insert(name, menu);
  return menu;
}

QAction* frmMDI::AddItem(QMenu* menu, const QString& name, const QString& text, void (frmMDI::*command)(),
                         const QKeySequence& shortcut) {
  QAction* item = menu->addAction(text);
  item->setObjectName(name);
  if (!shortcut.isEmpty()) item->setShortcut(shortcut);
  // The lambda drops the checked flag that triggered carries, since the commands take no argument.
  connect(item, &QAction::triggered, this, [this, command] { (this->*command)(); });
  items_.insert(name, item);
  return item;
}

// Each shortcut may be given once only: Qt treats one shared by two enabled actions as ambiguous
// and triggers neither.
void frmMDI::BuildMenus() {
  QMenu* file = AddMenu(QStringLiteral("mnuFile"), QStringLiteral("&File"));
  AddItem(file, QStringLiteral("mnuNewProject"), QStringLiteral("&New Project"), &frmMDI::mnuNewProject_Click,
          QKeySequence(Qt::CTRL | Qt::Key_N));
  AddItem(file, QStringLiteral("mnuOpen"), QStringLiteral("&Open"), &frmMDI::mnuOpen_Click,
          QKeySequence(Qt::CTRL | Qt::Key_O));
  AddItem(file, QStringLiteral("mnuSave"), QStringLiteral("&Save"), &frmMDI::mnuSave_Click,
          QKeySequence(Qt::CTRL | Qt::Key_S));
  // A Qt text box that has the focus claims Ctrl+A and Ctrl+C for itself, so the shortcuts of Save
  // As and Close reach the menu when the focus is elsewhere.
  AddItem(file, QStringLiteral("mnuSaveAs"), QStringLiteral("Save &As"), &frmMDI::mnuSaveAs_Click,
          QKeySequence(Qt::CTRL | Qt::Key_A));
  AddItem(file, QStringLiteral("mnuClose"), QStringLiteral("&Close"), &frmMDI::mnuClose_Click,
          QKeySequence(Qt::CTRL | Qt::Key_C));
  file->addSeparator();
  AddItem(file, QStringLiteral("mnuExit"), QStringLiteral("&Exit"), &frmMDI::mnuExit_Click);

  QMenu* project = AddMenu(QStringLiteral("mnuProject"), QStringLiteral("&Project"));
  AddItem(project, QStringLiteral("mnuNewFTP"), QStringLiteral("Add F&TP Transfer"), &frmMDI::mnuNewFTP_Click,
          QKeySequence(Qt::CTRL | Qt::Key_T));
  AddItem(project, QStringLiteral("mnuNewWebDAV"), QStringLiteral("Add &WebDAV Transfer"), &frmMDI::mnuNewWebDAV_Click,
          QKeySequence(Qt::CTRL | Qt::Key_W));
  AddItem(project, QStringLiteral("mnuNewEmail"), QStringLiteral("Add &Email Transfer"), &frmMDI::mnuNewEmail_Click,
          QKeySequence(Qt::CTRL | Qt::Key_E));
  AddItem(project, QStringLiteral("mnuNewFileSet"), QStringLiteral("Add &File Set"), &frmMDI::mnuNewFileSet_Click,
          QKeySequence(Qt::CTRL | Qt::Key_F));
  project->addSeparator();
  AddItem(project, QStringLiteral("mnuRunProject"), QStringLiteral("&Run Project Now"), &frmMDI::mnuRunProject_Click,
          QKeySequence(Qt::CTRL | Qt::Key_R));
  project->addSeparator();
  AddItem(project, QStringLiteral("mnuProjOptions"), QStringLiteral("&Options"), &frmMDI::mnuProjOptions_Click,
          QKeySequence(Qt::CTRL | Qt::Key_P));

  QMenu* component = AddMenu(QStringLiteral("mnuComponent"), QStringLiteral("&Component"));
  AddItem(component, QStringLiteral("mnuRemoveCom"), QStringLiteral("Re&move"), &frmMDI::mnuRemoveCom_Click,
          QKeySequence(Qt::CTRL | Qt::Key_D));
  AddItem(component, QStringLiteral("mnuRenameCom"), QStringLiteral("Re&name"), &frmMDI::mnuRenameCom_Click,
          QKeySequence(Qt::CTRL | Qt::Key_M));
  component->addSeparator();
  AddItem(component, QStringLiteral("mnuComOptions"), QStringLiteral("Advanced &Options"),
          &frmMDI::mnuComOptions_Click);

  QMenu* tools = AddMenu(QStringLiteral("mnuTools"), QStringLiteral("&Tools"));
  AddItem(tools, QStringLiteral("mnuSchedProj"), QStringLiteral("&Schedule Project to Run"),
          &frmMDI::mnuSchedProj_Click);
  AddItem(tools, QStringLiteral("mnuLoadIdx"), QStringLiteral("&Load Index Information For Email"),
          &frmMDI::mnuLoadIdx_Click);
  AddItem(tools, QStringLiteral("mnuViewIdx"), QStringLiteral("&View Index Information Associated with Component"),
          &frmMDI::mnuViewIdx_Click);
  AddItem(tools, QStringLiteral("mnuAddIdx"), QStringLiteral("&Add Files from Index Information"),
          &frmMDI::mnuAddIdx_Click);
  // What Tools offers depends on the current component, so it is worked out each time the menu
  // opens. That is early enough because none of its items has a shortcut that could fire while the
  // menu is closed.
  connect(tools, &QMenu::aboutToShow, this, [this] { mnuTools_Click(); });

  QMenu* help = AddMenu(QStringLiteral("mnuHelp"), QStringLiteral("&Help"));
  AddItem(help, QStringLiteral("mnuManual"), QStringLiteral("&Manual"), &frmMDI::mnuManual_Click,
          QKeySequence(Qt::Key_F1));
  AddItem(help, QStringLiteral("mWebsite"), QString::fromLatin1(kWebsiteCaption), &frmMDI::mWebsite_Click);
  help->addSeparator();
  AddItem(help, QStringLiteral("mnuAbout"), QStringLiteral("&About Ferrywing"), &frmMDI::mnuAbout_Click);
}

void frmMDI::BuildToolbar() {
  tbMain_ = new QToolBar(cbMain_);
  tbMain_->setObjectName(QStringLiteral("tbMain"));
  tbMain_->setMovable(false);
  tbMain_->setFloatable(false);
  for (const ToolButtonSpec& spec : kToolButtons) {
    const QString key = QString::fromLatin1(spec.key);
    QAction* button = tbMain_->addAction(style()->standardIcon(spec.icon), key);
    button->setObjectName(QStringLiteral("tbMain_") + key);
    button->setData(key);
    button->setToolTip(QString::fromLatin1(spec.tip));
    // The key is captured by value, because the loop's variable is gone by the time the button is
    // clicked.
    connect(button, &QAction::triggered, this, [this, key] { tbMain_ButtonClick(key); });
    buttons_.insert(key, button);
  }
}

void frmMDI::BuildStrip() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("MDIClient"));
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  picture1_ = new QWidget(central);
  picture1_->setObjectName(QStringLiteral("Picture1"));
  // The cool bar is in no layout of picture1_, so nothing sizes it automatically: LayOutStrip sets
  // its geometry, and SetPicture1Height gives picture1_ a height to match.
  cbMain_ = new QWidget(picture1_);
  cbMain_->setObjectName(QStringLiteral("cbMain"));
  auto* bands = new QVBoxLayout(cbMain_);
  bands->setContentsMargins(0, 0, 0, 0);
  bands->setSpacing(0);
  BuildToolbar();
  bands->addWidget(tbMain_);
  tabs_ = new QTabBar(cbMain_);
  tabs_->setObjectName(QStringLiteral("tsProjectComponents"));
  tabs_->setToolTip(QStringLiteral("Components in Current Project"));
  tabs_->setExpanding(false);
  tabs_->setDrawBase(false);
  bands->addWidget(tabs_, 0, Qt::AlignLeft);
  // QTabBar also emits this when code adds, removes or selects tabs, not just on a click. Methods
  // that change several things at once block the signal and call the handler themselves where it
  // is wanted.
  connect(tabs_, &QTabBar::currentChanged, this, [this] { tsProjectComponents_Click(); });
  // The filter lets FollowCoolBar run whenever the bands ask for a new layout.
  cbMain_->installEventFilter(this);
  column->addWidget(picture1_);

  client_ = new QWidget(central);
  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setAutoFillBackground(true);
  QPalette white = client_->palette();
  white.setColor(QPalette::Window, Qt::white);
  client_->setPalette(white);
  // The stretch of 1 gives the client area all the height that the strip leaves.
  column->addWidget(client_, 1);
  setCentralWidget(central);

  // Comes last because it measures the finished cool bar and sizes picture1_ from it.
  FollowCoolBar();
}

int frmMDI::ToTwips(int pixels) const {
  // At 96 dpi a pixel is 15 twips, so 100 pixels give 1500.
  return qRound(pixels * 1440.0 / logicalDpiX());
}

int frmMDI::Picture1Height() const {
  // Returns the twips as they were set and not the widget's height converted back, which could
  // differ by rounding.
  return picture1Twips_;
}

void frmMDI::SetPicture1Height(int twips) {
  picture1Twips_ = twips;
  picture1_->setFixedHeight(qRound(twips * logicalDpiY() / 1440.0));
  LayOutStrip();
}

void frmMDI::LayOutStrip() {
  // A window 807 pixels wide at 96 dpi leaves 807 - 9 = 798 for the cool bar. A window narrower
  // than the margin gives 0, not a negative width.
  const int width = std::max(0, this->width() - qRound(kCoolBarMargin * logicalDpiX() / 1440.0));
  cbMain_->setGeometry(1, 0, width, cbMain_->sizeHint().height());
}

void frmMDI::FollowCoolBar() {
  // The strip keeps its height during a run.
  if (running_) return;
  // A cool bar that wants 60 pixels at 96 dpi gives 900 + 30 = 930 twips, so picture1_ becomes 62
  // pixels high.
  const int twips = ToTwips(cbMain_->sizeHint().height()) + kPicture1Extra;
  // Stops here when both the strip and the cool bar already fit, so that a layout request
  // following from this very resizing does not lay everything out again. The cool bar's height is
  // compared too, since it can be out of step while the twips are unchanged.
  if (twips == picture1Twips_ && cbMain_->height() == cbMain_->sizeHint().height()) return;
  SetPicture1Height(twips);
  ResizeChild();
}

bool frmMDI::eventFilter(QObject* watched, QEvent* event) {
  // The cool bar's bands changed what they need: a tab strip that appears or
  // empties, another style.
  if (watched == cbMain_ && event->type() == QEvent::LayoutRequest) FollowCoolBar();
  // The event is only observed; passing it on lets the cool bar still handle it.
  return QMainWindow::eventFilter(watched, event);
}

// ----- placement -----

void frmMDI::RestorePlacement() {
  if (isMaximized() || isMinimized()) return;
  QSettings settings(settingsFile_, QSettings::IniFormat);
  settings.beginGroup(QStringLiteral("Window"));
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  // A missing or non-numeric entry fails the conversion and takes the fallback. Each of the four
  // values is judged by itself, so a file holding only a width still gets a usable placement.
  auto read = [&](const char* key, int fallbackPixels) {
    bool ok = false;
    const int twips = settings.value(QString::fromLatin1(key)).toString().toInt(&ok);
    return ok ? qRound(twips * logicalDpiX() / 1440.0) : fallbackPixels;
  };
  // On a screen 1920 pixels wide with nothing stored, the width is 1728 and the left edge (1920 -
  // 1728) / 2 = 96. Width and height are read first because centring needs them.
  const int width = read("width", qRound(area.width() * 0.9));
  const int height = read("height", qRound(area.height() * 0.9));
  const int left = read("left", (area.width() - width) / 2);
  const int top = read("top", (area.height() - height) / 2);
  // A placement saved on a larger screen is brought back onto this one.
  const QRect placed =
      common::FitIntoArea(QRect(left, top, width, height), screen ? screen->availableGeometry() : area);
  // The stored size is the outer one; the frame's own is known once shown.
  outerSize_ = placed.size();
  resize(placed.size());
  move(placed.topLeft());
}

void frmMDI::SavePlacement() {
  // A maximized, minimized or full-screen window has no placement worth restoring, so the last
  // normal one stays in the file.
  if (isMaximized() || isMinimized() || isFullScreen()) return;
  QSettings settings(settingsFile_, QSettings::IniFormat);
  settings.beginGroup(QStringLiteral("Window"));
  // The outer frame is stored, in twips, which is what RestorePlacement expects to read; a
  // different dpi at the next start then keeps the size in inches.
  const QRect frame = frameGeometry();
  settings.setValue(QStringLiteral("left"), QString::number(ToTwips(frame.x())));
  settings.setValue(QStringLiteral("top"), QString::number(ToTwips(frame.y())));
  settings.setValue(QStringLiteral("width"), QString::number(ToTwips(frame.width())));
  settings.setValue(QStringLiteral("height"), QString::number(ToTwips(frame.height())));
}

void frmMDI::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // outerSize_ is set only between RestorePlacement and the first show. It is emptied below, so a
  // later hide and show does not undo the user's own resizing.
  if (outerSize_.isEmpty()) return;
  // An outer size of 800 by 600 with a frame that takes 16 by 39 leaves 784 by 561 for resize,
  // which counts without the frame.
  const QSize frame = frameGeometry().size() - size();
  resize(outerSize_ - frame);
  outerSize_ = QSize();
}

void frmMDI::closeEvent(QCloseEvent* event) {
  // The run works through this window's status window and waits inside it:
  // the window stays until the run returns.
  if (running_) {
    event->ignore();
    return;
  }
  // Saved while the window is still open, as its frame is part of what is stored.
  SavePlacement();
  event->accept();
}

void frmMDI::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // A minimized window has no useful size to lay the strip and the child out by.
  if (isMinimized()) return;
  LayOutStrip();
  ResizeChild();
}

// ----- the switched commands -----

void frmMDI::EnableMenu(const QString& name, bool onOrOff) {
  // The name must be one given to AddMenu: an unknown one yields a null pointer, which is used on
  // the next line.
  QMenu* menu = menus_.value(name);
  menu->menuAction()->setEnabled(onOrOff);
  // A disabled menu's shortcuts must not fire either.
  for (QAction* item : menu->actions()) item->setEnabled(onOrOff);
}

// Switching a menu on enables all its items, including those that need a component.
// SwitchComponentCommands therefore runs last and turns these off again in an empty project.
void frmMDI::SwitchMenus(bool onOrOff) {
  for (const char* name : kSwitchedMenus) EnableMenu(QString::fromLatin1(name), onOrOff);
  for (const char* name : kSwitchedItems) items_.value(QString::fromLatin1(name))->setEnabled(onOrOff);
  SwitchComponentCommands();
}

void frmMDI::SwitchToolBar(bool onOrOff) {
  for (const char* key : kSwitchedButtons) buttons_.value(QString::fromLatin1(key))->setEnabled(onOrOff);
  SwitchComponentCommands();
}

void frmMDI::SwitchComponentCommands() {
  const bool hasComponent = app_.theProject && !app_.theProject->comList.Keys().isEmpty();
  // The Component menu and the "run" button serve as the record of the last SwitchMenus and
  // SwitchToolBar. Neither is in the component tables, so the loops below cannot alter what is
  // read here. With the menus on and no components, Remove and Rename go off while the Add
  // commands stay on.
  const bool menusOn = menus_.value(QStringLiteral("mnuComponent"))->menuAction()->isEnabled();
  const bool toolBarOn = buttons_.value(QStringLiteral("run"))->isEnabled();
  for (const char* name : kComponentItems) items_.value(QString::fromLatin1(name))->setEnabled(menusOn && hasComponent);
  for (const char* key : kComponentButtons) {
    buttons_.value(QString::fromLatin1(key))->setEnabled(toolBarOn && hasComponent);
  }
}

void frmMDI::mnuTools_Click() {
  // With no project or no component of that name, current is null and the type is 0. Only the
  // three index items are set here; scheduling follows SwitchMenus alone.
  const Component* current = app_.theProject ? app_.theProject->Find(curComName) : nullptr;
  const qint16 type = current ? current->GetType() : 0;
  items_.value(QStringLiteral("mnuLoadIdx"))->setEnabled(type == kEmailComponent);
  items_.value(QStringLiteral("mnuViewIdx"))->setEnabled(type == kEmailComponent || type == kFileSetComponent);
  items_.value(QStringLiteral("mnuAddIdx"))->setEnabled(type == kFileSetComponent);
}

void frmMDI::tbMain_ButtonClick(const QString& key) {
  // Every key leads to the same method as a menu item, so both ways run the same command. They
  // differ in errors: a QmError ends here, while other exceptions pass through.
  static const QMap<QString, void (frmMDI::*)()> commands{
      {QStringLiteral("new"), &frmMDI::mnuNewProject_Click},
      {QStringLiteral("open"), &frmMDI::mnuOpen_Click},
      {QStringLiteral("save"), &frmMDI::mnuSave_Click},
      {QStringLiteral("run"), &frmMDI::mnuRunProject_Click},
      {QStringLiteral("schedule"), &frmMDI::mnuSchedProj_Click},
      {QStringLiteral("options"), &frmMDI::mnuProjOptions_Click},
      {QStringLiteral("fileset"), &frmMDI::mnuNewFileSet_Click},
      {QStringLiteral("ftp"), &frmMDI::mnuNewFTP_Click},
      {QStringLiteral("email"), &frmMDI::mnuNewEmail_Click},
      {QStringLiteral("webdav"), &frmMDI::mnuNewWebDAV_Click},
      {QStringLiteral("rename"), &frmMDI::mnuRenameCom_Click},
      {QStringLiteral("remove"), &frmMDI::mnuRemoveCom_Click},
      {QStringLiteral("help"), &frmMDI::mnuManual_Click},
  };
  const auto command = commands.constFind(key);
  // A key without a command is ignored.
  if (command == commands.constEnd()) return;
  try {
    (this->*command.value())();
  } catch (const common::QmError&) {
    // The toolbar ignores what its commands raise.
  }
}

// This and the two lookups below return null for a name that was never registered.
QAction* frmMDI::MenuItem(const QString& name) const {
  return items_.value(name);
}
QMenu* frmMDI::Menu(const QString& name) const {
  return menus_.value(name);
}
QAction* frmMDI::ToolButton(const QString& key) const {
  return buttons_.value(key);
}

// ----- the child in the client area -----

EditorFrame* frmMDI::EditorOf(const QString& comName) {
  // Null is returned when there is no project, no component of that name or no model; the callers
  // then have no child to show. An empty name, as SelectedKey gives without tabs, takes the same
  // path.
  Component* component = app_.theProject ? app_.theProject->Find(comName) : nullptr;
  ComponentEditor* model = component ? component->GetForm() : nullptr;
  if (!model) return nullptr;
  // The model's address is the key, so finding an editor again does not depend on what the
  // component is called.
  if (const auto made = editors_.find(model); made != editors_.end()) return made->second;
  common::Prompter& prompter = app_.services.prompter();
  EditorFrame* editor = nullptr;
  // The casts are unchecked: GetType and the real class of the model must agree. A new kind of
  // component needs its own case, or it gets no editor.
  switch (component->GetType()) {
    case kFileSetComponent: editor = new frmMain(*this, static_cast<FileSetEditor&>(*model), prompter, client_); break;
    case kFtpComponent:
      editor = new frmFTPConfig(*this, static_cast<FtpEditor&>(*model), prompter, app_.services.pump(), client_);
      break;
    case kWebDavComponent:
      editor = new frmWebDAV(*this, static_cast<WebDavEditor&>(*model), prompter, app_.services.pump(), client_);
      break;
    case kEmailComponent: editor = new frmEmail(*this, static_cast<EmailEditor&>(*model), prompter, client_); break;
    default: return nullptr;
  }
  editor->setWindowTitle(model->caption);
  // Qt shows a child together with its parent unless it was hidden explicitly. Hiding it keeps a
  // new editor out of sight until ShowChild, and it is filled before anyone sees it.
  editor->hide();
  editor->ShowModel();
  editors_.emplace(model, editor);
  return editor;
}

void frmMDI::DropEditor(const QString& comName) {
  // The model is needed to find the editor, so this must be called while the component is still in
  // the project. Without a model the lookup finds nothing, because EditorOf never stores a null
  // key.
  const ComponentEditor* model = app_.theProject ? app_.theProject->GetForm(comName) : nullptr;
  const auto made = editors_.find(model);
  if (made == editors_.end()) return;
  // curChild_ is cleared before the delete, or ResizeChild and HideChild would use a dead pointer.
  if (curChild_ == made->second) curChild_ = nullptr;
  delete made->second;
  editors_.erase(made);
}

// The editors are children of client_ and would be deleted with it, but that could be after their
// models have gone. Deleting them here fixes the order, and Qt takes each out of its parent, so
// none is deleted twice.
void frmMDI::ReleaseEditors() {
  for (auto& [model, editor] : editors_) {
    if (curChild_ == editor) curChild_ = nullptr;
    delete editor;
  }
  editors_.clear();
}

void frmMDI::ResizeChild() {
  if (!curChild_) return;
  const QRect outer = frameGeometry();
  // The child is either an editor or the status window of a run, and both work from the outer size
  // of this window and the height of the strip. Only the status window also needs the margin.
  if (auto* editor = qobject_cast<EditorFrame*>(curChild_)) {
    editor->ResizeForm(ToTwips(outer.width()), ToTwips(outer.height()), Picture1Height());
  } else if (auto* status = qobject_cast<frmTransferStatus*>(curChild_)) {
    status->ResizeForm(ToTwips(outer.width()), ToTwips(outer.height()), Picture1Height(), app_.childFormMargin);
  }
}

void frmMDI::ShowChild() {
  if (!curChild_) return;
  curChild_->show();
  // The editors share client_ as their parent and can overlap, so the current one is brought to
  // the front.
  curChild_->raise();
  if (auto* email = qobject_cast<frmEmail*>(curChild_)) email->Activate();
}

void frmMDI::HideChild() {
  if (curChild_) curChild_->hide();
}

// ----- tabs -----

QString frmMDI::SelectedKey() const {
  const int index = tabs_->currentIndex();
  // No tab is selected at index -1; the empty string then stands for no component.
  return index < 0 ? QString() : tabs_->tabData(index).toString();
}

void frmMDI::tsProjectComponents_Click() {
  // The old child is hidden before curChild_ moves on, since afterwards nothing here points to it.
  // The new one is sized while hidden and then shown.
  if (!bOpening_) HideChild();
  curChild_ = EditorOf(SelectedKey());
  ResizeChild();
  if (!app_.bHideMode && !bOpening_) ShowChild();
  // RetrieveCurCom works by curComName, so the name has to change first; otherwise the previous
  // component would be retrieved.
  curComName = SelectedKey();
  RetrieveCurCom();
}

void frmMDI::AddComponentTab(const QString& name) {
  {
    // The first tab added becomes current at once, before it has its key, and setCurrentIndex
    // would signal again. With signals blocked, the handler runs just once, below, with the key in
    // place.
    const QSignalBlocker quiet(tabs_);
    const int index = tabs_->addTab(name);
    tabs_->setTabData(index, name);
    tabs_->setCurrentIndex(index);
  }
  FollowCoolBar();
  tsProjectComponents_Click();
}

void frmMDI::RemoveAllTabs() {
  {
    // Unblocked, each removal of the current tab would select a neighbour and load its editor.
    // Only the tabs go here: curChild_ and the editors are left alone.
    const QSignalBlocker quiet(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
  }
  FollowCoolBar();
}

// ----- MainWindowPort -----

void frmMDI::Show() {
  show();
}

void frmMDI::SetCaption(const QString& caption) {
  setWindowTitle(caption);
}

void frmMDI::ClearTabs() {
  RemoveAllTabs();
}

void frmMDI::ShowComponents(const QString& selected) {
  RemoveAllTabs();
  // Adding a tab also selects it, so every component's editor is created and filled here, and the
  // last one ends up current.
  for (const QString& name : app_.theProject->comList.Keys()) AddComponentTab(name);
  for (int index = 0; index < tabs_->count(); ++index) {
    // With A, B and C, C is current after the loop above. Asking for B changes the index, and the
    // signal runs the tab handler. Asking for C, or for a name that has no tab, leaves C selected
    // and sends no signal.
    if (tabs_->tabData(index).toString() == selected && index != tabs_->currentIndex()) tabs_->setCurrentIndex(index);
  }
  ResizeChild();
  // Done here as well because the tab handler may not have run for the selection, and it shows no
  // child while bOpening_ is set.
  if (!app_.bHideMode) ShowChild();
  curComName = SelectedKey();
  // The project may have gained its first component or lost its last one.
  SwitchComponentCommands();
}

// ----- EditorHost -----

void frmMDI::UpdateCurCom() {
  // A project must be open: theProject is used without a test here and in the next two methods.
  app_.theProject->UpdateComponent(curComName);
}

void frmMDI::RetrieveCurCom() {
  app_.theProject->RetrieveComponent(curComName);
  // The editor's widgets are refreshed after the component has been retrieved. The cast leaves out
  // the status window, which shows no component's model.
  if (auto* editor = qobject_cast<EditorFrame*>(curChild_)) editor->ShowModel();
}

QStringList frmMDI::GetFileSets() const {
  return app_.theProject->GetFileSets();
}

int frmMDI::ScaleWidth() const {
  // In twips, as the editors expect; frmFTPConfig takes the starting places of its splitters from
  // it.
  return ToTwips(client_->width());
}

bool frmMDI::CurrentUsesSsl() const {
  Component* current = app_.theProject->Find(curComName);
  // The pointer cast gives null for options of another kind, so a component that is not WebDAV,
  // like a missing one, answers false.
  const auto* options = current ? dynamic_cast<const fwWebDAVOptions*>(&current->GetOptions()) : nullptr;
  return options && options->bUseSSL;
}

}  // namespace ferrywing::windows
