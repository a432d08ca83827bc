#include "quillmark/engine/database/untaken_saves.h"

#include <optional>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "quillmark/engine/database/data_events.h"
#include "quillmark/engine/database/kept_and_placed_files.h"
#include "quillmark/engine/database/save_job.h"
#include "quillmark/engine/database/save_marks.h"
#include "quillmark/engine/database/save_notes.h"
#include "quillmark/engine/database/save_paths.h"
#include "quillmark/engine/database/save_side_text.h"

namespace quillmark {

QString TakeBackSave(const QString& document, const QString& mark, const QString& placedAs, const QString& aside,
                     const QString& keptAs) {
  if (!common::EntryIdentityAt(document)) {
    // Nothing at the name (a removal of the save's pages took the whole
    // file): what the save replaced goes back there.
    if (IsKeptAside(aside, keptAs, document)) {
      PutAsideBack(aside, document);
      return {};
    }
    return IsPlainFile(aside) ? aside : QString();
  }
  if (!IsPlainFile(document)) return {};
  const std::optional<common::FileIdentity> judged = common::EntryIdentityAt(document);
  const QStringList marks = CarriesMarks(document) ? DocumentPageMarks(document) : QStringList();
  const int marked = mark.isEmpty() ? 0 : int(marks.count(mark));
  const bool placedHere = HoldsPlaced(document, placedAs);
  const bool onlyTheSaves =
      marks.isEmpty() || mark.isEmpty() ? placedHere : marked == marks.size() && (placedAs.isEmpty() || placedHere);
  if (IsKeptAside(aside, keptAs, document)) {
    if (!onlyTheSaves) {
      // Written since: its own pages stay with what others added, the
      // document the save replaced beside it.
      if (marked > 0 && marked < marks.size()) RemoveMarkedPages(document, mark);
      return aside;
    }
    PutAsideBack(aside, document);
    return {};
  }
  if (common::EntryIdentityAt(aside)) {
    // Something lies under the save's aside name that nothing here can
    // judge: it may be the only copy of the document the save replaced. The
    // document is never removed whole then; only the save's pages from among
    // others go, and the aside is named where it is.
    if (marked > 0 && marked < marks.size()) RemoveMarkedPages(document, mark);
    return aside;
  }
  if (marked > 0) {
    RemoveMarkedPages(document, mark);
  } else if (placedHere && marks.isEmpty()) {
    if (judged) common::RemoveTheFileRead(document, *judged);
  }
  return {};
}

QStringList RemoveUntakenSaves(const QuillmarkState& qm, const QString& document, const RecordImageOf& recordImage,
                               QStringList* takenFrom, TakeBack takeBack) {
  QStringList left;
  if (!recordImage || !IsPlainFile(document) || !CarriesMarks(document)) return left;
  QStringList marks = DocumentPageMarks(document);
  marks.removeDuplicates();
  const QStringList jobs = AcceptedSaveJobs(qm);
  const QStringList namedOnly = NamedOnlySaveJobs(qm);
  for (const QString& mark : marks) {
    SaveMark read;
    // Only a station of the job that made the mark can judge it, against its
    // own table; marks of the older form only the station that made them.
    if (!ReadSaveMark(mark, read) ||
        (!read.job.isEmpty() && !jobs.contains(read.job) && !namedOnly.contains(read.job)))
      continue;
    const std::optional<QString> named = recordImage(read.key);
    if (!named) continue;  // no such record: nothing says whose the pages are
    const QString old = RecordImagePath(read.imageText, qm.InputFolder(), qm.OutputFolder());
    if (read.job.isEmpty() || namedOnly.contains(read.job)) {
      // Which job made it, nothing says (no job, or an earlier form's that
      // was every local server of the machine at once): named for the user
      // where it looks untaken here, and left as it is.
      if (!common::SameFile(RecordImagePath(*named, qm.InputFolder(), qm.OutputFolder()), document) &&
          IsPlainFile(old) && !common::SameFile(old, document))
        left << document;
      continue;
    }
    if (common::SameFile(RecordImagePath(*named, qm.InputFolder(), qm.OutputFolder()), document)) {
      // Its row took the document.
      if (takenFrom && !old.isEmpty()) *takenFrom << old;
      continue;
    }
    if (takeBack == TakeBack::MarkedPagesOnly) {
      // Another account's word: only the marked pages among others go.
      const QStringList now = DocumentPageMarks(document);
      if (now.count(mark) == now.size())
        left << document;
      else
        RemoveMarkedPages(document, mark);
      continue;
    }
    const bool ownFile = InsideJobFolders(qm, old) && IsPlainFile(old) && !common::SameFile(old, document);
    // What the save placed and kept, by identity, only this account's own
    // note beside the record's file can say.
    const std::optional<NotedSave> noted =
        ownFile ? OwnNotedSave(old, jobs, document, read.token) : std::nullopt;
    const QString sideTarget = SideTargetOf(document);
    const QString sideAside = SaveAsideName(sideTarget, read.token);
    const QString aside = TakeBackSave(document, mark, {}, SaveAsideName(document, read.token),
                                       noted ? noted->keptDocument : QString());
    if (!aside.isEmpty()) left << aside;
    if (noted)
      left << TakeBackText({sideTarget, sideAside, noted->textPlaced, noted->textFound});
    else if (IsPlainFile(sideAside))
      left << sideAside << sideTarget;  // the text it kept, nothing to judge it by
  }
  return left;
}

}  // namespace quillmark
