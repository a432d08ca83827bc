/*
 * Ties an editor's widgets to the main window's current component and lays them out between
 * draggable splitters. An edit goes from the widgets into the editor's model and on to the host; a
 * retrieve runs the other way, and a counter keeps the fill from being taken for an edit. Places
 * are held in twips in one table keyed by object name and become pixels when applied. Dragging a
 * grip shifts just its drag bar, and the release works out new positions and lays out. AddGrip has
 * to come before LoadFrame, which gives the grips their start and switches on layout at resize.
 */
#include "ferrywing/windows/editor_frame.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QResizeEvent>

#include "ferrywing/engine/project.h"

namespace ferrywing::windows {

void ProjectEditorHost::UpdateCurCom() {
  project_.UpdateComponent(curComName);
}
void ProjectEditorHost::RetrieveCurCom() {
  project_.RetrieveComponent(curComName);
}
QStringList ProjectEditorHost::GetFileSets() const {
  return project_.GetFileSets();
}

// The answer is false when no component is found or its options are of another type, because a
// pointer cast gives null instead of throwing.
bool ProjectEditorHost::CurrentUsesSsl() const {
  Component* current = project_.Find(curComName);
  const auto* options = current ? dynamic_cast<const fwWebDAVOptions*>(&current->GetOptions()) : nullptr;
  return options && options->bUseSSL;
}

namespace {
// One hint is answered here and the others go to the base style, so the box otherwise keeps its
// usual look.
class StarStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};
}  // namespace

void ShowStars(QLineEdit* box) {
  auto* style = new StarStyle;
  // setStyle does not take ownership; with the box as parent, the style is deleted along with it.
  style->setParent(box);
  box->setStyle(style);
  box->setEchoMode(QLineEdit::Password);
}

void StyleEditorTitles(QWidget& form, const QList<QLabel*>& titles, bool whiteForm) {
  // A child widget leaves its Window colour unpainted unless it fills its own background.
  form.setAutoFillBackground(true);
  QPalette background = form.palette();
  background.setColor(QPalette::Window, whiteForm ? QColor(Qt::white) : background.color(QPalette::HighlightedText));
  form.setPalette(background);
  for (QLabel* title : titles) {
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QPalette p = title->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Highlight));
    p.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(p);
  }
}

// Whole lines are compared: "Docs" finds "docs" but not "docs2".
bool ListHolds(const QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// The walk stays at a removed line's place, so adjacent selected lines all go.
void RemoveSelectedLines(QListWidget* list) {
  for (int i = 0; i < list->count();) {
    if (list->item(i)->isSelected()) {
      delete list->takeItem(i);
    } else {
      ++i;
    }
  }
}

void FillList(QListWidget* list, const QStringList& lines, const QList<int>& selected) {
  list->clear();
  list->addItems(lines);
  for (int row : selected) {
    // item() gives null for a row outside the list, so a stored selection that no longer fits the
    // lines is skipped.
    if (QListWidgetItem* item = list->item(row)) item->setSelected(true);
  }
}

// Both outputs are emptied first and the rows gathered in ascending order, which gives FillList
// what it needs to restore the same state.
void ReadList(const QListWidget* list, QStringList& lines, QList<int>& selected) {
  lines.clear();
  selected.clear();
  for (int i = 0; i < list->count(); ++i) {
    lines.append(list->item(i)->text());
    if (list->item(i)->isSelected()) selected.append(i);
  }
}

bool IsNoFileSetChoice(const QString& text) {
  return text.isEmpty() || text == QLatin1String("Available File Sets");
}

void EditorMessage(common::Prompter& prompter, const QString& text) {
  prompter.Message(text, QStringLiteral("Ferrywing"));
}

void DestinationLists::RemoveSelectedDirectory() {
  const QList<QListWidgetItem*> selected = dirs_->selectedItems();
  {
    // Deleting a selected item would raise the list's selection signals halfway through, so they
    // are held back until the selection is cleared. The file set list is not blocked.
    const QSignalBlocker block(dirs_);
    for (QListWidgetItem* item : selected) delete item;
    dirs_->clearSelection();
  }
  fileSets_->clear();
}

// The directory is checked first, so with neither chosen the user is asked for the directory.
QString DestinationLists::FileSetRefusal() const {
  if (dirs_->selectedItems().isEmpty()) {
    return QStringLiteral("Please select a destination directory that the selected file set will be transferred to.");
  }
  if (IsNoFileSetChoice(choice_->currentText())) return QStringLiteral("Please select a file set to be added.");
  return QString();
}

void DestinationLists::AddChosenFileSet() {
  fileSets_->addItem(choice_->currentText());
}

void DestinationLists::Fill(const TransferDirsEditor& model) {
  dirs_->clear();
  dirs_->addItems(model.lstDestDirs);
  // With selectedDestDir at -1, item() gives null and no line is selected.
  if (QListWidgetItem* item = dirs_->item(model.selectedDestDir)) item->setSelected(true);
  FillList(fileSets_, model.lstSrcFS, model.selectedSrcFS);
}

void DestinationLists::Store(TransferDirsEditor& model) const {
  model.lstDestDirs.clear();
  model.selectedDestDir = -1;
  // Should several lines be selected, the last one is stored; with none, the -1 stays.
  for (int i = 0; i < dirs_->count(); ++i) {
    model.lstDestDirs.append(dirs_->item(i)->text());
    if (dirs_->item(i)->isSelected()) model.selectedDestDir = i;
  }
  ReadList(fileSets_, model.lstSrcFS, model.selectedSrcFS);
}

SplitterGrip::SplitterGrip(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::SplitHCursor);
  setAttribute(Qt::WA_TranslucentBackground);
}

void SplitterGrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit pressed();
}

void SplitterGrip::mouseMoveEvent(QMouseEvent* event) {
  // The x goes negative once the pointer is left of the grip. Without toTwips it is passed on in
  // pixels.
  emit moved(toTwips ? toTwips(qRound(event->position().x())) : qRound(event->position().x()));
}

void SplitterGrip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit released();
}

EditorFrame::EditorFrame(EditorHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  // The editors' controls take the form's font: the interface font at 8.25
  // points, the size their layouts were measured in.
  QFont font = QApplication::font();
  font.setPointSizeF(kEditorFontPoints);
  setFont(font);
}

// An inch has 1440 twips, so at 96 dpi a pixel is 15 twips and a 135-twip grip is 9 pixels wide.
// Rounding makes the trip lossy: 100 twips become 7 pixels, which read back as 105.
int EditorFrame::ToPixels(int twips) const {
  return qRound(twips * logicalDpiX() / 1440.0);
}
int EditorFrame::ToTwips(int pixels) const {
  return qRound(pixels * 1440.0 / logicalDpiX());
}

bool EditorFrame::ResizeForm(long long mainWidth, long long mainHeight, int picture1Height) {
  // The qualified name is needed because the method hides the free function of the same name.
  const std::optional<FormPlace> place = windows::ResizeForm(mainWidth, mainHeight, picture1Height);
  if (!place) return false;
  setGeometry(ToPixels(place->left), ToPixels(place->top), ToPixels(place->width), ToPixels(place->height));
  update();
  return true;
}

void EditorFrame::ShowModel() {
  // A counter rather than a flag, so that a fill started inside another does not end the outer one
  // early. While it is above zero, UpdateCurCom returns before it can store half-filled widgets
  // into the model.
  ++filling_;
  FillWidgets();
  --filling_;
}

void EditorFrame::UpdateCurCom() {
  if (filling()) return;
  StoreWidgets();
  host_.UpdateCurCom();
}

void EditorFrame::RetrieveCurCom() {
  // The model mirrors the lists and their selection first: the component
  // fills it from what is selected.
  StoreWidgets();
  host_.RetrieveCurCom();
  ShowModel();
}

// Replaces the released grip's position with the bar's place and keeps the others. No limit is
// applied here; an override or SizeControls has to do that.
std::vector<int> EditorFrame::Released(int index, int barLeft) {
  std::vector<int> positions = GripPositions();
  positions[static_cast<size_t>(index)] = barLeft;
  return positions;
}

bool EditorFrame::BarMayMove(int) const {
  return true;
}

// The bar being released brings its new place, the other one is read from the layout. Both results
// are written back, so the next release starts from limited places. Releasing the first bar at
// 6000 with the second at 8000 gives 5000 and 8000, as 3000 twips must stay between them.
std::vector<int> EditorFrame::ReleasedBetweenTwo(int index, int barLeft) {
  const int first = index == 0 ? barLeft : layout_.Left("picSplitter");
  const int second = index == 1 ? barLeft : layout_.Left("picSplitter2");
  const SplitterPair bars = index == 0 ? ReleaseFirstBar(first, second) : ReleaseSecondBar(first, second, WidthTwips());
  layout_.SetLeft("picSplitter", bars.x);
  layout_.SetLeft("picSplitter2", bars.y);
  return {bars.x, bars.y};
}

bool EditorFrame::MayMoveBetweenTwo(int index) const {
  // The grips are compared, not the bars, since a drag moves the bar and leaves its grip where it
  // was. The second bar may move at any time.
  return index != 0 || FirstBarMoves(layout_.Left("imgSplitter"), layout_.Left("imgSplitter2"));
}

void EditorFrame::TakeDesignLayout(const QStringList& names) {
  for (const QString& name : names) {
    // A name without a widget is skipped and gets no entry in the layout.
    if (auto* w = findChild<QWidget*>(name)) {
      const QRect g = w->geometry();
      layout_.controls[name] = TwipRect{ToTwips(g.x()), ToTwips(g.y()), ToTwips(g.width()), ToTwips(g.height())};
    }
  }
}

