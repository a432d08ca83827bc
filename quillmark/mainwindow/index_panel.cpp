/*
 * Puts the engine's panel model on the screen and carries the operator's input back into it.
 * Typing, picking and focus moves arrive through signals and the event filter, go to the engine's
 * handlers, and the result is shown again from the model, which stays the authority. The showing_
 * flag keeps such a redraw from being taken for typing, and focusUnseen_ does the same for focus
 * moves the panel makes itself. Sizes are held in twips and converted when a widget is placed, so
 * rows added later take the current widths.
 */
#include "quillmark/mainwindow/index_panel.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>

#include "quillmark/engine/panel/field_colour.h"
#include "quillmark/engine/panel/field_entry.h"
#include "quillmark/engine/panel/index_fields.h"
#include "quillmark/engine/panel/list_index.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/windows/twips.h"

namespace quillmark {

namespace {

// The designed rows; RefreshIndex adds the others and never removes these.
constexpr int kDesignedRows = 5;
// These sizes are in twips, like the literals passed to Place, and need TwipsToPixels before they
// reach a widget.
constexpr int kRowLeft = 60;
constexpr int kLabelHeight = 255;
constexpr int kBoxHeight = 315;
constexpr int kScrollWidth = 255;

// Names and places a new widget, then returns it with its own type, so that creation and layout
// fit in one expression. The position is relative to the widget's parent.
template <typename W>
W* Place(W* w, const char* name, int left, int top, int width, int height) {
  w->setObjectName(QString::fromLatin1(name));
  const QWidget& ref = *w;
  w->setGeometry(TwipsToPixels(left, ref), TwipsToPixels(top, ref), TwipsToPixels(width, ref),
                 TwipsToPixels(height, ref));
  return w;
}

QColor ColourOf(BoxColour colour) {
  switch (colour) {
    case BoxColour::Blue: return QColor(0, 0, 255);
    case BoxColour::Red: return QColor(255, 0, 0);
    case BoxColour::Black: break;
  }
  return QColor(0, 0, 0);
}

// A copy of the box's list in order, for comparison with the model's items and for the prefix
// search in GetListIndex.
QStringList ItemsOf(const QComboBox& box) {
  QStringList items;
  for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
  return items;
}

}  // namespace

// The designed controls; the rows beyond the five designed ones are made by
// RefreshIndex. The field frame has no border, so its caption never shows and
// the rows start at its top.
IndexPanel::IndexPanel(QuillmarkState& qm, QWidget* parent) : QWidget(parent), qm_(qm) {
  setObjectName(QStringLiteral("frmIndex"));
  // The frame must exist before the scroll bar and the rows, which are created as its children.
  fraIndexFields_ = Place(new QWidget(this), "fraIndexFields", 120, kIndexFieldsTop, frameWidth_, 5 * kFieldRowPitch);
  fraIndexFields_->setAccessibleName(QStringLiteral("Index Fields"));
  vscIndex_ = Place(new QScrollBar(Qt::Vertical, fraIndexFields_), "vscIndex", scrollLeft_, 120, kScrollWidth,
                    5 * kFieldRowPitch - 100);
  vscIndex_->setRange(0, 0);
  vscIndex_->setSingleStep(1);
  vscIndex_->setPageStep(1);
  vscIndex_->hide();
  for (int i = 0; i < kDesignedRows; ++i) AddRow();
  cmdSetAll_ = Place(new QPushButton(QStringLiteral("Save All"), this), "cmdSetAll", 120, 4175, 1095, 495);
  cmdSetIndex_ = Place(new QPushButton(QStringLiteral("Save Index"), this), "cmdSetIndex", 1320, 4175, 1095, 495);
  cmdSetIndex_->setDefault(true);
  frmMouse_ = Place(new QGroupBox(QStringLiteral("Mouse Action"), this), "frmMouse", 120, 4680, 2580, 1815);
  lblImageFile_ = Place(new QLabel(QStringLiteral("Image File Name"), this), "lblImageFile", 120, 6600, 2175, 255);
  txtImageFile_ = Place(new QLineEdit(this), "txtImageFile", 120, 6840, imageBoxWidth_, kImageFileBoxHeight);
  // The rebuild puts the box 200 twips under the label, less than a line of
  // the usual fonts: the text starts at the label's top and is drawn over the
  // box's edge rather than under it.
  lblImageFile_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblImageFile_->raise();
  cmdImageFile_ = Place(new QPushButton(QStringLiteral("Browse"), this), "cmdImageFile", 120, 7200, 1095, 375);
  cmdImageOpen_ = Place(new QPushButton(QStringLiteral("Open"), this), "cmdImageOpen", 1320, 7200, 1095, 375);
  connect(vscIndex_, &QScrollBar::valueChanged, this, [this] { vscIndex_Change(); });
}

void IndexPanel::SetTwips(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(TwipsToPixels(left, *this), TwipsToPixels(top, *this), TwipsToPixels(width, *this),
                 TwipsToPixels(height, *this));
}

// A row made as a copy of the first: same left edge and size, empty, in the
// tab order right after the box above it.
void IndexPanel::AddRow() {
  // Read before the row is stored, so it is the new row's index. The signal handlers below capture
  // it; it stays right because SyncRows removes rows from the end only.
  const int field = FieldRowCount();
  auto* label =
      Place(new QLabel(fraIndexFields_), "lblIndex", kRowLeft, CaptionTop(field, 0), labelWidth_, kLabelHeight);
  auto* box = Place(new QComboBox(fraIndexFields_), "cboIndex", kRowLeft, BoxTop(field, 0), fieldWidth_, kBoxHeight);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setCompleter(nullptr);  // the engine completes from the list itself
  box->installEventFilter(this);
  // Both the box and its line edit are watched, so Return is caught whichever of the two receives
  // the key.
  box->lineEdit()->installEventFilter(this);
  box->setToolTip(QStringLiteral("Index value for Field #%1").arg(field + 1));
  if (!boxes_.empty()) {
    // A row added while the first box is disabled starts disabled too; ShowRow later sets the
    // state from the model.
    box->setEnabled(boxes_.front()->isEnabled());
    QWidget::setTabOrder(boxes_.back(), box);
  }
  // Qt leaves a child hidden when it is created under a parent that is already visible, so both
  // need an explicit show.
  label->show();
  box->show();
  connect(box, &QComboBox::editTextChanged, this, [this, field](const QString& text) { BoxEdited(field, text); });
  // Qt emits activated for the operator's choice, not for index changes made by code, so filling
  // the list in ShowRow does not count as a pick.
  connect(box, &QComboBox::activated, this, [this, field] { BoxPicked(field); });
  labels_.push_back(label);
  boxes_.push_back(box);
}

// Rows follow the model's boxes; the designed ones stay, hidden when the job
// has fewer fields.
void IndexPanel::SyncRows() {
  // With 8 boxes in the model there are 8 rows; if it drops to 3, rows 7, 6 and 5 are deleted and
  // 5 remain, of which ShowModel hides the last two.
  const size_t wanted = qm_.panel.boxes.size();
  while (boxes_.size() < wanted) AddRow();
  while (boxes_.size() > std::max<size_t>(wanted, kDesignedRows)) {
    delete boxes_.back();
    delete labels_.back();
    boxes_.pop_back();
    labels_.pop_back();
  }
}

// The engine rebuilds the model first, then the rows are matched to it and filled. Without a
// geometry the texts are still shown, but the layout and the scroll position stay as they were.
void IndexPanel::RefreshIndex() {
  const std::optional<PanelGeometry> geometry = RefreshIndexFields(qm_);
  SyncRows();
  ShowModel();
  if (!geometry) return;
  PlaceBelow(*geometry);
  // setValue emits nothing when the value is already 0, and would emit once otherwise. Blocking
  // the signal and calling the handler directly lays the rows out once in both cases.
  const QSignalBlocker block(vscIndex_);
  vscIndex_->setValue(0);
  vscIndex_Change();
}

void IndexPanel::PlaceBelow(const PanelGeometry& g) {
  SetTwips(fraIndexFields_, 120, kIndexFieldsTop, frameWidth_, g.fieldsHeight);
  SetTwips(vscIndex_, scrollLeft_, 120, kScrollWidth, g.scrollHeight);
  // Lowering the maximum can clamp the scroll value, which emits valueChanged and runs
  // vscIndex_Change at this point.
  vscIndex_->setMaximum(g.scrollMaximum);
  vscIndex_->setVisible(g.scrollVisible);
  const auto moveTo = [this](QWidget* w, int topTwips) { w->move(w->x(), TwipsToPixels(topTwips, *this)); };
  moveTo(cmdSetAll_, g.setButtonsTop);
  moveTo(cmdSetIndex_, g.setButtonsTop);
  moveTo(frmMouse_, g.mouseTop);
  moveTo(lblImageFile_, g.imageLabelTop);
  moveTo(txtImageFile_, g.imageBoxTop);
  moveTo(cmdImageFile_, g.imageButtonsTop);
  moveTo(cmdImageOpen_, g.imageButtonsTop);
}

// The engine turns the scroll value into the first row, against which all rows are then moved,
// hidden ones included. Rows outside the frame are clipped by it, being its children.
void IndexPanel::vscIndex_Change() {
  const int first = ScrollIndexFields(qm_, vscIndex_->value());
  for (int field = 0; field < FieldRowCount(); ++field) {
    labels_[size_t(field)]->move(TwipsToPixels(kRowLeft, *this), TwipsToPixels(CaptionTop(field, first), *this));
    boxes_[size_t(field)]->move(TwipsToPixels(kRowLeft, *this), TwipsToPixels(BoxTop(field, first), *this));
  }
}

void IndexPanel::SetColor(int field) {
  quillmark::SetColor(qm_, field);
  // The row is redrawn only if both the model and the panel have it; ShowRow itself does not check
  // its index.
  if (field >= 0 && size_t(field) < qm_.panel.boxes.size() && field < FieldRowCount()) ShowRow(field);
}

int IndexPanel::GetListIndex(int field) const {
  const QComboBox* box = cboIndex(field);
  return box ? quillmark::GetListIndex(qm_, field, box->currentText(), ItemsOf(*box)) : -1;
}

// Matches the number of rows first, so that each model box has a row; designed rows beyond the
// model are hidden rather than deleted.
void IndexPanel::ShowModel() {
  SyncRows();
  for (int field = 0; field < FieldRowCount(); ++field) {
    if (size_t(field) < qm_.panel.boxes.size()) {
      ShowRow(field);
    } else {
      labels_[size_t(field)]->hide();
      boxes_[size_t(field)]->hide();
    }
  }
}

void IndexPanel::ShowRow(int field) {
  const FieldBox& model = qm_.panel.box(field);
  QLabel* label = labels_[size_t(field)];
  QComboBox* box = boxes_[size_t(field)];
  // Saved and restored instead of simply cleared, so a nested call does not end the outer call's
  // protection. While the flag is set, the text changes below reach BoxEdited and are dropped
  // there.
  const bool wasShowing = showing_;
  showing_ = true;
  label->setText(model.caption);
  label->setVisible(model.visible);
  // The list is rebuilt only if it differs. Adding items to an empty combo box selects the first
  // one, so the index is set back to -1 before the model's text goes in.
  if (ItemsOf(*box) != model.items) {
    box->clear();
    box->addItems(model.items);
    box->setCurrentIndex(-1);
  }
  // Setting the text moves the caret to the end, so an equal text is left alone and the operator's
  // caret stays put.
  if (box->currentText() != model.text) box->setEditText(model.text);
  QPalette palette = box->palette();
  palette.setColor(QPalette::Text, ColourOf(model.colour));
  box->setPalette(palette);
  box->setEnabled(model.enabled && !boxesHeld_);
  box->setVisible(model.visible);
  showing_ = wasShowing;
}

// Holds or releases the boxes around a wait. A repeated call with the same state does nothing;
// otherwise a second hold would overwrite the remembered focus with the panel's own parked one.
void IndexPanel::HoldBoxes(bool held) {
  if (held == boxesHeld_) return;
  focusUnseen_ = true;
  if (held) {
    QWidget* focus = QApplication::focusWidget();
    focusBeforeHold_ = focus && isAncestorOf(focus) ? focus : nullptr;
    // Parked on the panel, so disabling a box does not walk the focus
    // through the others.
    if (focusBeforeHold_) setFocus(Qt::OtherFocusReason);
    boxesHeld_ = true;
    ShowModel();
  } else {
    boxesHeld_ = false;
    ShowModel();
    // The focus goes back only if it is still parked on the panel; if it has moved elsewhere
    // meanwhile, it stays there. The boxes must be enabled again first, hence ShowModel above. The
    // QPointer turns null if the box was deleted during the wait.
    if (focusBeforeHold_ && focusBeforeHold_->isEnabled() && focusBeforeHold_->isVisible() &&
        QApplication::focusWidget() == this)
      focusBeforeHold_->setFocus(Qt::OtherFocusReason);
    focusBeforeHold_ = nullptr;
  }
  focusUnseen_ = false;
}

// What the operator types goes into the model, whose change handler may
// complete or colour it; the box then shows what the model holds.
void IndexPanel::BoxEdited(int field, const QString& text) {
  if (showing_ || size_t(field) >= qm_.panel.boxes.size()) return;
  FieldBox& model = qm_.panel.box(field);
  model.text = text;
  model.dataChanged = true;
  // The caret is taken from the line edit before the change handler runs, so the handler works
  // with the place where the operator typed.
  model.SelectFrom(boxes_[size_t(field)]->lineEdit()->cursorPosition());
  model.selectionLength = 0;
  if (qm_.seams.FieldBoxChanged) qm_.seams.FieldBoxChanged(qm_, field);
  ShowRow(field);
  // Needed after ShowRow, because a completed text put into the box leaves the caret at its end.
  ShowCaret(field);
}

// A pick that changes the text has already gone through BoxEdited; this adds the engine's click
// handling and shows its result.
void IndexPanel::BoxPicked(int field) {
  if (showing_ || size_t(field) >= qm_.panel.boxes.size()) return;
  cboIndex_Click(qm_, field);
  ShowRow(field);
}

// The model's caret and selection in the box's line edit: a completion
// leaves the completed part selected, so typing on replaces it.
void IndexPanel::ShowCaret(int field) {
  const FieldBox& model = qm_.panel.box(field);
  QLineEdit* edit = boxes_[size_t(field)]->lineEdit();
  // If "Sm" was completed to "Smith" with start 2 and length 3, "ith" is selected and the next key
  // replaces it.
  if (model.selectionLength > 0)
    edit->setSelection(model.selectionStart, model.selectionLength);
  else
    edit->setCursorPosition(model.caret);
}

void IndexPanel::BoxEntered(int field) {
  if (size_t(field) >= qm_.panel.boxes.size()) return;
  cboIndex_GotFocus(qm_, field);
  ShowModel();
  ShowCaret(field);
  // The entry handler may have changed the model's scroll value; setting the bar to it fires
  // vscIndex_Change, which moves the rows.
  if (vscIndex_->value() != qm_.panel.scrollValue) vscIndex_->setValue(qm_.panel.scrollValue);
}

// Leaving never keeps the focus in the box: a red box is what a save refuses.
void IndexPanel::BoxLeft(int field) {
  if (size_t(field) >= qm_.panel.boxes.size()) return;
  cboIndex_LostFocus(qm_, field);
  bool cancel = false;
  // The handler needs somewhere to put its verdict, but cancel is not read afterwards.
  cboIndex_Validate(qm_, field, cancel);
  ShowModel();
}

int IndexPanel::FieldOf(const QObject* watched) const {
  for (size_t i = 0; i < boxes_.size(); ++i) {
    if (watched == boxes_[i] || watched == boxes_[i]->lineEdit()) return int(i);
  }
  return -1;
}

// A message box, a menu or another window taking the focus is no entering
// or leaving of a box.
bool IndexPanel::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  const int field = FieldOf(watched);
  if (field < 0) return QWidget::eventFilter(watched, event);
  if (type == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return QWidget::eventFilter(watched, event);
    cmdSetIndex_->click();
    // Returning true ends the key here, so the combo box does not also act on Return.
    return true;
  }
  if (focusUnseen_) return QWidget::eventFilter(watched, event);
  const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
  const bool byThisWindow =
      reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason;
  // Focus events count on the combo box alone; one seen on its line edit is passed on, so a single
  // entry does not run the handlers twice. Opening the drop-down list has the popup reason and is
  // no leaving.
  if (watched == boxes_[size_t(field)] && byThisWindow) {
    if (type == QEvent::FocusIn)
      BoxEntered(field);
    else
      BoxLeft(field);
  }
  return QWidget::eventFilter(watched, event);
}

