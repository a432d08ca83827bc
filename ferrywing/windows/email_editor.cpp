/*
 * Ties the e-mail form's widgets to an EmailEditor model, which holds the file set list and the
 * message of the selected line. Edits in the form lead to UpdateCurCom and picking a line leads to
 * RetrieveCurCom, while FillWidgets and StoreWidgets copy between model and widgets in the two
 * directions. The list selection decides whose message the boxes show, so adding and removing a
 * line call UpdateCurCom before another line is selected.
 */
#include "ferrywing/windows/email_editor.h"

#include "ferrywing/engine/email_transfer.h"
#include "ui_email_editor.h"

namespace ferrywing::windows {

bool ReadsAsNumber(const QString& text) {
  return ReadLimitBox(text).has_value();
}

frmEmail::frmEmail(EditorHost& host, EmailEditor& model, common::Prompter& prompter, QWidget* parent)
    : EditorFrame(host, parent), ui_(std::make_unique<Ui::frmEmail>()), model_(model), prompter_(prompter) {
  ui_->setupUi(this);
  StyleEditorTitles(*this, {ui_->lblFileSets, ui_->Label4}, true);
  TakeDesignLayout({"lblFileSets", "Shape3",       "cmbAvailableFS", "cmdAddFileSet",  "cmdRemoveFileSet",
                    "lstCurFS",    "Label4",       "Shape5",         "lblTo",          "txtTo",
                    "lblSubject",  "txtSubject",   "lblCC",          "txtCC",          "lblLimitAttach",
                    "opLimitSize", "txtLimitSize", "opLimitNumber",  "txtLimitNumber", "txtBody"});
  AddGrip("imgSplitter", "picSplitter", false, palette().color(QPalette::Mid));

  for (QLineEdit* box : {ui_->txtTo, ui_->txtSubject, ui_->txtCC}) {
    connect(box, &QLineEdit::textChanged, this, &frmEmail::TextEdited);
  }
  connect(ui_->txtBody, &QPlainTextEdit::textChanged, this, [this] { TextEdited(ui_->txtBody->toPlainText()); });
  for (QLineEdit* box : {ui_->txtLimitNumber, ui_->txtLimitSize}) {
    connect(box, &QLineEdit::textChanged, this, [this](const QString& text) {
      if (ReadsAsNumber(text)) UpdateCurCom();
    });
  }
  for (QRadioButton* option : {ui_->opLimitNumber, ui_->opLimitSize}) {
    connect(option, &QRadioButton::clicked, this, [this] { UpdateCurCom(); });
  }
  // itemClicked comes from the mouse only; setCurrentRow does not emit it, which is why SelectRow
  // repeats these two steps for selections made in code.
  connect(ui_->lstCurFS, &QListWidget::itemClicked, this, [this] {
    FollowSelection();
    RetrieveCurCom();
  });
  connect(ui_->cmdAddFileSet, &QPushButton::clicked, this, &frmEmail::AddFileSet);
  connect(ui_->cmdRemoveFileSet, &QPushButton::clicked, this, &frmEmail::RemoveFileSet);
  RefillOnFocus(ui_->cmbAvailableFS);

  LoadFrame({SingleSplitterStart(host_.ScaleWidth())});
  FollowSelection();
}

frmEmail::~frmEmail() = default;

// Emptying a box does not call UpdateCurCom by itself. The clear() calls in RemoveFileSet
// therefore pass through here without effect.
void frmEmail::TextEdited(const QString& text) {
  if (!text.isEmpty()) UpdateCurCom();
}

void frmEmail::FollowSelection() {
  const bool selected = !ui_->lstCurFS->selectedItems().isEmpty();
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->lblTo, ui_->txtTo, ui_->lblSubject, ui_->txtSubject,
                                                    ui_->txtBody, ui_->lblLimitAttach, ui_->opLimitSize,
                                                    ui_->opLimitNumber, ui_->txtLimitSize, ui_->txtLimitNumber}) {
    w->setEnabled(selected);
  }
}

// Selecting a line shows its message, as a click does; showing is no edit.
void frmEmail::SelectRow(int row) {
  ui_->lstCurFS->setCurrentRow(row);
  FollowSelection();
  RetrieveCurCom();
}

void frmEmail::Activate() {
  if (ui_->lstCurFS->selectedItems().isEmpty() && ui_->lstCurFS->count() > 0) SelectRow(0);
  FollowSelection();
}

