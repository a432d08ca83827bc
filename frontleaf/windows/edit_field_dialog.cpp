#include "frontleaf/windows/edit_field_dialog.h"

#include <QFrame>
#include <QLabel>

#include "frontleaf/windows/source_controls.h"

namespace frontleaf {
namespace {

// The designed layout in pixels (15 twips a pixel).
constexpr int kWidth = 460;
constexpr int kMargin = 8;
constexpr int kFrameTop = 56;
constexpr int kBelowFrame = 2;
constexpr int kExtraHeight = 1420 / 15;
constexpr int kBoxHeight = 22;
constexpr std::array<int, 4> kFrameHeights{1, 420 / 15, 420 / 15, 1095 / 15};

bool TakesCycle(int type) {
  return type == kLabelFromTextFile || type == kLabelFromDataSource || type == kBarCodeFromTextFile ||
         type == kBarCodeFromDataSource;
}

bool TakesDisplayName(int type) {
  return type == kBarCodeTyped || type == kBarCodePickedFromTextFile || type == kBarCodeFromTextFile ||
         type == kBarCodePickedFromDataSource || type == kBarCodeFromDataSource;
}

// A caption and its box on one line of a frame.
QLineEdit* Row(QFrame* frame, const QString& caption, const char* name, int y, int boxWidth) {
  auto* label = new QLabel(caption, frame);
  label->setGeometry(0, y, 110, kBoxHeight);
  auto* box = new QLineEdit(frame);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(112, y, boxWidth, kBoxHeight);
  return box;
}

}  // namespace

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
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("editFrm"));
  setWindowTitle(QStringLiteral("Edit Field"));
  auto* nameLabel = new QLabel(QStringLiteral("Name"), this);
  nameLabel->setGeometry(kMargin, kMargin, 110, kBoxHeight);
  txtName_ = new QLineEdit(this);
  txtName_->setObjectName(QStringLiteral("txtName"));
  txtName_->setGeometry(kMargin + 112, kMargin, kWidth - 2 * kMargin - 112, kBoxHeight);
  for (int k = 0; k < 4; ++k) {
    frames_[k] = new QFrame(this);
    frames_[k]->setObjectName(QStringLiteral("frameType(%1)").arg(k));
    frames_[k]->setFrameShape(QFrame::NoFrame);
    frames_[k]->setGeometry(kMargin, kFrameTop, kWidth - 2 * kMargin, kFrameHeights[k]);
    frames_[k]->hide();
  }
  const int full = kWidth - 2 * kMargin - 112;
  txtTemplate_ = Row(frames_[1], QStringLiteral("Template"), "txtTemplate", 2, full);
  txtTextFile_ = Row(frames_[2], QStringLiteral("Text File"), "txtTextFile", 2, full - 80);
  auto* browse = new QPushButton(QStringLiteral("Browse..."), frames_[2]);
  browse->setObjectName(QStringLiteral("cmdBrowse"));
  browse->setGeometry(112 + full - 76, 1, 76, kBoxHeight + 2);
  txtCnStr_ = Row(frames_[3], QStringLiteral("Connection String"), "txtCnStr", 2, full);
  txtDB_ = Row(frames_[3], QStringLiteral("Table"), "txtDB", 26, full);
  txtTable_ = Row(frames_[3], QStringLiteral("Column"), "txtTable", 50, full);
  ckCycle_ = new QCheckBox(QStringLiteral("Cycle"), this);
  ckCycle_->setObjectName(QStringLiteral("ckCycle"));
  ckDispName_ = new QCheckBox(QStringLiteral("Display name next to barcode"), this);
  ckDispName_->setObjectName(QStringLiteral("ckDispName"));
  ckCycle_->hide();
  ckDispName_->hide();
  cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
  cmdOK_->setObjectName(QStringLiteral("cmdOK"));
  cmdCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  cmdOK_->setDefault(true);

  connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cmdCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this] { cmdBrowse_Click(); });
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
  const int below = frame->geometry().bottom() + 1 + kBelowFrame;
  ckCycle_->setGeometry(kMargin, below, 70, 24);
  ckDispName_->setGeometry(kMargin + 70, below, 210, 24);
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
