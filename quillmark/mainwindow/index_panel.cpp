#include "quillmark/mainwindow/index_panel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/mainwindow/twips.h"

namespace quillmark {

namespace {

template <typename W>
W* Place(W* w, const char* name, int left, int top, int width, int height) {
  w->setObjectName(QString::fromLatin1(name));
  const QWidget& ref = *w;
  w->setGeometry(TwipsToPixels(left, ref), TwipsToPixels(top, ref), TwipsToPixels(width, ref),
                 TwipsToPixels(height, ref));
  return w;
}

}  // namespace

// The designed controls; the rows beyond the five designed ones are made by
// RefreshIndex.
IndexPanel::IndexPanel(QuillmarkState& qm, QWidget* parent) : QWidget(parent), qm_(qm) {
  setObjectName(QStringLiteral("frmIndex"));
  fraIndexFields_ =
      Place(new QGroupBox(QStringLiteral("Index Fields"), this), "fraIndexFields", 120, 1115, 2655, 5 * 735);
  vscIndex_ = Place(new QScrollBar(Qt::Vertical, fraIndexFields_), "vscIndex", 2280, 120, 255, 5 * 735 - 100);
  for (int i = 0; i < 5; ++i) {
    auto* label = Place(new QLabel(fraIndexFields_), "lblIndex", 60, i * 735, 2175, 255);
    auto* box = Place(new QComboBox(fraIndexFields_), "cboIndex", 60, i * 735 + 240, 2155, 315);
    box->setEditable(true);
    box->setToolTip(QStringLiteral("Index value for Field #%1").arg(i + 1));
    labels_.push_back(label);
    boxes_.push_back(box);
  }
  cmdSetAll_ = Place(new QPushButton(QStringLiteral("Save All"), this), "cmdSetAll", 120, 4175, 1095, 495);
  cmdSetIndex_ = Place(new QPushButton(QStringLiteral("Save Index"), this), "cmdSetIndex", 1320, 4175, 1095, 495);
  frmMouse_ = Place(new QGroupBox(QStringLiteral("Mouse Action"), this), "frmMouse", 120, 4680, 2580, 1815);
  lblImageFile_ = Place(new QLabel(QStringLiteral("Image File Name"), this), "lblImageFile", 120, 6600, 2175, 255);
  txtImageFile_ = Place(new QLineEdit(this), "txtImageFile", 120, 6840, 2535, 315);
  cmdImageFile_ = Place(new QPushButton(QStringLiteral("Browse"), this), "cmdImageFile", 120, 7200, 1095, 375);
  cmdImageOpen_ = Place(new QPushButton(QStringLiteral("Open"), this), "cmdImageOpen", 1320, 7200, 1095, 375);
}

void IndexPanel::RefreshIndex() {}
void IndexPanel::vscIndex_Change() {}
void IndexPanel::SetColor(int) {}
int IndexPanel::GetListIndex(int) const {
  return -1;
}
void IndexPanel::ShowModel() {}
void IndexPanel::ApplyWidth(int) {}

QComboBox* IndexPanel::cboIndex(int field) const {
  return field >= 0 && field < FieldRowCount() ? boxes_[static_cast<size_t>(field)] : nullptr;
}

QLabel* IndexPanel::lblIndex(int field) const {
  return field >= 0 && field < static_cast<int>(labels_.size()) ? labels_[static_cast<size_t>(field)] : nullptr;
}

}  // namespace quillmark
