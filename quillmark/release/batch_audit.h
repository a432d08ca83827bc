#pragma once
// The batch audit (frmAudit's model): the document types of the audit
// field's value list, which of them the batch holds, a scan for a missing
// one and the audit log line for each one that is still missing. The window
// (release/widgets) only shows it; its only answer to the caller is JobIdle.

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "quillmark/engine/ports/main_window_port.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The dialog's size and rows, in twips.
constexpr int kAuditWidth = 7905;
constexpr int kAuditHeight = 5940;
constexpr int kAuditRowPitch = 325;
constexpr int kAuditFrameHeight = 3735;
constexpr int kAuditBatchBoxes = 5;

struct AuditRow {
  QString entry;  // the value-list entry (document type)
  bool present = false;
  QString reason;  // picked or typed
};

// A batch-field box: the batch's value of one of fields 0 to 4.
struct AuditBatchBox {
  bool visible = false;
  QString name;
  QString text;
};

class BatchAudit {
 public:
  // Loads the audit: the batch ID, the rows, the reasons list, the boxes.
  explicit BatchAudit(QuillmarkState& qm);

  // The job's audit choice is "Batch": its message was shown, JobIdle is
  // true and the dialog closes at once.
  bool ClosesAtOnce() const { return closesAtOnce_; }

  const QString& BatchId() const { return batchId_; }
  std::vector<AuditRow>& Rows() { return rows_; }
  const QStringList& Reasons() const { return reasons_; }
  std::array<AuditBatchBox, kAuditBatchBoxes>& Boxes() { return boxes_; }
  QString UserId;

  // Scans the missing document of `row` into the batch. True when the page
  // was added and the row is present; a failure is shown, a cancelled
  // settings dialog is not.
  bool Scan(int row);
  // True when the audit was complete and its log lines were written:
  // JobIdle is true and the dialog closes. Otherwise it stays open.
  bool Finish();
  // JobIdle false; nothing written.
  void Cancel();

 private:
  void LoadRows(int auditField);
  void LoadReasons();
  void LoadBoxes(int auditField);
  QString NewPagePath();
  void AddScannedFile(int row, const QString& path);
  QStringList LogLines() const;

  QuillmarkState& qm_;
  bool closesAtOnce_ = false;
  QString batchId_;
  std::vector<AuditRow> rows_;
  QStringList reasons_;
  std::array<AuditBatchBox, kAuditBatchBoxes> boxes_;
};

// The audit dialog's place, centred over the main window (twips).
WindowPlacement CentreAudit(const WindowPlacement& main);
// The scroll bar's maximum for `rows` rows (0 or less when all fit).
int AuditScrollMaximum(int rows);
// A row's top within the frame for the scroll value.
inline int AuditRowTop(int row, int scrollValue) {
  return (row - scrollValue) * kAuditRowPitch;
}

// The audit seam where nobody can answer it (no display): an error is shown
// and the audit counts as cancelled, so the batch is never released
// unaudited. Returns JobIdle (false).
bool AuditWithoutDisplay(QuillmarkState& qm);

}  // namespace quillmark
