/*
 * Edits the options of the project and of its components in one dialog, with a General tab and a
 * tab for each component whose type has options. Each component's options are copied when the
 * dialog is built, and one panel per type is shared by the components of that type. Changing tabs
 * stores the panel into the copy of the tab being left and fills it from the copy of the new one,
 * so edits survive the switch. Nothing reaches the project until Apply or OK, which take the
 * visible tab from its panel and the others from their copies. The enabling rules follow the check
 * boxes throughout.
 */
#include "ferrywing/windows/project_options_dialog.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <array>

#include "ferrywing/engine/project.h"
#include "platform/system/shell_open.h"
#include "ui_project_options_dialog.h"

namespace ferrywing::windows {
namespace {

// Positions are written in twips and divided down to pixels: 7665 by 7500 twips makes a dialog of
// 511 by 500 pixels, and a left edge of 240 becomes 16.
constexpr int kTwipsPerPixel = 15;
constexpr int kShownLeft = 240;

const QString kIndexFilter = QStringLiteral("Quillmark Index Files (*.idx)|*.idx|All Files (*.*)|*.*");

// Gives an empty record of the type's own class, to be filled by CopyOptions. An unknown type
// gives null, and the constructor then makes no tab for that component.
std::unique_ptr<ComponentOptions> NewOptions(qint16 type) {
  switch (type) {
    case kFileSetComponent: return std::make_unique<fwFileGroupOptions>();
    case kFtpComponent: return std::make_unique<fwFTPOptions>();
    case kWebDavComponent: return std::make_unique<fwWebDAVOptions>();
    case kEmailComponent: return std::make_unique<fwEmailOptions>();
  }
  return nullptr;
}

// Every member of the type's options; the objects are plain records.
template <typename Options>
void CopyAs(const ComponentOptions& from, ComponentOptions& to) {
  // Both sides must really be of the type asked for; a mismatch copies nothing. The cast to the
  // derived class is needed because assigning through the base would leave out the derived
  // members.
  const auto* source = dynamic_cast<const Options*>(&from);
  auto* target = dynamic_cast<Options*>(&to);
  if (source && target) *target = *source;
}

void CopyOptions(qint16 type, const ComponentOptions& from, ComponentOptions& to) {
  // A component type with new options needs a case here as well as in NewOptions, FillPanel and
  // StorePanel, or its settings are silently not carried over.
  switch (type) {
    case kFileSetComponent: CopyAs<fwFileGroupOptions>(from, to); break;
    case kWebDavComponent: CopyAs<fwWebDAVOptions>(from, to); break;
    case kEmailComponent: CopyAs<fwEmailOptions>(from, to); break;
    default: break;  // FTP options have no members
  }
}

void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled) {
  for (QWidget* widget : widgets) widget->setEnabled(enabled);
}

// The designed places suit a narrower font than the desktop's: a text box
// starts after its label's text, keeping its right edge.
void KeepLabelClear(QLabel* label, QWidget* box) {
  // For a label at 10 with text 90 wide, the box may start at 102 at the earliest. A box at 95
  // with width 200 moves to 102 and shrinks to 193, so its right edge stays at 295. A box that is
  // already clear is left alone.
  const int clear = label->x() + label->sizeHint().width() + 2;
  if (clear <= box->x()) return;
  box->setGeometry(clear, box->y(), box->x() + box->width() - clear, box->height());
  label->resize(clear - label->x(), label->height());
}

// A tab caption shows the name as it stands, "&" included.
QString TabCaption(const QString& name) {
  // A single "&" would be taken as the mark of a shortcut letter, so "R&D" is passed as "R&&D".
  // The tab's data keeps the plain name, and lookups must use that, not the caption.
  return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

// The panel at index 0 is General, and the others are indexed by the component type number, which
// TabSwitch relies on. The copies are owned here and go with the dialog.
struct frmProjOptions::Impl {
  QTabBar* tabs = nullptr;
  std::array<QWidget*, 5> panels{};
  // Keyed by component name as the tab keys hold it.
  std::map<QString, std::unique_ptr<ComponentOptions>> workingCopies;

  QString KeyAt(int index) const { return tabs->tabData(index).toString(); }
};

frmProjOptions::frmProjOptions(FerrywingState& app, QWidget* parent)
    : QDialog(parent),
      impl_(std::make_unique<Impl>()),
      ui_(std::make_unique<Ui::FerrywingProjectOptions>()),
      app_(app) {
  // Creates the controls, so it has to come before all uses of ui_ below.
  ui_->setupUi(this);
  setObjectName(QStringLiteral("frmProjOptions"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(7665 / kTwipsPerPixel, 7500 / kTwipsPerPixel);
  KeepLabelClear(ui_->lblLogFile, ui_->txtLogFilename);
  KeepLabelClear(ui_->lblIndexInfo, ui_->txtIndexInfo);
  KeepLabelClear(ui_->lblPathPrefix, ui_->txtIdxFilePathPrefix);
  KeepLabelClear(ui_->lblIndexFilename, ui_->txtIndexFilename);
  // The order counts: a component's type number picks its panel from this array.
  impl_->panels = {ui_->picOptions0, ui_->picOptions1, ui_->picOptions2, ui_->picOptions3, ui_->picOptions4};

  // The tab strip runs along the top of the page frame the panels sit in.
  impl_->tabs = new QTabBar(this);
  impl_->tabs->setObjectName(QStringLiteral("tbsOptions"));
  impl_->tabs->setExpanding(false);
  impl_->tabs->setUsesScrollButtons(true);
  impl_->tabs->setDrawBase(false);
  const int stripTop = 120 / kTwipsPerPixel;
  // The one extra pixel makes the strip overlap the top edge of the page frame, so tabs and page
  // look joined.
  impl_->tabs->setGeometry(120 / kTwipsPerPixel, stripTop, 7335 / kTwipsPerPixel, ui_->tabPage->y() - stripTop + 1);
  impl_->tabs->addTab(QStringLiteral("General"));
  impl_->tabs->setTabData(0, kGeneralKey);

  // Load: panel 0 stays where it was designed; the others wait off the dialog.
  for (int i = 1; i < 5; ++i) {
    // Off the dialog and disabled: a disabled control takes no keyboard focus, so the Tab key
    // cannot wander into a panel that is out of sight.
    impl_->panels[i]->move(kHiddenLeft / kTwipsPerPixel, 480 / kTwipsPerPixel);
    impl_->panels[i]->setEnabled(false);
  }
  for (auto& entry : app_.theProject->comList) {
    Component& component = *entry.item;
    std::unique_ptr<ComponentOptions> copy = NewOptions(component.GetType());
    if (!copy) continue;
    // The tab, its data and the copy below are made together. Later code relies on each tab after
    // the first having a working copy under its key.
    const int index = impl_->tabs->addTab(TabCaption(component.name));
    impl_->tabs->setTabData(index, component.name);
    // The project's own options are only read here, so Cancel has nothing to undo.
    CopyOptions(component.GetType(), component.GetOptions(), *copy);
    impl_->workingCopies[component.name] = std::move(copy);
  }

  const fwProjOptions& options = app_.theProject->Options;
  // The General settings need no working copy: no other tab uses their panel, so its controls hold
  // the edits until Apply.
  ui_->ckLogging->setChecked(options.bLogging);
  ui_->txtLogFilename->setText(options.logFileName);
  ui_->ckOverwriteLogs->setChecked(options.bOverwriteLog);

  // Each rule also runs when code changes its box, as a fill does.
  connect(ui_->ckLogging, &QCheckBox::toggled, this, [this] { LoggingRule(); });
  connect(ui_->ckIndexFiles, &QCheckBox::toggled, this, [this] { IndexFilesRule(); });
  connect(ui_->ckPrefixIndexFileNames, &QCheckBox::toggled, this, [this] { PrefixRule(); });
  connect(ui_->ckMatchNMerge, &QCheckBox::toggled, this, [this] { MatchNMergeRule(); });
  // A box that is still in its initial state has sent no toggled signal, so the rules are run once
  // by hand to start from the right state.
  LoggingRule();
  IndexFilesRule();
  MatchNMergeRule();
  PrefixRule();

  // Connected only after the tabs exist, because QTabBar also signals a new current tab when the
  // first one is added, and TabSwitch would then run on a half-built dialog.
  connect(impl_->tabs, &QTabBar::currentChanged, this, [this] { TabSwitch(); });
  connect(ui_->cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(ui_->cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
  connect(ui_->cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
  connect(ui_->cmdViewData, &QPushButton::clicked, this, [this] { cmdViewData_Click(); });
  connect(ui_->cmdBrowseLogFile, &QPushButton::clicked, this,
          [this] { BrowseFile(QStringLiteral("Log Files (*.log)|*.log|All Files (*.*)|*.*"), ui_->txtLogFilename); });
  connect(ui_->cmdBrowseIndexInfo, &QPushButton::clicked, this,
          [this] { BrowseFile(kIndexFilter, ui_->txtIndexInfo); });
  connect(ui_->cmdBrowseIdxFile, &QPushButton::clicked, this,
          [this] { BrowseFile(kIndexFilter, ui_->txtIndexFilename); });
  connect(ui_->cmdBrowsePathPrefix, &QPushButton::clicked, this, [this] {
    ui_->txtIdxFilePathPrefix->setText(
        app_.services.dialogs()
            .BrowseForFolder(
                QStringLiteral("Please select a folder to prefix all the relative paths in the index file."))
            .value_or(QString()));
  });

  // Ctrl+Tab turns the tabs whichever control has the focus, also one that
  // would take the key for itself.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

frmProjOptions::~frmProjOptions() = default;

void frmProjOptions::ShowProjectOptions(FerrywingState& app, QWidget* owner) {
  frmProjOptions dialog(app, owner);
  dialog.exec();
}

void frmProjOptions::ShowComponentOptions(FerrywingState& app, const QString& comName, QWidget* owner) {
  frmProjOptions dialog(app, owner);
  dialog.SetTab(comName);
  dialog.exec();
}

void frmProjOptions::SetTab(const QString& comName) {
  // Starts after General, which is no component. Letter case is ignored, and an unknown name
  // leaves the current tab as it is. Selecting a different tab triggers TabSwitch through the
  // signal, so the panel is filled as well.
  for (int i = 1; i < impl_->tabs->count(); ++i) {
    if (impl_->KeyAt(i).compare(comName, Qt::CaseInsensitive) == 0) {
      impl_->tabs->setCurrentIndex(i);
      return;
    }
  }
}

void frmProjOptions::TabSwitch() {
  // curType_ and curTabKey_ still describe the tab being left. Storing must come before the fill
  // below: when two components of one type follow each other, they use the same controls and the
  // first one's edits would be overwritten. General has type 0 and no copy to store.
  if (curType_ != 0) StorePanel(*impl_->workingCopies.at(curTabKey_));
  const QString key = impl_->KeyAt(impl_->tabs->currentIndex());
  qint16 type = 0;
  if (key != kGeneralKey) {
    const Component* component = app_.theProject->Find(key);
    // A component that is no longer in the project falls back to type 0 and so shows the General
    // panel.
    type = component ? component->GetType() : 0;
  }
  for (int i = 0; i < 5; ++i) {
    QWidget* panel = impl_->panels[i];
    if (i == type) {
      // Only the horizontal place changes; panels are shown and put away by moving them sideways,
      // each at its own height.
      panel->move(kShownLeft / kTwipsPerPixel, panel->y());
      panel->setEnabled(true);
      if (type != 0) FillPanel(*impl_->workingCopies.at(key));
    } else {
      panel->move(kHiddenLeft / kTwipsPerPixel, panel->y());
      panel->setEnabled(false);
    }
  }
  // Updated last, so that the next switch knows which copy the controls belong to.
  curType_ = type;
  curTabKey_ = key;
}

// The class of the options decides which controls are filled. FTP options match no branch, as
// there is nothing to show for them.
void frmProjOptions::FillPanel(const ComponentOptions& options) {
  if (const auto* files = dynamic_cast<const fwFileGroupOptions*>(&options)) {
    ui_->ckRemoveFiles->setChecked(files->bRemoveFiles);
    ui_->ckIndexFiles->setChecked(files->bLoadFilesFromIndex);
    ui_->txtIndexInfo->setText(files->indexFileName);
    ui_->ckPrefixIndexFileNames->setChecked(files->bPrefixFileNames);
    ui_->txtIdxFilePathPrefix->setText(files->pathPrefix);
    // Setting the prefix box above may have run PrefixRule, which looks at that box alone. With
    // index files off and prefix on, it would leave the path controls enabled; running this rule
    // last turns them off again.
    IndexFilesRule();
  } else if (const auto* webDav = dynamic_cast<const fwWebDAVOptions*>(&options)) {
    ui_->ckUseSSL->setChecked(webDav->bUseSSL);
  } else if (const auto* email = dynamic_cast<const fwEmailOptions*>(&options)) {
    ui_->ckMatchNMerge->setChecked(email->bMatchNMerge);
    ui_->txtIndexFilename->setText(email->indexFileName);
    ui_->ckSendMail->setChecked(email->bSendMail);
    // The toggled signal comes only when the box changes, so the rule is run here for a value that
    // was already showing.
    MatchNMergeRule();
  }
}

// The counterpart of FillPanel: a setting handled in one must be handled in the other, or it is
// lost or stale after a tab change. Its target is either a working copy or, from Apply, the
// component's own options.
void frmProjOptions::StorePanel(ComponentOptions& options) const {
  if (auto* files = dynamic_cast<fwFileGroupOptions*>(&options)) {
    files->bRemoveFiles = ui_->ckRemoveFiles->isChecked();
    files->bLoadFilesFromIndex = ui_->ckIndexFiles->isChecked();
    files->indexFileName = ui_->txtIndexInfo->text();
    files->bPrefixFileNames = ui_->ckPrefixIndexFileNames->isChecked();
    files->pathPrefix = ui_->txtIdxFilePathPrefix->text();
  } else if (auto* webDav = dynamic_cast<fwWebDAVOptions*>(&options)) {
    webDav->bUseSSL = ui_->ckUseSSL->isChecked();
  } else if (auto* email = dynamic_cast<fwEmailOptions*>(&options)) {
    email->bMatchNMerge = ui_->ckMatchNMerge->isChecked();
    email->indexFileName = ui_->txtIndexFilename->text();
    email->bSendMail = ui_->ckSendMail->isChecked();
  }
}

// Writes to the project and leaves the dialog open, so a later Cancel drops only what was changed
// after the last Apply.
void frmProjOptions::cmdApply_Click() {
  fwProjOptions& options = app_.theProject->Options;
  options.bLogging = ui_->ckLogging->isChecked();
  options.logFileName = ui_->txtLogFilename->text();
  options.bOverwriteLog = ui_->ckOverwriteLogs->isChecked();
  for (int i = 1; i < impl_->tabs->count(); ++i) {
    const QString key = impl_->KeyAt(i);
    Component* component = app_.theProject->Find(key);
    // A component removed from the project in the meantime is passed over.
    if (!component) continue;
    // The working copy of the tab on show is brought up to date only when
    // another tab is selected, so its panel is the newer.
    if (i == impl_->tabs->currentIndex())
      StorePanel(component->GetOptions());
    else
      CopyOptions(component->GetType(), *impl_->workingCopies.at(key), component->GetOptions());
  }
}

void frmProjOptions::cmdOK_Click() {
  cmdApply_Click();
  accept();
}

void frmProjOptions::cmdCancel_Click() {
  reject();
}

void frmProjOptions::cmdViewData_Click() {
  const QString path = ui_->txtIndexFilename->text();
  // An empty name, a missing file and a folder all fail this test, and then the button does
  // nothing. The path comes from the text box, so a name not yet applied can be viewed too.
  if (!QFileInfo(path).isFile()) return;
  platform::system::ShellOpen(path);
}

void frmProjOptions::BrowseFile(const QString& filter, QLineEdit* box) {
  common::FileDialogRequest request;
  request.filter = filter;
  request.filterIndex = 1;
  request.fileName = box->text();
  // The box changes only when a file was chosen; a cancelled dialog keeps the old text.
  if (const std::optional<QString> chosen = app_.services.dialogs().GetOpenFileName(request)) box->setText(*chosen);
}

void frmProjOptions::LoggingRule() {
  SetEnabled({ui_->lblLogFile, ui_->txtLogFilename, ui_->cmdBrowseLogFile, ui_->ckOverwriteLogs},
             ui_->ckLogging->isChecked());
}

void frmProjOptions::IndexFilesRule() {
  const bool on = ui_->ckIndexFiles->isChecked();
  SetEnabled({ui_->lblIndexInfo, ui_->txtIndexInfo, ui_->cmdBrowseIndexInfo, ui_->ckPrefixIndexFileNames}, on);
  // The path controls need both boxes on: the prefix has a meaning only when files are loaded from
  // an index.
  SetEnabled({ui_->lblPathPrefix, ui_->txtIdxFilePathPrefix, ui_->cmdBrowsePathPrefix},
             on && ui_->ckPrefixIndexFileNames->isChecked());
}

void frmProjOptions::PrefixRule() {
  SetEnabled({ui_->lblPathPrefix, ui_->txtIdxFilePathPrefix, ui_->cmdBrowsePathPrefix},
             ui_->ckPrefixIndexFileNames->isChecked());
}

void frmProjOptions::MatchNMergeRule() {
  SetEnabled({ui_->lblIndexFilename, ui_->txtIndexFilename, ui_->cmdBrowseIdxFile, ui_->cmdViewData},
             ui_->ckMatchNMerge->isChecked());
}

const ComponentOptions* frmProjOptions::WorkingCopy(const QString& comName) const {
  // The lookup needs the exact letter case, unlike SetTab, and gives null for a name without a
  // copy. The dialog keeps ownership of the result. For the tab on show, the copy can be older
  // than the controls.
  const auto found = impl_->workingCopies.find(comName);
  return found == impl_->workingCopies.end() ? nullptr : found->second.get();
}

QTabBar* frmProjOptions::tbsOptions() const {
  return impl_->tabs;
}
QWidget* frmProjOptions::picOptions(int index) const {
  return index >= 0 && index < 5 ? impl_->panels[index] : nullptr;
}
QPushButton* frmProjOptions::cmdOK() const {
  return ui_->cmdOK;
}
QPushButton* frmProjOptions::cmdCancel() const {
  return ui_->cmdCancel;
}
QPushButton* frmProjOptions::cmdApply() const {
  return ui_->cmdApply;
}

bool frmProjOptions::NextTabKey(QKeyEvent* event) {
  // Ctrl alone: Ctrl+Shift+Tab arrives as Backtab and does nothing special.
  if (event->key() != Qt::Key_Tab || event->modifiers() != Qt::ControlModifier) return false;
  // Wraps from the last tab to General: with three tabs, index 2 leads to (2 + 1) % 3 = 0. The
  // count is never zero, as General is always there.
  impl_->tabs->setCurrentIndex((impl_->tabs->currentIndex() + 1) % impl_->tabs->count());
  return true;
}

void frmProjOptions::keyPressEvent(QKeyEvent* event) {
  // Handles the key when it reaches the dialog itself, which is not among the children that the
  // event filter watches.
  if (NextTabKey(event)) return;
  QDialog::keyPressEvent(event);
}

bool frmProjOptions::eventFilter(QObject* watched, QEvent* event) {
  // Returning true ends the key's journey here, so the control with the focus does not act on it
  // as well.
  if (event->type() == QEvent::KeyPress && NextTabKey(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

}  // namespace ferrywing::windows
