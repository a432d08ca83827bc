// The page and document commands of the main window over the engine's
// navigation routines: the page view answers for the pages, Data1's record
// set (once the database modes bind one) takes the document commands.

#include <functional>
#include <memory>
#include <utility>

#include "platform/imaging/widgets/page_view.h"
#include "quillmark/engine/database/data_control.h"
#include "quillmark/engine/viewer/navigation.h"
#include "quillmark/mainwindow/main_window.h"

namespace quillmark {

namespace {

// Every command that shows another page of the file goes through ShowPage,
// so the page it leaves has its redactions burnt in and saved first.
class ViewPages : public ViewerPages {
 public:
  ViewPages(platform::imaging::PageView& view, std::function<void()> leavingPage)
      : view_(view), leavingPage_(std::move(leavingPage)) {}
  bool ImageShown() const override { return view_.imageDisplayed(); }
  int Page() const override { return view_.page(); }
  int PageCount() const override { return view_.pageCount(); }
  void ShowPage(int page) override {
    leavingPage_();
    view_.SetPage(page);
    view_.Display();
  }

 private:
  platform::imaging::PageView& view_;
  std::function<void()> leavingPage_;
};

bool DatabaseMode(const QuillmarkState& qm) {
  return qm.job.DbMode == QStringLiteral("Retrieve") || qm.job.DbMode == QStringLiteral("Update");
}

}  // namespace

// The pages of the file shown, leaving none with unsaved redactions.
std::unique_ptr<ViewerPages> frmQuillmark::ShownPages() {
  return std::make_unique<ViewPages>(*imgEdit_, [this] { SaveRedactions(); });
}

void frmQuillmark::MoveFirst() {
  quillmark::MoveFirst(qm_, *ShownPages());
}
void frmQuillmark::MoveBack() {
  quillmark::MoveBack(qm_, *ShownPages());
}
void frmQuillmark::MoveNext() {
  quillmark::MoveNext(qm_, *ShownPages());
}
void frmQuillmark::MoveLast() {
  quillmark::MoveLast(qm_, *ShownPages());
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
  FirstDocument(qm_, *ShownPages());
}
void frmQuillmark::cmdDocPrevious_Click() {
  if (DatabaseRecords(true)) return qm_.Data1().Click(RecordButton::Previous);
  PreviousDocument(qm_, *ShownPages());
}
void frmQuillmark::cmdDocNext_Click() {
  if (DatabaseRecords(true)) return qm_.Data1().Click(RecordButton::Next);
  NextDocument(qm_, *ShownPages());
}
void frmQuillmark::cmdDocLast_Click() {
  if (DatabaseRecords(true)) return qm_.Data1().Click(RecordButton::Last);
  LastDocument(qm_, *ShownPages());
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
