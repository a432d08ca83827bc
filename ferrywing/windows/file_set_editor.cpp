/*
 * Lets the user browse folders and collect entries for a file set, each a full path to a file or a
 * folder joined with a filter. SetPath is the centre of browsing: it lists a folder, records it in
 * path_ and rebuilds the directory and file lists, whether the folder came from the constructor,
 * the drive box or the directory list. The add methods build their entries from path_, so they
 * refer to the folder last set. Changes to the entry list are followed by UpdateCurCom, and that
 * list is what passes to and from the model.
 */
#include "ferrywing/windows/file_set_editor.h"

#include <QDir>
#include <QStorageInfo>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ferrywing/engine/file_tools.h"
#include "ui_file_set_editor.h"

namespace ferrywing::windows {
namespace {

struct FolderListing {
  QStringList folders;
  QStringList files;
  QString error;  // empty when the folder could be listed
};

// Uses the error_code overloads, so a failed open or step ends the loop and fills error instead of
// throwing; names read before a failed step stay in the result. A failed type query answers false,
// which puts a broken symbolic link among the files. Both lists hold bare names, sorted without
// regard to case.
FolderListing ListFolder(const QString& folder) {
  FolderListing listing;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.toStdString(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const QString name = QString::fromStdString(it->path().filename().string());
    (it->is_directory(typeError) ? listing.folders : listing.files).append(name);
  }
  if (ec) listing.error = QString::fromLocal8Bit(ec.message());
  const auto byName = [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; };
  std::sort(listing.folders.begin(), listing.folders.end(), byName);
  std::sort(listing.files.begin(), listing.files.end(), byName);
  return listing;
}

// The root already ends in a slash: "/" and "srv" give "/srv", while "/srv" and "data" give
// "/srv/data".
QString JoinPath(const QString& folder, const QString& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

}  // namespace

frmMain::frmMain(EditorHost& host, FileSetEditor& model, common::Prompter& prompter, QWidget* parent)
    : EditorFrame(host, parent), ui_(std::make_unique<Ui::frmMain>()), model_(model), prompter_(prompter) {
  ui_->setupUi(this);
  StyleEditorTitles(*this, {ui_->lblTitle_0, ui_->lblTitle_1, ui_->lblTitle_2}, false);
  TakeDesignLayout({"lblTitle_0", "lblTitle_1", "lblTitle_2", "dlbDrives", "tvTreeView", "cmdAddDirectory",
                    "cmdAddFiles", "ckRecursion", "lblFilter", "txtFilter", "lvListView", "cmdRemove", "selFiles",
                    "Shape1", "Shape2", "Shape3"});
  const QColor barColour = palette().color(QPalette::Mid);
  AddGrip("imgSplitter", "picSplitter", true, barColour);
  AddGrip("imgSplitter2", "picSplitter2", true, barColour);

  QStringList roots;
  // Several volumes can report the same root path, so each path is taken once. The list is read
  // only here; ShowDriveOf leaves the box unchanged for a root that is not in it.
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath())) roots.append(volume.rootPath());
  }
  std::sort(roots.begin(), roots.end());
  ui_->dlbDrives->addItems(roots);

  // activated is emitted for a user's choice only, so setCurrentIndex in ShowDriveOf does not lead
  // back into ChooseDrive.
  connect(ui_->dlbDrives, &QComboBox::activated, this,
          [this](int index) { ChooseDrive(ui_->dlbDrives->itemText(index)); });
  connect(ui_->tvTreeView, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* item) { SetPath(item->data(Qt::UserRole).toString()); });
  connect(ui_->cmdAddDirectory, &QPushButton::clicked, this, &frmMain::AddDirectory);
  connect(ui_->cmdAddFiles, &QPushButton::clicked, this, &frmMain::AddFiles);
  connect(ui_->cmdRemove, &QPushButton::clicked, this, &frmMain::RemoveSelected);

  SetPath(WorkingFolder());
  const SplitterPair start = TwoSplitterStart(host_.ScaleWidth());
  LoadFrame({start.x, start.y});
}

frmMain::~frmMain() = default;

void frmMain::Message(const QString& text) {
  EditorMessage(prompter_, text);
}

void frmMain::ChooseDrive(const QString& root) {
  // This listing is only a test made before path_ changes; SetPath reads the root again for
  // display.
  const FolderListing listing = ListFolder(root);
  if (!listing.error.isEmpty()) {
    Message(listing.error);
    ShowDriveOf(path_);
    return;
  }
  SetPath(root);
}

