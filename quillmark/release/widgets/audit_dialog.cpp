/*
 * Shows the index field audit of one batch and leaves it to BatchAudit to decide what Scan, Finish
 * and Cancel do. The constructor builds the fixed fields before the rows, because the rows live in
 * the frame and depend on the scroll bar made in that first step. Typed texts stay in the widgets
 * until Collect copies them into the audit, which Scan and Finish both need done before they call
 * it. A row's look follows its present flag, at first and after a successful scan.
 */
#include "quillmark/release/widgets/audit_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "platform/scan/scanner.h"
#include "platform/scan/widgets/scanner_dialogs.h"

namespace quillmark {
namespace {

const QColor kPresent(20, 128, 20);
const QColor kMissing(255, 0, 0);

}  // namespace

frmAudit::frmAudit(QuillmarkState& qm, BatchAudit& audit, QWidget* parent) : QDialog(parent), qm_(qm), audit_(audit) {
  setObjectName(QStringLiteral("frmAudit"));
  setWindowTitle(QStringLiteral("Index Field Audit"));
  setFixedSize(Px(kAuditWidth), Px(kAuditHeight));
  BuildFields();
  BuildRows();

  const WindowPlacement place = CentreAudit(qm.services.window().Placement());
  move(Px(place.left), Px(place.top));
}

// At 96 dpi, 120 twips give 8 pixels and 285 give 19; fractions go to the nearest pixel.
int frmAudit::Px(int twips) const {
  return qRound(twips * logicalDpiX() / 1440.0);
}

void frmAudit::Place(QWidget* w, int left, int top, int width, int height) const {
  w->setGeometry(Px(left), Px(top), Px(width), Px(height));
}

void frmAudit::BuildFields() {
  auto label = [this](const char* name, const QString& text, int left, int top, int width) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    Place(l, left, top, width, 240);
    return l;
  };
  label("lblUID", QStringLiteral("User Name"), 120, 120, 2175);
  txtUID_ = new QLineEdit(audit_.UserId, this);
  txtUID_->setObjectName(QStringLiteral("txtUID"));
  Place(txtUID_, 120, 360, 2175, 285);
  for (int i = 0; i < kAuditBatchBoxes; ++i) {
    const AuditBatchBox& box = audit_.Boxes()[i];
    // Columns start 1080 twips apart but are 1100 wide, so neighbours overlap by 20: box 0 spans
    // 2400 to 3500 and box 1 starts at 3480.
    const int left = 2400 + i * 1080;
    QLabel* name = label("lblBatchIndex", box.name, left, 120, 1100);
    name->setObjectName(QStringLiteral("lblBatchIndex_%1").arg(i));
    auto* text = new QLineEdit(box.text, this);
    text->setObjectName(QStringLiteral("txtBatchIndex_%1").arg(i));
    Place(text, left, 360, 1100, 285);
    // Boxes the audit does not show are hidden, not left out, so Collect finds no null entry in
    // txtBatchIndex_.
    name->setVisible(box.visible);
    text->setVisible(box.visible);
    txtBatchIndex_[i] = text;
  }
  label("lblBatchID", QStringLiteral("Batch ID: ") + audit_.BatchId(), 120, 720, 7455);
  label("lbl1", QStringLiteral("Audit Field Values"), 120, 960, 3495);
  label("lbl3", QStringLiteral("Reason Value Not Present"), 4560, 960, 2895);

  fraAudit_ = new QFrame(this);
  fraAudit_->setObjectName(QStringLiteral("fraAudit"));
  fraAudit_->setFrameShape(QFrame::NoFrame);
  Place(fraAudit_, 120, 1320, 7455, kAuditFrameHeight);
  vscAudit_ = new QScrollBar(Qt::Vertical, this);
  vscAudit_->setObjectName(QStringLiteral("vscAudit"));
  Place(vscAudit_, 7575, 1200, 255, 3930);
  connect(vscAudit_, &QScrollBar::valueChanged, this, &frmAudit::vscAudit_Change);

  auto button = [this](const char* name, const QString& text, int left) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a text box could
    // then press one.
    b->setAutoDefault(false);
    Place(b, left, 5280, 1095, 495);
    return b;
  };
  connect(button("cmdCancel", QStringLiteral("Cancel"), 2880), &QPushButton::clicked, this, &frmAudit::cmdCancel_Click);
  connect(button("cmdFinish", QStringLiteral("Finish"), 4200), &QPushButton::clicked, this, &frmAudit::cmdFinish_Click);
}

