/*
 * Carries out the viewer's move commands on one of three things: the pages of the loaded file, the
 * position in the batch list, or a record set. Page commands first ask SeveralPages which of the
 * first two applies, while document commands take their target from the document search and hand
 * it to LoadFile. Most commands run inside Quietly, which drops standard exceptions; MoveNext
 * shows them in a message instead, and a few let them through to the caller.
 */
#include "quillmark/engine/viewer/navigation.h"

#include "common/qm_error.h"
#include "platform/data/record_set.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/state/quillmark_state.h"
#include "quillmark/engine/viewer/document_search.h"

namespace quillmark {

namespace {

// True only for an image of two or more pages; any other file is moved past as a whole.
bool SeveralPages(QuillmarkState& qm, const ViewerPages& viewer) {
  return viewer.ImageShown() && qm.services.window().GetPageCount() >= 2;
}

bool Grouping(QuillmarkState& qm, const ViewerPages& viewer) {
  return DocumentGrouping(viewer.ImageShown(), qm.services.window().GetPageCount(), qm.job.SplitMultiPageInput);
}

void UpdatePageCommands(QuillmarkState& qm) {
  qm.services.window().PageButtonDisable();
}

void LoadFile(QuillmarkState& qm, qint32 file) {
  // LoadIndex takes no position of its own, so the index must be set first. If loading throws, the
  // index stays on the new file.
  qm.batch.CurrentFileIndex = file;
  LoadIndex(qm);
}

// Runs a step whose errors the command ignores.
template <typename F>
void Quietly(F&& step) {
  try {
    step();
  } catch (const std::exception&) {
    // the command ends where the failing step left it
  }
}

}  // namespace

// Errors are not caught here; FirstDocument adds that by wrapping this call.
void MoveFirst(QuillmarkState& qm, ViewerPages& viewer) {
  if (SeveralPages(qm, viewer)) {
    viewer.ShowPage(1);
    UpdatePageCommands(qm);
  } else {
    LoadFile(qm, 0);
  }
  UpdatePageCommands(qm);
}

void MoveBack(QuillmarkState& qm, ViewerPages& viewer) {
  Quietly([&] {
    if (SeveralPages(qm, viewer)) {
      if (viewer.Page() >= 2) viewer.ShowPage(viewer.Page() - 1);
    } else if (qm.batch.CurrentFileIndex > 0) {
      LoadFile(qm, qm.batch.CurrentFileIndex - 1);
    }
    // Runs even when the first page or file is already showing and nothing moved.
    UpdatePageCommands(qm);
  });
}

void MoveNext(QuillmarkState& qm, ViewerPages& viewer) {
  try {
    if (SeveralPages(qm, viewer)) {
      // On the last page nothing moves: the command does not go on to the next file.
      if (viewer.Page() < viewer.PageCount()) viewer.ShowPage(viewer.Page() + 1);
      UpdatePageCommands(qm);
    } else if (qm.batch.CurrentFileIndex <= qm.batch.LastFileIndex) {
      // Past the last file LoadIndex brings the position back and loads it again.
      LoadFile(qm, qm.batch.CurrentFileIndex + 1);
      UpdatePageCommands(qm);
    }
  } catch (const std::exception& error) {
    const common::QmError e = ToQmError(error);
    qm.services.prompter().Message(QString::number(e.number()) + QStringLiteral(" - ") + e.description(),
                                   QStringLiteral("Error Loading Image"), common::MsgButtons::OK,
                                   common::MsgIcon::Critical);
  }
}

void MoveLast(QuillmarkState& qm, ViewerPages& viewer) {
  if (SeveralPages(qm, viewer)) {
    viewer.ShowPage(viewer.PageCount());
  } else {
    // Stands one file before the last so that MoveNext loads the last one and reports a failure in
    // its own message.
    qm.batch.CurrentFileIndex = qm.batch.LastFileIndex - 1;
    MoveNext(qm, viewer);
  }
  UpdatePageCommands(qm);
}

void FirstDocument(QuillmarkState& qm, ViewerPages& viewer) {
  Quietly([&] { MoveFirst(qm, viewer); });
}

void PreviousDocument(QuillmarkState& qm, ViewerPages& viewer) {
  Quietly([&] { LoadFile(qm, PreviousDocumentFile(qm, Grouping(qm, viewer))); });
}

void NextDocument(QuillmarkState& qm, ViewerPages& viewer) {
  // When no later document starts, the search answers with the last file, which is then loaded
  // even if it is already current.
  Quietly([&] { LoadFile(qm, NextDocumentFile(qm, Grouping(qm, viewer))); });
}

void LastDocument(QuillmarkState& qm, ViewerPages& viewer) {
  Quietly([&] {
    MoveLast(qm, viewer);
    // Runs after MoveLast because PreviousDocument searches back from the CurrentFileIndex that
    // MoveLast leaves. In a file of several pages MoveLast changes only the page, not that index.
    if (LastFileHasNoValues(qm)) PreviousDocument(qm, viewer);
  });
}

void FirstRecord(platform::data::RecordSet& records) {
  Quietly([&] { records.MoveFirst(); });
}

void LastRecord(platform::data::RecordSet& records) {
  Quietly([&] { records.MoveLast(); });
}

void NextRecord(platform::data::RecordSet& records) {
  Quietly([&] {
    if (records.Eof()) return;
    records.MoveNext();
    // Moving on from the last record reaches Eof, so the set is brought back to the last record
    // instead of being left past the end. PreviousRecord does the same at the front.
    if (records.Eof()) records.MoveLast();
  });
}

void PreviousRecord(platform::data::RecordSet& records) {
  Quietly([&] {
    if (records.Bof()) return;
    records.MovePrevious();
    if (records.Bof()) records.MoveFirst();
  });
}

void JumpToRecord(platform::data::RecordSet& records, qint32 number) {
  Quietly([&] {
    // Checked before any move, so a number out of range leaves the current record where it was.
    if (number < 1 || number > records.RecordCount()) return;
    records.MoveFirst();
    // Number 3 takes MoveFirst and then two steps.
    for (qint32 i = 1; i < number; ++i) records.MoveNext();
  });
}

void JumpToFile(QuillmarkState& qm, platform::data::RecordSet* records) {
  Quietly([&] {
    const std::optional<QString> answer = qm.services.prompter().Input(
        common::InputRequest{QStringLiteral("Enter file number to go to"), QStringLiteral("Jump to File"), {}});
    // A cancelled box and an answer that is no number both end the command without moving.
    if (!answer) return;
    const std::optional<qint32> number = JumpNumber(*answer);
    if (!number) return;
    if (records) {
      JumpToRecord(*records, *number);
      return;
    }
    // Widened to 64 bits because the lowest 32-bit number minus 1 would overflow. Answer 1 becomes
    // file 0.
    const qint64 file = qint64(*number) - 1;
    if (file < 0 || file > qm.batch.LastFileIndex) return;
    LoadFile(qm, qint32(file));
  });
}

void NextBlankPage(QuillmarkState& qm) {
  // Loads the last file when no blank is found, and lets loading errors reach the caller.
  LoadFile(qm, NextBlankFile(qm));
}

}  // namespace quillmark