void frmEmail::AddFileSet() {
  RetrieveCurCom();
  const QString name = ui_->cmbAvailableFS->currentText();
  // The component keys file sets without regard to case, so a name that
  // differs only in case would share the listed set's message.
  if (ListHolds(ui_->lstCurFS, name)) {
    return EditorMessage(prompter_, QStringLiteral("File set already exists in the list."));
  }
  if (IsNoFileSetChoice(name)) return EditorMessage(prompter_, QStringLiteral("Please select a file set to be added."));
  ui_->lstCurFS->addItem(name);
  // The new line goes through UpdateCurCom before SelectRow calls RetrieveCurCom: FillWidgets
  // rebuilds the list from the model alone, so a line the model lacks would not come back.
  UpdateCurCom();
  SelectRow(ui_->lstCurFS->count() - 1);
  FollowSelection();
  // setChecked does not emit clicked, so the option's handler stays silent and UpdateCurCom has to
  // be called here. The two setText calls below need no such help: a changed text emits
  // textChanged, and both values read as numbers.
  ui_->opLimitNumber->setChecked(true);
  UpdateCurCom();
  ui_->txtLimitNumber->setText(QStringLiteral("1"));
  ui_->txtLimitSize->setText(QStringLiteral("1024"));
}

void frmEmail::RemoveFileSet() {
  const QList<QListWidgetItem*> selected = ui_->lstCurFS->selectedItems();
  if (selected.isEmpty()) return EditorMessage(prompter_, QStringLiteral("Please select a file set to remove."));
  // Deleting a QListWidgetItem also takes it out of its list. Qt may then make a neighbour
  // current, so the selection is cleared; otherwise StoreWidgets could pair that neighbour with
  // the removed line's message, which the boxes still show.
  delete selected.front();
  ui_->lstCurFS->clearSelection();
  UpdateCurCom();
  RetrieveCurCom();
  if (ui_->lstCurFS->count() > 0) {
    SelectRow(0);
  } else {
    // With no line selected FillWidgets returns before it reaches the message boxes, so an emptied
    // list needs its reset here.
    ui_->txtSubject->clear();
    ui_->txtTo->clear();
    ui_->txtBody->clear();
    ui_->txtLimitNumber->setText(QStringLiteral("1"));
    ui_->txtLimitSize->setText(QStringLiteral("1024"));
  }
  FollowSelection();
}

void frmEmail::FillWidgets() {
  ui_->lstCurFS->clear();
  ui_->lstCurFS->addItems(model_.lstCurFS);
  if (model_.selectedFS < 0 || model_.selectedFS >= ui_->lstCurFS->count()) return;
  ui_->lstCurFS->setCurrentRow(model_.selectedFS);
  ui_->txtTo->setText(model_.txtTo);
  ui_->txtCC->setText(model_.txtCC);
  ui_->txtSubject->setText(model_.txtSubject);
  // The model keeps CR LF and the text box uses LF, so the replacement works on a copy. A body of
  // "a", CR LF, "b" is four characters in the model and three in the box, and StoreWidgets makes
  // it four again.
  QString body = model_.txtBody;
  ui_->txtBody->setPlainText(body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  (model_.opLimitNumber ? ui_->opLimitNumber : ui_->opLimitSize)->setChecked(true);
  ui_->txtLimitNumber->setText(model_.txtLimitNumber);
  ui_->txtLimitSize->setText(model_.txtLimitSize);
}

void frmEmail::StoreWidgets() {
  model_.lstCurFS.clear();
  // Stays -1 when no line is selected, the value FillWidgets takes as nothing to show.
  model_.selectedFS = -1;
  for (int i = 0; i < ui_->lstCurFS->count(); ++i) {
    model_.lstCurFS.append(ui_->lstCurFS->item(i)->text());
    if (ui_->lstCurFS->item(i)->isSelected()) model_.selectedFS = i;
  }
  model_.txtTo = ui_->txtTo->text();
  model_.txtCC = ui_->txtCC->text();
  model_.txtSubject = ui_->txtSubject->text();
  model_.txtBody = ui_->txtBody->toPlainText().replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  model_.opLimitNumber = ui_->opLimitNumber->isChecked();
  // A limit box that does not read as a number keeps the stored value.
  model_.txtLimitNumber = ReadsAsNumber(ui_->txtLimitNumber->text()) ? ui_->txtLimitNumber->text() : QString();
  model_.txtLimitSize = ReadsAsNumber(ui_->txtLimitSize->text()) ? ui_->txtLimitSize->text() : QString();
}

void frmEmail::SizeControls(const std::vector<int>& positions) {
  LayoutEmail(layout_, positions[0], WidthTwips(), HeightTwips());
}

}  // namespace ferrywing::windows