void frmMain::ShowDriveOf(const QString& folder) {
  const int index = ui_->dlbDrives->findText(QStorageInfo(folder).rootPath());
  if (index >= 0) ui_->dlbDrives->setCurrentIndex(index);
}

void frmMain::SetPath(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  const FolderListing listing = ListFolder(clean);
  path_ = clean;
  ShowDriveOf(clean);
  ui_->tvTreeView->clear();
  // The folder's ancestors from the root down, then its subfolders.
  QStringList chain;
  // For "/srv/data" the chain becomes "/", "/srv", "/srv/data", indented by 0, 2 and 4 blanks.
  // depth is then 3, so the subfolders get 6 blanks, and row 2, the folder itself, becomes
  // current. The indented text is no usable path, so each item carries its full path in UserRole
  // for itemActivated.
  for (QDir dir(clean);;) {
    chain.prepend(dir.absolutePath());
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  int depth = 0;
  for (const QString& p : chain) {
    const QString name = p == "/" ? p : QFileInfo(p).fileName();
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + name, ui_->tvTreeView);
    item->setData(Qt::UserRole, p);
    item->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    ++depth;
  }
  ui_->tvTreeView->setCurrentRow(static_cast<int>(chain.size()) - 1);
  for (const QString& name : listing.folders) {
    auto* item = new QListWidgetItem(QString(depth * 2, ' ') + name, ui_->tvTreeView);
    item->setData(Qt::UserRole, JoinPath(clean, name));
    item->setIcon(style()->standardIcon(QStyle::SP_DirClosedIcon));
  }
  ui_->lvListView->clear();
  for (const QString& name : listing.files) {
    auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileIcon), name, ui_->lvListView);
    item->setData(Qt::UserRole, name);
  }
  if (!listing.error.isEmpty()) Message(listing.error);
}

QString frmMain::Joined(const QString& name) const {
  return JoinPath(path_, name);
}

bool frmMain::HasEntry(const QString& entry) const {
  return ListHolds(ui_->selFiles, entry);
}

void frmMain::AddDirectory() {
  const QString filter = ui_->txtFilter->text();
  if (filter.isEmpty()) {
    Message(QStringLiteral("Please enter a file filter before adding a directory."));
    return;
  }
  QString entry = Joined(filter);
  if (ui_->ckRecursion->isChecked()) entry += QStringLiteral(" /R");
  if (!HasEntry(entry)) ui_->selFiles->addItem(entry);
  UpdateCurCom();
}

void frmMain::AddFiles() {
  const QString filter = ui_->txtFilter->text();
  for (int i = 0; i < ui_->lvListView->count(); ++i) {
    const QListWidgetItem* item = ui_->lvListView->item(i);
    if (!item->isSelected()) continue;
    const QString name = item->data(Qt::UserRole).toString();
    const QString entry = Joined(name);
    // The filter applies to selected files too, and to the bare name without its folder: with
    // "*.txt", a selected b.log is passed over. An empty filter adds nothing.
    if (!filter.isEmpty() && !HasEntry(entry) && MatchesPattern(name, filter)) ui_->selFiles->addItem(entry);
  }
  UpdateCurCom();
}

void frmMain::RemoveSelected() {
  RemoveSelectedLines(ui_->selFiles);
  UpdateCurCom();
}

void frmMain::FillWidgets() {
  // Only the entries and their selection come from the model; the folder, filter and recursion box
  // are left as they are.
  FillList(ui_->selFiles, model_.selFiles, model_.selectedFiles);
}

void frmMain::StoreWidgets() {
  ReadList(ui_->selFiles, model_.selFiles, model_.selectedFiles);
}

void frmMain::SizeControls(const std::vector<int>& positions) {
  // Positions follow the order of the AddGrip calls in the constructor, which is also the order of
  // the start values given to LoadFrame.
  LayoutFileSet(layout_, positions[0], positions[1], WidthTwips(), HeightTwips());
}

std::vector<int> frmMain::Released(int index, int barLeft) {
  return ReleasedBetweenTwo(index, barLeft);
}

bool frmMain::BarMayMove(int index) const {
  return MayMoveBetweenTwo(index);
}

}  // namespace ferrywing::windows
