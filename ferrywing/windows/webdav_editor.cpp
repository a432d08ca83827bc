/*
 * Edits the settings of a WebDAV component: host, login, destination directories and the file sets
 * assigned to them. FillWidgets and StoreWidgets carry the values between the model and the form,
 * and the handlers that change a list call UpdateCurCom afterwards. DestinationLists manages the
 * directory and file set lists together. The connection test works from what the form shows, not
 * from the model.
 */
#include "ferrywing/windows/webdav_editor.h"

#include "ferrywing/protocols/webdav_client.h"
#include "ui_webdav_editor.h"

namespace ferrywing::windows {
frmWebDAV::frmWebDAV(EditorHost& host, WebDavEditor& model, common::Prompter& prompter, common::EventPump& pump,
                     QWidget* parent)
    : EditorFrame(host, parent),
      ui_(std::make_unique<Ui::frmWebDAV>()),
      model_(model),
      prompter_(prompter),
      objWDClient_(std::make_unique<fwWebDAVClient>(pump)) {
  ui_->setupUi(this);
  // Needs setupUi to have run, since it is given pointers to the form's lists.
  dests_ = std::make_unique<DestinationLists>(ui_->lstDestDirs, ui_->lstSrcFS, ui_->cmbAvailableFS);
  StyleEditorTitles(*this, {ui_->lblWDSettings, ui_->lblTitle_1, ui_->lblTitle_2}, false);
  ShowStars(ui_->txtPassword);
  TakeDesignLayout({"lblWDSettings", "Shape1", "txtRemoteHost", "txtUserName", "txtPassword", "cmdTestConnection",
                    "lblTitle_1", "Shape3", "txtDir", "cmdAddDir", "cmdRemoveDir", "lstDestDirs", "lblTitle_2",
                    "Shape4", "cmbAvailableFS", "cmdAddFileSet", "cmdRemoveFileSet", "lstSrcFS"});
  AddGrip("imgSplitter", "picSplitter", false, palette().color(QPalette::Inactive, QPalette::Highlight));

  for (QLineEdit* box : {ui_->txtRemoteHost, ui_->txtUserName, ui_->txtPassword}) {
    // textChanged fires at each keystroke, so these boxes need no separate save step.
    connect(box, &QLineEdit::textChanged, this, [this] { UpdateCurCom(); });
  }
  connect(ui_->lstDestDirs, &QListWidget::itemSelectionChanged, this, [this] {
    // Filling the list can change its selection too; without the check that would start a
    // retrieval in the middle of the fill.
    if (!filling()) RetrieveCurCom();
  });
  connect(ui_->cmdAddDir, &QPushButton::clicked, this, &frmWebDAV::AddDirectory);
  connect(ui_->cmdRemoveDir, &QPushButton::clicked, this, &frmWebDAV::RemoveDirectory);
  connect(ui_->cmdAddFileSet, &QPushButton::clicked, this, &frmWebDAV::AddFileSet);
  connect(ui_->cmdRemoveFileSet, &QPushButton::clicked, this, &frmWebDAV::RemoveFileSet);
  connect(ui_->cmdTestConnection, &QPushButton::clicked, this, &frmWebDAV::TestConnection);
  RefillOnFocus(ui_->cmbAvailableFS);

  LoadFrame({SingleSplitterStart(host_.ScaleWidth())});
  objWDClient_->InitSockets(rtbMessages_);
}

frmWebDAV::~frmWebDAV() = default;

// "docs" is refused, "/docs" is stored as "/docs/", and "/" stays as it is. The closing slash is
// added before the search for duplicates, so "/docs" is recognised when "/docs/" is already
// listed.
void frmWebDAV::AddDirectory() {
  QString dir = ui_->txtDir->text();
  if (dir.isEmpty()) return EditorMessage(prompter_, QStringLiteral("Please enter a directory before trying to add."));
  if (!dir.startsWith('/'))
    return EditorMessage(prompter_, QStringLiteral("Directories must begin with a forward slash"));
  if (!dir.endsWith('/')) dir += '/';
  // The component keys directories without regard to case, so a line that
  // differs only in case would share one stored directory.
  if (ListHolds(ui_->lstDestDirs, dir)) {
    return EditorMessage(prompter_, QStringLiteral("Destination directory already exists."));
  }
  // The box is updated to show the directory in the form in which it was added.
  ui_->txtDir->setText(dir);
  ui_->lstDestDirs->addItem(dir);
  UpdateCurCom();
}

void frmWebDAV::RemoveDirectory() {
  dests_->RemoveSelectedDirectory();
  UpdateCurCom();
}

void frmWebDAV::AddFileSet() {
  // An empty refusal means the file set may be added; this has to be asked before the lists are
  // changed.
  const QString refusal = dests_->FileSetRefusal();
  if (!refusal.isEmpty()) return EditorMessage(prompter_, refusal);
  dests_->AddChosenFileSet();
  UpdateCurCom();
}

void frmWebDAV::RemoveFileSet() {
  RemoveSelectedLines(ui_->lstSrcFS);
  UpdateCurCom();
}

// Runs in the calling thread and reports one message at the end. The client's fields are set
// before Connect, and just the first selected directory is tried.
void frmWebDAV::TestConnection() {
  fwWebDAVClient& client = *objWDClient_;
  client.HostName = ui_->txtRemoteHost->text();
  client.userName = ui_->txtUserName->text();
  client.password = ui_->txtPassword->text();
  client.bUseSSL = host_.CurrentUsesSsl();
  const QList<QListWidgetItem*> selected = ui_->lstDestDirs->selectedItems();
  if (selected.isEmpty()) {
    return EditorMessage(prompter_, QStringLiteral("Please select a directory before testing the connection."));
  }
  // Stays empty on success, which is how the final message tells the outcomes apart. Authorization
  // is attempted only after Connect has returned 1, so a failed connection keeps its own heading
  // and reason.
  QString heading;
  if (client.Connect() != 1) {
    heading = QStringLiteral("Error connecting to specified host:");
  } else if (client.AuthDir(selected.front()->text()) != 1) {
    heading = QStringLiteral("Error authorizing connection to specified directory:");
  }
  // The reason goes into the message before the close can replace it.
  const QString reason = client.strSocketError;
  // Reached after failures as well, so each attempt ends with a close.
  client.CloseConnection();
  EditorMessage(prompter_, heading.isEmpty() ? QStringLiteral("Successfully connected to the specified host.")
                                             : heading + QStringLiteral("\r\n") + reason);
}

void frmWebDAV::FillWidgets() {
  ui_->txtRemoteHost->setText(model_.txtRemoteHost);
  ui_->txtUserName->setText(model_.txtUserName);
  ui_->txtPassword->setText(model_.txtPassword);
  dests_->Fill(model_);
}

// Mirrors FillWidgets: a setting added to one must be added to the other, or it will be lost or
// never shown.
void frmWebDAV::StoreWidgets() {
  model_.txtRemoteHost = ui_->txtRemoteHost->text();
  model_.txtUserName = ui_->txtUserName->text();
  model_.txtPassword = ui_->txtPassword->text();
  dests_->Store(model_);
}

void frmWebDAV::SizeControls(const std::vector<int>& positions) {
  // The frame has a single splitter, so its position is the first entry, and the vector must not
  // be empty.
  LayoutWebDav(layout_, positions[0], WidthTwips(), WidthTwips(), HeightTwips());
}

}  // namespace ferrywing::windows