void EditorFrame::AddGrip(const QString& gripName, const QString& barName, bool fullHeightBar,
                          const QColor& barColour) {
  Grip g;
  // ApplyLayout finds widgets by object name, so the grip and its bar must bear the same names as
  // their layout entries.
  g.grip = new SplitterGrip(this);
  g.grip->setObjectName(gripName);
  g.grip->toTwips = [this](int px) { return ToTwips(px); };
  g.bar = new QFrame(this);
  g.bar->setObjectName(barName);
  g.bar->setAutoFillBackground(true);
  QPalette palette = g.bar->palette();
  palette.setColor(QPalette::Window, barColour);
  g.bar->setPalette(palette);
  g.bar->hide();
  g.gripName = gripName;
  g.barName = barName;
  g.fullHeight = fullHeightBar;
  // Grips are 135 twips wide at design; the layout sets their left and height.
  layout_.controls[gripName] = TwipRect{0, 0, 135, 0};
  const int index = static_cast<int>(grips_.size());
  grips_.push_back(g);
  // The handlers keep the index and look the grip up each time, because a later push_back may move
  // the elements of grips_ and leave a reference dangling.
  connect(g.grip, &SplitterGrip::pressed, this, [this, index] {
    Grip& grip = grips_[static_cast<size_t>(index)];
    layout_.controls[grip.barName] = DragBarOver(layout_[grip.gripName], grip.fullHeight);
    grip.moving = true;
    ApplyLayout();
    grip.bar->show();
    // ApplyLayout ends by raising the grips, so the bar is raised after it to lie on top.
    grip.bar->raise();
  });
  connect(g.grip, &SplitterGrip::moved, this, [this, index](int xTwips) {
    Grip& grip = grips_[static_cast<size_t>(index)];
    if (!grip.moving || !BarMayMove(index)) return;
    // The grip stays put during the drag, so its left plus the pointer's x is the bar's place: a
    // grip at 4000 with the pointer at -600 puts the bar at 3400.
    layout_.SetLeft(grip.barName, layout_.Left(grip.gripName) + xTwips);
    ApplyLayout();
  });
  connect(g.grip, &SplitterGrip::released, this, [this, index] {
    Grip& grip = grips_[static_cast<size_t>(index)];
    if (!grip.moving) return;
    grip.moving = false;
    grip.bar->hide();
    // The bar was set over the grip at the press, so a click without a move releases at the grip's
    // old place.
    SizeControls(Released(index, layout_.Left(grip.barName)));
    ApplyLayout();
  });
}

void EditorFrame::LoadFrame(const std::vector<int>& start) {
  // The bars get a start as well, because ReleasedBetweenTwo reads the other bar's left even when
  // that bar was never pressed. Surplus entries on either side are ignored.
  for (size_t i = 0; i < grips_.size() && i < start.size(); ++i) {
    layout_.SetLeft(grips_[i].gripName, start[i]);
    layout_.SetLeft(grips_[i].barName, start[i]);
  }
  loaded_ = true;
  SizeControls(start);
  ApplyLayout();
}

std::vector<int> EditorFrame::GripPositions() const {
  std::vector<int> positions;
  for (const Grip& g : grips_) positions.push_back(layout_.Left(g.gripName));
  return positions;
}

void EditorFrame::ApplyLayout() {
  for (auto it = layout_.controls.cbegin(); it != layout_.controls.cend(); ++it) {
    auto* w = findChild<QWidget*>(it.key());
    // The layout may hold names that this editor has no widget for.
    if (!w) continue;
    const TwipRect& r = it.value();
    w->setGeometry(ToPixels(r.left), ToPixels(r.top), ToPixels(r.width), ToPixels(r.height));
  }
  // The grips must stay above the panels beside them to receive the mouse.
  for (const Grip& g : grips_) g.grip->raise();
}

void EditorFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (WidthTwips() < kEditorWidthFloor) {
    resize(ToPixels(kEditorWidthFloor), height());
    return;  // the resize this asks for lays out
  }
  // Until LoadFrame has run, the grips have no start positions to lay out from.
  if (!loaded_) return;
  SizeControls(GripPositions());
  ApplyLayout();
}

void EditorFrame::RefillOnFocus(QComboBox* combo) {
  fileSetChoice_ = combo;
  combo->installEventFilter(this);
}

// Runs before the combo handles its own focus event. The base class answers false, so the event
// still reaches the box.
bool EditorFrame::eventFilter(QObject* watched, QEvent* event) {
  if (fileSetChoice_ && watched == fileSetChoice_ && event->type() == QEvent::FocusIn &&
      static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
    // The focus also comes back when the box's own drop-down closes: the pick
    // made there stays, and so does a file set chosen before the refill.
    const QString picked = fileSetChoice_->currentText();
    const QStringList fileSets = host_.GetFileSets();
    fileSetChoice_->clear();
    fileSetChoice_->addItems(fileSets);
    // The search minds case. A pick that is no longer among the project's file sets gives -1, and
    // the text is emptied.
    const int at = IsNoFileSetChoice(picked) ? -1 : int(fileSets.indexOf(picked));
    // Adding lines to an empty combo makes the first one current, so the index is set even when it
    // is -1.
    fileSetChoice_->setCurrentIndex(at);
    fileSetChoice_->setEditText(at < 0 ? QString() : picked);
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace ferrywing::windows