void IndexPanel::ApplyWidth(int panelTwips) {
  // The current frame and field widths go in along with the new panel width, so the members must
  // still hold the old values when this is called.
  const PanelWidths w = PanelWidthsFor(panelTwips, kScrollWidth, frameWidth_, fieldWidth_);
  fieldWidth_ = w.fieldWidth;
  labelWidth_ = w.fieldWidth;
  frameWidth_ = w.frameWidth;
  scrollLeft_ = w.scrollLeft;
  imageBoxWidth_ = w.imageBoxWidth;
  fraIndexFields_->resize(TwipsToPixels(frameWidth_, *this), fraIndexFields_->height());
  vscIndex_->move(TwipsToPixels(scrollLeft_, *this), vscIndex_->y());
  txtImageFile_->resize(TwipsToPixels(imageBoxWidth_, *this), txtImageFile_->height());
  for (int field = 0; field < FieldRowCount(); ++field) {
    boxes_[size_t(field)]->resize(TwipsToPixels(fieldWidth_, *this), boxes_[size_t(field)]->height());
    labels_[size_t(field)]->resize(TwipsToPixels(labelWidth_, *this), labels_[size_t(field)]->height());
  }
}

// Returns nullptr for a negative index or one past the last row, so callers must test the result
// as GetListIndex does.
QComboBox* IndexPanel::cboIndex(int field) const {
  return field >= 0 && field < FieldRowCount() ? boxes_[static_cast<size_t>(field)] : nullptr;
}

QLabel* IndexPanel::lblIndex(int field) const {
  return field >= 0 && field < static_cast<int>(labels_.size()) ? labels_[static_cast<size_t>(field)] : nullptr;
}

}  // namespace quillmark