void frmAudit::BuildRows() {
  const int count = int(audit_.Rows().size());
  for (int i = 0; i < count; ++i) {
    Row row;
    row.lblAudit = new QLabel(audit_.Rows()[i].entry, fraAudit_);
    row.lblAudit->setObjectName(QStringLiteral("lblAudit_%1").arg(i));
    row.cmdScan = new QPushButton(QStringLiteral("Scan"), fraAudit_);
    row.cmdScan->setObjectName(QStringLiteral("cmdScan_%1").arg(i));
    row.cmdScan->setAutoDefault(false);
    row.cboReason = new QComboBox(fraAudit_);
    row.cboReason->setObjectName(QStringLiteral("cboReason_%1").arg(i));
    row.cboReason->setEditable(true);
    row.cboReason->addItems(audit_.Reasons());
    // Filling an empty combo box selects its first entry. Without this reset Collect would hand
    // over a reason nobody chose.
    row.cboReason->setCurrentIndex(-1);
    row.cboReason->setEditText(QString());
    connect(row.cmdScan, &QPushButton::clicked, this, [this, i] { cmdScan_Click(i); });
    // The row must be in rows_ first, as ShowRowState looks it up there.
    rows_.push_back(row);
    ShowRowState(i);
  }
  vscAudit_->setRange(0, std::max(0, AuditScrollMaximum(count)));
  vscAudit_->setPageStep(kAuditFrameHeight / kAuditRowPitch);
  vscAudit_->setEnabled(AuditScrollMaximum(count) > 0);
  // The bar's value is already 0, so setRange emits no valueChanged and the first layout has to be
  // asked for here.
  vscAudit_Change(0);
}

void frmAudit::ShowRowState(int row) {
  const bool present = audit_.Rows()[size_t(row)].present;
  const Row& r = rows_[size_t(row)];
  QPalette palette = r.lblAudit->palette();
  palette.setColor(QPalette::WindowText, present ? kPresent : kMissing);
  r.lblAudit->setPalette(palette);
  r.cmdScan->setEnabled(!present);
  r.cboReason->setEnabled(!present);
}

// Moves every row; the frame clips those outside it. Positions are relative to the frame, which
// starts at 120 twips, so the reason boxes at 4440 line up with their heading at 4560.
void frmAudit::vscAudit_Change(int value) {
  for (int i = 0; i < int(rows_.size()); ++i) {
    const int top = AuditRowTop(i, value);
    Place(rows_[size_t(i)].lblAudit, 0, top, 3495, 315);
    Place(rows_[size_t(i)].cmdScan, 3720, top, 615, 315);
    Place(rows_[size_t(i)].cboReason, 4440, top, 2895, 315);
  }
}

void frmAudit::Collect() {
  audit_.UserId = txtUID_->text();
  for (int i = 0; i < kAuditBatchBoxes; ++i) audit_.Boxes()[i].text = txtBatchIndex_[i]->text();
  for (size_t i = 0; i < rows_.size(); ++i) audit_.Rows()[i].reason = rows_[i].cboReason->currentText();
}

void frmAudit::cmdScan_Click(int row) {
  Collect();
  bool scanned = false;
  {
    // Over this dialog while it scans; the main window's comes back after.
    const platform::scan::ScopedSettingsDialog settings(qm_.services.scanner(), [this](platform::scan::Scanner& s) {
      return platform::scan::ShowScannerSettings(s, this);
    });
    scanned = audit_.Scan(row);
  }
  if (scanned) ShowRowState(row);
}

void frmAudit::cmdFinish_Click() {
  Collect();
  // When Finish returns false the dialog stays open with its texts in place.
  if (audit_.Finish()) accept();
}

void frmAudit::cmdCancel_Click() {
  audit_.Cancel();
  // The qualified call matters: a plain reject() would reach the override below, which calls back
  // here without end.
  QDialog::reject();
}

// Escape and the window's close button arrive here, so they cancel the audit too.
void frmAudit::reject() {
  cmdCancel_Click();
}

void InstallAuditDialog(QuillmarkState& qm, QWidget* parent) {
  qm.seams.ShowAudit = [parent](QuillmarkState& state) {
    // Declared before the dialog, so the audit outlives the dialog that refers to it.
    BatchAudit audit(state);
    if (audit.ClosesAtOnce()) return state.batch.JobIdle;
    frmAudit dialog(state, audit, parent);
    dialog.exec();
    return state.batch.JobIdle;
  };
}

}  // namespace quillmark
