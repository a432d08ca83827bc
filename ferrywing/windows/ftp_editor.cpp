/*
 * Moves the settings of one FTP transfer between the widgets and the shared model, and lets the
 * user walk the server's folders to pick destinations. Edits are passed on with UpdateCurCom as
 * they happen; StoreWidgets and FillWidgets do the copying. The browser runs beside this: Connect
 * hands the boxes' current text to the client, whose callbacks then fill the directory box and the
 * folder list, and a double click in that list asks the client for the next directory. The client
 * also writes to a LogBox, which therefore has to outlive it.
 */
#include "ferrywing/windows/ftp_editor.h"

#include <QHeaderView>
#include <QTextCursor>
#include <QTreeWidgetItem>

#include "ferrywing/protocols/ftp_client.h"
#include "ui_ftp_editor.h"

namespace ferrywing::windows {

void LogBox::LogMessage(LogKind kind, const QString& text) {
  const LogColour c = ColourOf(kind);
  QTextCharFormat format;
  format.setForeground(QColor(c.red, c.green, c.blue));
  // A cursor of its own on the document appends at the end wherever the user has clicked or
  // selected; the box takes this cursor afterwards so that it scrolls to the new text.
  QTextCursor cursor(box_->document());
  cursor.movePosition(QTextCursor::End);
  // Replies end in CR LF; the box breaks its lines on LF alone.
  QString shown = text;
  shown.remove(QLatin1Char('\r'));
  cursor.insertText(shown, format);
  box_->setTextCursor(cursor);
  box_->ensureCursorVisible();
}

std::optional<qint32> PortFromText(const QString& text) {
  bool ok = false;
  // Blanks around the number are accepted, so " 21 " gives 21. Empty text and "21x" fail the
  // conversion, while 0 and 65536 convert but fall to the range test.
  const int port = text.trimmed().toInt(&ok, 10);
  if (!ok || port < 1 || port > 65535) return std::nullopt;
  return port;
}

QString ParentRemoteDirectory(const QString& current) {
  // "/pub/docs" has its last slash at 4 and gives "/pub". "/pub" has it at 0, and a text without a
  // slash gives -1; both end at "/".
  const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : current.left(slash);
}

QString ChildRemoteDirectory(const QString& current, const QString& folder) {
  // The slash is added only where it is lacking: "/" and "pub" give "/pub", not "//pub", and
  // "/pub" and "docs" give "/pub/docs".
  return (current.endsWith(QLatin1Char('/')) ? current : current + QLatin1Char('/')) + folder;
}

frmFTPConfig::frmFTPConfig(EditorHost& host, FtpEditor& model, common::Prompter& prompter, common::EventPump& pump,
                           QWidget* parent)
    : EditorFrame(host, parent),
      ui_(std::make_unique<Ui::frmFTPConfig>()),
      model_(model),
      prompter_(prompter),
      objFTPClient_(std::make_unique<fwFTPClient>(pump)) {
  ui_->setupUi(this);
  dests_ = std::make_unique<DestinationLists>(ui_->lstDestDirs, ui_->lstSrcFS, ui_->cmbAvailableFS);
  StyleEditorTitles(*this, {ui_->lblFTPSettings, ui_->lblTitle_0, ui_->lblTitle_1, ui_->lblTitle_2}, true);
  ShowStars(ui_->txtPassword);
  TakeDesignLayout({"lblFTPSettings", "Shape1", "Shape2", "Shape3", "Shape4", "lblTitle_0", "txtCurrentDirectory",
                    "ListView1", "RichTextBox1", "lblTitle_1", "cmdAddFTPDir", "cmdRemoveFTPDir", "lstDestDirs",
                    "lblTitle_2", "cmbAvailableFS", "cmdAddFileSet", "cmdRemoveFileSet", "lstSrcFS"});
  const QColor barColour = palette().color(QPalette::Mid);
  AddGrip("imgSplitter", "picSplitter", false, barColour);
  AddGrip("imgSplitter2", "picSplitter2", false, barColour);

  for (QLineEdit* box : {ui_->txtFtpHost, ui_->txtUserName, ui_->txtPassword, ui_->txtPortNumber}) {
    connect(box, &QLineEdit::textChanged, this, [this] { UpdateCurCom(); });
  }
  connect(ui_->lstDestDirs, &QListWidget::itemSelectionChanged, this, [this] {
    // Filling the list changes its selection too; without this test a refill would ask for the
    // component again while it is still under way.
    if (!filling()) RetrieveCurCom();
  });
  connect(ui_->cmdConnect, &QPushButton::clicked, this, &frmFTPConfig::Connect);
  connect(ui_->cmdQuitSession, &QPushButton::clicked, this, &frmFTPConfig::QuitSession);
  connect(ui_->cmdCloseConnection, &QPushButton::clicked, this, &frmFTPConfig::CloseConnection);
  connect(ui_->ListView1, &QTreeWidget::itemDoubleClicked, this, &frmFTPConfig::Browse);
  connect(ui_->cmdAddFTPDir, &QPushButton::clicked, this, &frmFTPConfig::AddDirectory);
  connect(ui_->cmdRemoveFTPDir, &QPushButton::clicked, this, &frmFTPConfig::RemoveDirectory);
  connect(ui_->cmdAddFileSet, &QPushButton::clicked, this, &frmFTPConfig::AddFileSet);
  connect(ui_->cmdRemoveFileSet, &QPushButton::clicked, this, &frmFTPConfig::RemoveFileSet);
  RefillOnFocus(ui_->cmbAvailableFS);

  ui_->ListView1->setColumnCount(1);
  ui_->ListView1->setHeaderLabels({QStringLiteral("Directory Name")});
  ui_->ListView1->headerItem()->setData(0, kKeyRole, QStringLiteral("FileName"));
  // Qt ignores a width set on a stretched last section, so stretching must be off for the width
  // that SizeControls gives the column to hold.
  ui_->ListView1->header()->setStretchLastSection(false);
  const SplitterPair start = TwoSplitterStart(host_.ScaleWidth());
  LoadFrame({start.x, start.y});

  // The log has to exist before InitSockets takes it. Clearing the box afterwards drops anything
  // written during the set-up, so the user starts with an empty log.
  log_ = std::make_unique<LogBox>(ui_->RichTextBox1);
  objFTPClient_->InitSockets(*log_);
  ui_->RichTextBox1->clear();
  objFTPClient_->OnChangeDirectory = [this](const QString& dir) { ui_->txtCurrentDirectory->setText(dir); };
  objFTPClient_->OnEnumDir = [this](const QStringList& names) { ListFolders(names); };
}

// The client is the last member declared and so the first destroyed, while log_ still exists; the
// text box, a child widget, goes later still, with the base class. Keep that member order.
frmFTPConfig::~frmFTPConfig() {
  // Closing the connections may still report; the window is going.
  objFTPClient_->OnChangeDirectory = nullptr;
  objFTPClient_->OnEnumDir = nullptr;
}

void frmFTPConfig::Connect() {
  ui_->ListView1->clear();
  const QString portText = ui_->txtPortNumber->text();
  const std::optional<qint32> port = PortFromText(portText);
  // A bad port stops here before any field of the client is changed; the folder list has been
  // emptied by then.
  if (!port) {
    return EditorMessage(prompter_,
                         QStringLiteral("The port number \"%1\" is not a whole number from 1 to 65535.").arg(portText));
  }
  fwFTPClient& client = *objFTPClient_;
  client.HostName = ui_->txtFtpHost->text();
  client.portNumber = *port;
  client.userName = ui_->txtUserName->text();
  client.password = ui_->txtPassword->text();
  client.TimeOut = kBrowseTimeOut;
  // 1 is the only result taken as success; for the rest the client's own error text is shown.
  if (client.Connect() != 1) EditorMessage(prompter_, client.strSocketError);
}

void frmFTPConfig::QuitSession() {
  objFTPClient_->QuitSession();
}

void frmFTPConfig::CloseConnection() {
  objFTPClient_->CloseConnection();
  ui_->ListView1->clear();
}

// Adds to the list without clearing it, so a listing may arrive in several calls. The keys already
// present are collected first, and a name that comes twice is shown once. Connect, Browse and
// CloseConnection do the clearing.
void frmFTPConfig::ListFolders(const QStringList& dirNames) {
  QTreeWidget* list = ui_->ListView1;
  QSet<QString> keys;
  for (int i = 0; i < list->topLevelItemCount(); ++i) keys.insert(list->topLevelItem(i)->data(0, kKeyRole).toString());
  const auto add = [&](const QString& key, const QString& text, EntryIcon icon) {
    if (keys.contains(key)) return;
    keys.insert(key);
    auto* item = new QTreeWidgetItem(list, {text});
    item->setData(0, kKeyRole, key);
    item->setData(0, kIconRole, icon);
    item->setIcon(0, style()->standardIcon(icon == kParentIcon ? QStyle::SP_FileDialogToParent : QStyle::SP_DirIcon));
  };
  const fwFTPClient& client = *objFTPClient_;
  // No parent entry at the root directory. The test reads the client's currentDirectory, so that
  // must already be the listed directory when the names arrive.
  if (client.currentDirectory != client.rootDirectory) {
    add(QStringLiteral("GoToParent"), QStringLiteral("Go to parent directory"), kParentIcon);
  }
  // The "F" keeps folder keys apart from the parent entry's: a folder really named "GoToParent"
  // gets the key "FGoToParent".
  for (const QString& name : dirNames) add(QStringLiteral("F") + name, name, kFolderIcon);
}

void frmFTPConfig::Browse() {
  const QList<QTreeWidgetItem*> selected = ui_->ListView1->selectedItems();
  if (selected.isEmpty()) return;
  const QString current = objFTPClient_->currentDirectory;
  // The icon role tells the parent entry from a folder, so a folder's name can't be mistaken for
  // it. The target is worked out before the list is cleared, because clearing deletes the selected
  // item.
  const QString target = selected.front()->data(0, kIconRole).toInt() == kParentIcon
                             ? ParentRemoteDirectory(current)
                             : ChildRemoteDirectory(current, selected.front()->text(0));
  ui_->ListView1->clear();
  // A failure shows in the log and closes the client's connections: the
  // user connects again.
  objFTPClient_->ChangeDirectory(target);
}

void frmFTPConfig::AddDirectory() {
  const QString dir = ui_->txtCurrentDirectory->text();
  if (dir.isEmpty()) {
    return EditorMessage(prompter_, QStringLiteral("Please select or enter a directory before trying to add."));
  }
  // The component keys directories without regard to case, so a line that
  // differs only in case would share one stored directory.
  if (ListHolds(ui_->lstDestDirs, dir)) {
    return EditorMessage(prompter_, QStringLiteral("Destination directory already exists."));
  }
  ui_->lstDestDirs->addItem(dir);
  UpdateCurCom();
}

void frmFTPConfig::RemoveDirectory() {
  dests_->RemoveSelectedDirectory();
  UpdateCurCom();
}

void frmFTPConfig::AddFileSet() {
  // The refusal is the text to show the user; an empty one means that the chosen file set may be
  // added.
  const QString refusal = dests_->FileSetRefusal();
  if (!refusal.isEmpty()) return EditorMessage(prompter_, refusal);
  dests_->AddChosenFileSet();
  UpdateCurCom();
}

void frmFTPConfig::RemoveFileSet() {
  RemoveSelectedLines(ui_->lstSrcFS);
  UpdateCurCom();
}

void frmFTPConfig::FillWidgets() {
  ui_->txtFtpHost->setText(model_.txtFtpHost);
  ui_->txtUserName->setText(model_.txtUserName);
  ui_->txtPassword->setText(model_.txtPassword);
  ui_->txtPortNumber->setText(model_.txtPortNumber);
  dests_->Fill(model_);
}

// The port is stored as typed, even when it is no valid port; it is checked when the browser
// connects.
void frmFTPConfig::StoreWidgets() {
  model_.txtFtpHost = ui_->txtFtpHost->text();
  model_.txtUserName = ui_->txtUserName->text();
  model_.txtPassword = ui_->txtPassword->text();
  model_.txtPortNumber = ui_->txtPortNumber->text();
  dests_->Store(model_);
}

void frmFTPConfig::SizeControls(const std::vector<int>& positions) {
  int x = positions[0];
  if (!LayoutFtp(layout_, x, positions[1], WidthTwips(), WidthTwips(), HeightTwips())) return;
  // The column is kept 90 twips narrower than the list, which is 6 pixels at 96 dpi.
  ui_->ListView1->header()->resizeSection(0, ToPixels(layout_.Width("ListView1") - 90));
}

std::vector<int> frmFTPConfig::Released(int index, int barLeft) {
  return ReleasedBetweenTwo(index, barLeft);
}

bool frmFTPConfig::BarMayMove(int index) const {
  return MayMoveBetweenTwo(index);
}

}  // namespace ferrywing::windows
