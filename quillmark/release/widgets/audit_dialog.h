#pragma once
// The audit dialog frmAudit ("Index Field Audit"): shows a BatchAudit, one
// row of label, Scan button and reason box per document type, and hands
// Scan, Finish and Cancel to it. Rows are made in code, as many as the
// value list has, and scroll under vscAudit.

#include <QDialog>
#include <array>
#include <vector>

#include "quillmark/release/batch_audit.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace quillmark {

class frmAudit : public QDialog {
  Q_OBJECT
 public:
  frmAudit(QuillmarkState& qm, BatchAudit& audit, QWidget* parent = nullptr);

  QScrollBar* vscAudit() const { return vscAudit_; }
  QFrame* fraAudit() const { return fraAudit_; }

  void cmdScan_Click(int row);
  void cmdFinish_Click();
  void cmdCancel_Click();
  void vscAudit_Change(int value);

 protected:
  void reject() override;

 private:
  struct Row {
    QLabel* lblAudit;
    QPushButton* cmdScan;
    QComboBox* cboReason;
  };
  void BuildFields();
  void BuildRows();
  void ShowRowState(int row);
  // The texts typed into the form, handed to the audit before it acts.
  void Collect();
  int Px(int twips) const;
  void Place(QWidget* w, int left, int top, int width, int height) const;

  QuillmarkState& qm_;
  BatchAudit& audit_;
  QLineEdit* txtUID_ = nullptr;
  std::array<QLineEdit*, kAuditBatchBoxes> txtBatchIndex_{};
  QFrame* fraAudit_ = nullptr;
  QScrollBar* vscAudit_ = nullptr;
  std::vector<Row> rows_;
};

// Makes the dialog the driver's audit seam (parent: the main window). The
// answer is JobIdle, as the dialog left it.
void InstallAuditDialog(QuillmarkState& qm, QWidget* parent);

}  // namespace quillmark
