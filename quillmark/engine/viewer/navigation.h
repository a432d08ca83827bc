#pragma once
// The page and document commands of the viewer. A multi-page file that is
// the whole navigable unit is walked page by page in the viewer; otherwise
// the commands move CurrentFileIndex and load the file (LoadIndex). In the
// database modes the document commands move the record set instead, and the
// record-moved display shows the record.

#include <QString>
#include <functional>

namespace platform::data {
class RecordSet;
}

namespace quillmark {

struct QuillmarkState;

// The viewer's pages as the commands see them; the window's page view
// answers, tests give a stand-in.
class ViewerPages {
 public:
  virtual ~ViewerPages() = default;
  virtual bool ImageShown() const = 0;
  virtual int Page() const = 0;
  virtual int PageCount() const = 0;
  // Shows that page of the loaded file.
  virtual void ShowPage(int page) = 0;
};

// Page commands (each ends by updating the page commands, PageButtonDisable).
void MoveFirst(QuillmarkState& qm, ViewerPages& viewer);
void MoveBack(QuillmarkState& qm, ViewerPages& viewer);
// Reports its own errors ("Error Loading Image") and keeps the position it reached.
void MoveNext(QuillmarkState& qm, ViewerPages& viewer);
void MoveLast(QuillmarkState& qm, ViewerPages& viewer);

// Document commands over the batch list; they ignore errors.
void FirstDocument(QuillmarkState& qm, ViewerPages& viewer);
void PreviousDocument(QuillmarkState& qm, ViewerPages& viewer);
void NextDocument(QuillmarkState& qm, ViewerPages& viewer);
void LastDocument(QuillmarkState& qm, ViewerPages& viewer);

// The same over the database modes' record set; errors of the record set are ignored.
void FirstRecord(platform::data::RecordSet& records);
void PreviousRecord(platform::data::RecordSet& records);
void NextRecord(platform::data::RecordSet& records);
void LastRecord(platform::data::RecordSet& records);
// Moves to the record with that number (1 = the first); a number the record
// set does not hold changes nothing.
void JumpToRecord(platform::data::RecordSet& records, qint32 number);

// Jump to File: asks for a file number ("Enter file number to go to", "Jump
// to File"). With a record set, moves to that record; otherwise loads that
// file when the batch holds it.
void JumpToFile(QuillmarkState& qm, platform::data::RecordSet* records);

// Next Blank Page over the batch list.
void NextBlankPage(QuillmarkState& qm);

}  // namespace quillmark
