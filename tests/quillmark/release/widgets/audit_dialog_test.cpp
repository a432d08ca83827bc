// The audit dialog on the offscreen platform: its caption and rows, the
// colours of present and missing rows, scrolling to every row, the place
// over the main window, and Finish and Cancel through its buttons.
#include "quillmark/release/widgets/audit_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "tests/quillmark/release/audit_fixture.h"

using namespace quillmark;

namespace {

// Every test starts from a batch that already holds one file, added in the constructor once the
// base fixture is built. Its third value, INV, is what makes the Invoice row count as present in
// the tests below.
class AuditDialogTest : public audit_testing::AuditTest {
 protected:
  AuditDialogTest() { AddFile("p01.TIF", {"1001", "Smith", "INV"}); }
  template <typename T>
  T* Child(const frmAudit& dialog, const QString& name) const {
    // EXPECT is used because the fatal ASSERT macros of GoogleTest work only in functions that
    // return void.
    T* child = dialog.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
  }
};

TEST_F(AuditDialogTest, RowsAreGreenWhenPresentAndRedWhenMissing) {
  BatchAudit audit(qm);
  frmAudit dialog(qm, audit);
  EXPECT_EQ(dialog.windowTitle(), "Index Field Audit");
  auto* present = Child<QLabel>(dialog, "lblAudit_0");
  auto* missing = Child<QLabel>(dialog, "lblAudit_1");
  EXPECT_EQ(present->text(), "Invoice,INV");
  EXPECT_EQ(present->palette().color(QPalette::WindowText), QColor(20, 128, 20));
  EXPECT_EQ(missing->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_FALSE(Child<QPushButton>(dialog, "cmdScan_0")->isEnabled());
  EXPECT_FALSE(Child<QComboBox>(dialog, "cboReason_0")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(dialog, "cmdScan_1")->isEnabled());
  EXPECT_EQ(Child<QComboBox>(dialog, "cboReason_1")->count(), 2);
  EXPECT_EQ(Child<QLabel>(dialog, "lblBatchID")->text(), "Batch ID: " + audit.BatchId());
  EXPECT_EQ(Child<QLineEdit>(dialog, "txtUID")->text(), "jdoe");
  // isVisibleTo asks whether the box would show if the dialog did. The dialog is not shown here,
  // so isVisible would be false for both boxes.
  EXPECT_FALSE(Child<QLineEdit>(dialog, "txtBatchIndex_2")->isVisibleTo(&dialog));
  EXPECT_TRUE(Child<QLineEdit>(dialog, "txtBatchIndex_1")->isVisibleTo(&dialog));
}

TEST_F(AuditDialogTest, ALongListScrollsSoEveryRowCanBeSeen) {
  QStringList types;
  // One arg call replaces both places, so row 0 becomes "Type 0,T0" and row 13 "Type 13,T13".
  for (int i = 0; i < 14; ++i) types << QString("Type %1,T%1").arg(i);
  WriteDocumentTypes(types);
  BatchAudit audit(qm);
  frmAudit dialog(qm, audit);
  dialog.show();
  QScrollBar* bar = dialog.vscAudit();
  EXPECT_EQ(bar->maximum(), 3);
  const QRect frame = dialog.fraAudit()->rect();
  for (int row = 0; row < 14; ++row) {
    auto* label = Child<QLabel>(dialog, QString("lblAudit_%1").arg(row));
    bool seen = false;
    for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
      bar->setValue(value);
      // The whole label has to fit, so a row cut off by the frame's edge does not count as seen.
      // The frame's rect starts at 0,0 and geometry is relative to the label's parent, so the two
      // compare only while the rows sit directly in the frame.
      seen = seen || frame.contains(label->geometry());
    }
    EXPECT_TRUE(seen) << row;
  }
  // Back at the top the last row must be out of sight, which shows that the scrolling was needed.
  bar->setValue(0);
  EXPECT_FALSE(frame.contains(Child<QLabel>(dialog, "lblAudit_13")->geometry()));
}

TEST_F(AuditDialogTest, CentredOverTheMainWindow) {
  // Set before the dialog is built, because the position is checked without showing it.
  window.placement = {0, 1440, 720, 14400, 10800};
  BatchAudit audit(qm);
  frmAudit dialog(qm, audit);
  const WindowPlacement place = CentreAudit(window.placement);
  // A twip is 1/1440 inch. At 96 dots per inch this gives 1/15, so 1440 twips become 96 pixels.
  const double perTwip = dialog.logicalDpiX() / 1440.0;
  EXPECT_EQ(dialog.pos(), QPoint(qRound(place.left * perTwip), qRound(place.top * perTwip)));
}

TEST_F(AuditDialogTest, FinishWritesWhatWasTypedAndClosesTheDialog) {
  qm.job.LogQuotes = false;
  BatchAudit audit(qm);
  frmAudit dialog(qm, audit);
  dialog.show();
  Child<QComboBox>(dialog, "cboReason_1")->setEditText("Not supplied");
  Child<QLineEdit>(dialog, "txtBatchIndex_1")->setText("Smythe");

  Child<QPushButton>(dialog, "cmdFinish")->click();

  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(qm.batch.JobIdle);
  // Smythe is the typed value and replaces Smith from the file. The present INV row leaves no
  // line.
  EXPECT_EQ(AuditLog(), "jdoe,1001,Smythe,RCP,Not supplied\r\n");
}

TEST_F(AuditDialogTest, AnIncompleteAuditKeepsTheDialogOpenAndCancelClosesIt) {
  BatchAudit audit(qm);
  frmAudit dialog(qm, audit);
  dialog.show();
  Child<QPushButton>(dialog, "cmdFinish")->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(Titles(), QStringList({"Audit incomplete!"}));

  // Set to true first, so that the false below can come only from Cancel.
  qm.batch.JobIdle = true;
  Child<QPushButton>(dialog, "cmdCancel")->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(qm.batch.JobIdle);
  EXPECT_TRUE(AuditLog().isEmpty());
}

}  // namespace
