// The page and document commands of the main window over the engine's
// navigation routines: the page view answers for the pages, Data1's record
// set (once the database modes bind one) takes the document commands.

#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/viewer/navigation.h"
#include "quillmark/mainwindow/main_window.h"

namespace quillmark {

namespace {

class ViewPages : public ViewerPages {
 public:
  explicit ViewPages(platform::imaging::PageView& view) : view_(view) {}
  bool ImageShown() const override { return view_.imageDisplayed(); }
  int Page() const override { return view_.page(); }
  int PageCount() const override { return view_.pageCount(); }
  void ShowPage(int page) override {
    view_.SetPage(page);
    view_.Display();
  }

 private:
  platform::imaging::PageView& view_;
};

bool DatabaseMode(const QuillmarkState& qm) {
  return qm.job.DbMode == QStringLiteral("Retrieve") || qm.job.DbMode == QStringLiteral("Update");
}

}  // namespace

void frmQuillmark::MoveFirst() {
  SaveRedactions();
  ViewPages pages(*imgEdit_);
  quillmark::MoveFirst(qm_, pages);
}
void frmQuillmark::MoveBack() {
  SaveRedactions();
  ViewPages pages(*imgEdit_);
  quillmark::MoveBack(qm_, pages);
}
void frmQuillmark::MoveNext() {
  SaveRedactions();
  ViewPages pages(*imgEdit_);
  quillmark::MoveNext(qm_, pages);
}
void frmQuillmark::MoveLast() {
  SaveRedactions();
  ViewPages pages(*imgEdit_);
  quillmark::MoveLast(qm_, pages);
}

void frmQuillmark::mMoveFirst_Click() {
  MoveFirst();
}
void frmQuillmark::mPrevious_Click() {
  MoveBack();
}
void frmQuillmark::mNext_Click() {
  MoveNext();
}
void frmQuillmark::mMoveLast_Click() {
  MoveLast();
}

// The menu items ask the job's database mode, the buttons whether Data1 is
// there to be used (enabled and visible in the database modes); both then
// need the record set the database modes bound.
platform::data::RecordSet* frmQuillmark::DatabaseRecords(bool fromButton) const {
  platform::data::RecordSet* records = Data1RecordSet ? Data1RecordSet() : nullptr;
  if (!records) return nullptr;
  if (!fromButton && !DatabaseMode(qm_)) return nullptr;
  return records;
}

void frmQuillmark::cmdDocFirst_Click() {
  if (DatabaseRecords(true)) return qm_.Data1().Click(RecordButton::First);
  ViewPages pages(*imgEdit_);
  FirstDocument(qm_, pages);
}
void frmQuillmark::cmdDocPrevious_Click() {
  if (DatabaseRecords(true)) return qm_.Data1().Click(RecordButton::Previous);
  ViewPages pages(*imgEdit_);
  PreviousDocument(qm_, pages);
}
void frmQuillmark::cmdDocNext_Click() {
  if (DatabaseRecords(true)) return qm_.Data1().Click(RecordButton::Next);
  ViewPages pages(*imgEdit_);
  NextDocument(qm_, pages);
}
void frmQuillmark::cmdDocLast_Click() {
  if (DatabaseRecords(true)) return qm_.Data1().Click(RecordButton::Last);
  ViewPages pages(*imgEdit_);
  LastDocument(qm_, pages);
}

// The menu items do exactly what the buttons do, in the database modes too.
void frmQuillmark::mDocFirst_Click() {
  cmdDocFirst_Click();
}
void frmQuillmark::mDocPrevious_Click() {
  cmdDocPrevious_Click();
}
void frmQuillmark::mDocNext_Click() {
  cmdDocNext_Click();
}
void frmQuillmark::mDocLast_Click() {
  cmdDocLast_Click();
}

void frmQuillmark::mJump_Click() {
  platform::data::RecordSet* records = DatabaseRecords(false);
  if (!records) return JumpToFile(qm_, nullptr);
  // The jump moves the rows itself: the boxes go into the row it leaves, and
  // the row it reaches raises MoveComplete like every other move.
  const qint32 before = records->AbsolutePosition();
  try {
    qm_.Data1().CommitBoxes();
  } catch (const std::exception&) {
    return;  // the field change warning told the operator; the row stays
  }
  JumpToFile(qm_, records);
  if (records->AbsolutePosition() != before) qm_.Data1().RowMoved(MoveReason::Move);
}

void frmQuillmark::mNextBlank_Click() {
  NextBlankPage(qm_);
}

}  // namespace quillmark
