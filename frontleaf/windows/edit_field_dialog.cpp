/*
 * Lets the user edit one existing field through a form that shows only the boxes its kind uses.
 * FrameOf turns the node's kind into a frame number, and that number picks the frame to show, the
 * dialog's height and which boxes Load fills and cmdOK_Click reads back. The node is held by
 * reference and is written only in cmdOK_Click, so Cancel leaves it as it was, and it must outlive
 * the dialog. TakesCycle and TakesDisplayName decide in the same way for the two check boxes, both
 * when loading and when saving.
 */
#include "frontleaf/windows/edit_field_dialog.h"

#include <QFrame>

#include "frontleaf/windows/source_controls.h"
#include "ui_edit_field_dialog.h"

namespace frontleaf {
namespace {

// The parts of the layout that move with the shown frame, in pixels (15
// twips a pixel); the fixed controls are placed in the form file.
constexpr int kWidth = 460;
constexpr int kMargin = 8;
constexpr int kBelowFrame = 2;
// Integer division drops the fraction, so 1420 / 15 is 94. With the data source frame's 1095 / 15
// = 73 the dialog becomes 167 pixels high.
constexpr int kExtraHeight = 1420 / 15;
// Indexed by the result of FrameOf, like frames_, so a new frame number needs an entry in both.
constexpr std::array<int, 4> kFrameHeights{1, 420 / 15, 420 / 15, 1095 / 15};

// Load and cmdOK_Click both ask this, so a kind whose box stays hidden keeps its stored Cycle
// value instead of taking the box's state.
bool TakesCycle(int type) {
  return type == kLabelFromTextFile || type == kLabelFromDataSource || type == kBarCodeFromTextFile ||
         type == kBarCodeFromDataSource;
}

bool TakesDisplayName(int type) {
  return type == kBarCodeTyped || type == kBarCodePickedFromTextFile || type == kBarCodeFromTextFile ||
         type == kBarCodePickedFromDataSource || type == kBarCodeFromDataSource;
}

}  // namespace

editFrm::~editFrm() = default;

int editFrm::FrameOf(int fieldType) {
  switch (fieldType) {
    case kLabelTyped:
    case kBarCodeTyped: return 1;
    case kLabelFromTextFile:
    case kLabelPickedFromTextFile:
    case kBarCodePickedFromTextFile:
    case kBarCodeFromTextFile: return 2;
    case kLabelPickedFromDataSource:
    case kLabelFromDataSource:
    case kBarCodePickedFromDataSource:
    case kBarCodeFromDataSource: return 3;
    default: return 0;
  }
}

editFrm::editFrm(fieldInfo& editNode, common::FileDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      node_(editNode),
      dialogs_(dialogs),
      ui_(std::make_unique<Ui::editFrm>()) {
  ui_->setupUi(this);
  frames_ = {ui_->frameType_0, ui_->frameType_1, ui_->frameType_2, ui_->frameType_3};
  // Only the node's kind decides which frame and boxes show.
  for (QFrame* frame : frames_) frame->hide();
  ui_->ckCycle->hide();
  ui_->ckDispName->hide();
  txtName_ = ui_->txtName;
  txtTemplate_ = ui_->txtTemplate;
  txtTextFile_ = ui_->txtTextFile;
  txtCnStr_ = ui_->txtCnStr;
  txtDB_ = ui_->txtDB;
  txtTable_ = ui_->txtTable;
  ckCycle_ = ui_->ckCycle;
  ckDispName_ = ui_->ckDispName;
  cmdOK_ = ui_->cmdOK;
  cmdCancel_ = ui_->cmdCancel;

  connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->cmdBrowse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
  // Comes last because Load uses the box pointers and frames_ set above.
  Load();
}

void editFrm::Load() {
  const int type = node_.FieldType;
  shownFrame_ = FrameOf(type);
  txtName_->setText(node_.Name);
  switch (shownFrame_) {
    case 1: txtTemplate_->setText(node_.ExtraInfo); break;
    case 2: txtTextFile_->setText(node_.ExtraInfo); break;
    case 3: {
      // A reference of fewer parts (from a hand-made sheet) leaves the
      // missing boxes empty.
      const QStringList parts = node_.ExtraInfo.split(QLatin1Char('|'));
      txtCnStr_->setText(parts.value(0));
      txtDB_->setText(parts.value(1));
      txtTable_->setText(parts.value(2));
      break;
    }
    default: break;
  }
  if (TakesCycle(type)) {
    ckCycle_->setChecked(node_.Cycle);
    ckCycle_->show();
  }
  if (TakesDisplayName(type)) {
    ckDispName_->setChecked(node_.DisplayName);
    ckDispName_->show();
  }
  QFrame* frame = frames_[shownFrame_];
  frame->show();
  // QRect::bottom() is the last row inside the frame, hence the + 1. A frame at y 40 that is 28
  // high has its bottom at 67, so the row of controls starts at 70.
  const int below = frame->geometry().bottom() + 1 + kBelowFrame;
  ckCycle_->setGeometry(kMargin, below, 70, 24);
  ckDispName_->setGeometry(kMargin + 70, below, 210, 24);
  // Placed from the right edge: Cancel starts at 377 and OK at 298, which leaves 4 pixels between
  // them.
  cmdCancel_->setGeometry(kWidth - kMargin - 75, below, 75, 24);
  cmdOK_->setGeometry(kWidth - kMargin - 154, below, 75, 24);
  setFixedSize(kWidth, kFrameHeights[shownFrame_] + kExtraHeight);
}

void editFrm::cmdOK_Click() {
  const int type = node_.FieldType;
  node_.Name = txtName_->text();
  switch (shownFrame_) {
    case 1: node_.ExtraInfo = txtTemplate_->text(); break;
    case 2: node_.ExtraInfo = txtTextFile_->text(); break;
    case 3:
      // Joins the parts in the order Load splits them. Both separators are written even for empty
      // boxes, so "a|b" is saved as "a|b|".
      node_.ExtraInfo = txtCnStr_->text() + QLatin1Char('|') + txtDB_->text() + QLatin1Char('|') + txtTable_->text();
      break;
    default: break;
  }
  if (TakesCycle(type)) node_.Cycle = ckCycle_->isChecked();
  if (TakesDisplayName(type)) node_.DisplayName = ckDispName_->isChecked();
  accept();
}

void editFrm::cmdBrowse_Click() {
  BrowseInto(dialogs_, txtTextFile_, QString::fromLatin1(kTextFileFilter));
}

}  // namespace frontleaf
