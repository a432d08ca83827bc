// Data1's bar and cboAndOr in the main window, and the window's side of the
// database modes: the engine's control drives the boxes, txtImageFile, the
// Browse button and "Scan This File"; the document commands move its rows.

#include "quillmark/mainwindow/record_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>

#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/database/refresh_db.h"
#include "quillmark/mainwindow/index_panel.h"
#include "quillmark/mainwindow/main_window.h"
#include "quillmark/mainwindow/viewer_support.h"
#include "ui_main_window.h"

namespace quillmark {

namespace {

struct BarButton {
  RecordButton which;
  const char* name;
  const char* text;
  const char* tip;
};

// Row order is both the left-to-right order and the index into buttons_, which has room for four.
constexpr BarButton kBarButtons[] = {
    {RecordButton::First, "Data1_First", "|<", "First record"},
    {RecordButton::Previous, "Data1_Previous", "<", "Previous record"},
    {RecordButton::Next, "Data1_Next", ">", "Next record"},
    {RecordButton::Last, "Data1_Last", ">|", "Last record"},
};

}  // namespace

RecordBar::RecordBar(DataControl& data, QWidget* parent) : QWidget(parent), data_(data) {
  setObjectName(QStringLiteral("Data1"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  caption_ = new QLabel(this);
  caption_->setObjectName(QStringLiteral("Data1_Caption"));
  caption_->setMinimumWidth(120);
  caption_->setAlignment(Qt::AlignCenter);
  for (size_t i = 0; i < std::size(kBarButtons); ++i) {
    const BarButton& b = kBarButtons[i];
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setText(QString::fromLatin1(b.text));
    button->setToolTip(QString::fromLatin1(b.tip));
    button->setAutoRaise(true);
    // mayMove is looked up at each click, so the window can set it after the bar is built.
    connect(button, &QToolButton::clicked, this, [this, which = b.which] {
      if (!mayMove || mayMove()) data_.Click(which);
    });
    buttons_[i] = button;
    // The caption goes in just before the third button, which puts it between Previous and Next,
    // and its stretch takes the spare width.
    if (i == 2) layout->addWidget(caption_, 1);
    layout->addWidget(button);
  }
  ShowControl();
}

void RecordBar::ShowControl() {
  caption_->setText(data_.Caption);
  // A waiting save greys the bar without touching the control's own Enabled, so that setting
  // applies again once the count is back to 0.
  setEnabled(data_.Enabled && data_.SaveWaiting == 0);
}

QToolButton* RecordBar::button(RecordButton which) const {
  for (size_t i = 0; i < std::size(kBarButtons); ++i)
    if (kBarButtons[i].which == which) return buttons_[i];
  return nullptr;
}

// Links the window and the engine both ways: edits in the widgets go into the job and the image
// file's FieldBox, while the control's Changed callback brings its state back through ShowData1.
void frmQuillmark::BuildRecordBar() {
  DataControl& data = qm_.Data1();
  InstallDatabaseModes(qm_);
  cboAndOr_ = new QComboBox(ui_->StatusBar1);
  cboAndOr_->setObjectName(QStringLiteral("cboAndOr"));
  cboAndOr_->addItems({QStringLiteral("AND"), QStringLiteral("OR")});
  cboAndOr_->setToolTip(QStringLiteral("How the search values are joined"));
  // Connected after the items are added, because filling an empty combo box selects its first
  // entry and would write AND over the job's choice.
  connect(cboAndOr_, &QComboBox::currentTextChanged, this, [this](const QString& text) { qm_.job.cboAndOr = text; });
  data1_ = new RecordBar(data, ui_->StatusBar1);
  data1_->mayMove = [this] { return !RecordPinned(); };  // the shown record stays what the wait is for
  ui_->StatusBar1->addPermanentWidget(cboAndOr_);
  ui_->StatusBar1->addPermanentWidget(data1_);
  cboAndOr_->hide();
  data1_->hide();

  data.Changed = [this] { ShowData1(); };
  data.FocusField = [this](int field) {
    if (QComboBox* box = frmIndex_->cboIndex(field)) box->setFocus();
  };
  // textEdited fires for the user's typing but not for setText, so ShowData1 can refill the box
  // without marking the value as changed.
  connect(frmIndex_->txtImageFile(), &QLineEdit::textEdited, this, [this](const QString& text) {
    FieldBox& box = qm_.Data1().ImageFileBox();
    box.text = text;
    box.dataChanged = true;
  });
  // Yields null while the control is hidden or disabled, so callers must test the result.
  Data1RecordSet = [this]() -> platform::data::RecordSet* {
    DataControl& control = qm_.Data1();
    return control.Visible && control.Enabled ? control.OpenRecords() : nullptr;
  };
}

void frmQuillmark::ShowData1() {
  DataControl& data = qm_.Data1();
  data1_->ShowControl();
  // Called on every change, but only a step between zero and nonzero acts: a count going from 1 to
  // 2 returns early.
  HoldWhileSaveWaits(data.SaveWaiting > 0);
  // The job file's choice shows; anything but OR reads as AND (RefreshDB
  // refuses any other text before it runs a search).
  const QSignalBlocker quiet(cboAndOr_);
  // With signals blocked, showing index 0 for a text such as "XOR" leaves that text in the job.
  cboAndOr_->setCurrentIndex(qm_.job.cboAndOr.compare(QStringLiteral("OR"), Qt::CaseInsensitive) == 0 ? 1 : 0);
  // This only hides. A visible control doesn't bring the bar up by itself, since showing it is
  // left to the screen changes.
  if (!data.Visible) data1_->hide();
  // Without an image file column, the box, its button and the scan entry keep the state the screen
  // gave them.
  if (!data.ImageFileColumn().isEmpty()) {
    frmIndex_->txtImageFile()->setText(data.ImageFileBox().text);
    SetControlEnabled(frmIndex_->txtImageFile(), data.ImageFileBox().enabled);
    SetControlEnabled(frmIndex_->cmdImageFile(), data.ImageFileBox().enabled);
    SetControlEnabled(ui_->mScanThisFile, data.ScanThisFileEnabled);
  }
  frmIndex_->ShowModel();
}

}  // namespace quillmark
