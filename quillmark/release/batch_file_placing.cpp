#include "quillmark/release/batch_file_placing.h"

#include <QFileInfo>
#include <memory>
#include <optional>
#include <utility>

#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/pdf/pdf_append.h"
#include "platform/system/document_lock.h"
#include "platform/system/file_lock.h"
#include "quillmark/engine/names/field_folders.h"
#include "quillmark/engine/names/page_names.h"
#include "quillmark/release/output_documents.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;

namespace {

void SaveAsJpeg(const QString& source, const QString& target) {
  const platform::imaging::Page page = platform::imaging::ReadPage(source, 1);
  platform::imaging::SavePage(target, page, platform::imaging::FileType::Jpeg, page.type, page.compression);
}

void Carry(QuillmarkState& qm, BatchOutputs& outputs, const Placement& p, const QString& source) {
  qm.services.window().SetStatusPanel(
      1, QStringLiteral("Saving %1 to %2")
             .arg(p.action == Placement::Action::Append && qm.job.MaxPagesPerOutputFile <= 0
                      ? source
                      : common::GetFileNamePart(source),
                  p.target));
  // The file itself is held too: the temporaries of a copy beside it are
  // then only ever made under its lock.
  const QString locked = p.action == Placement::Action::Append ? AppendTarget(p.target, source) : p.target;
  const platform::system::DocumentLock lock(qm.Held(locked).ToOpen(), locked);
  // The PDF stage puts a document's pages into the PDF beside its TIFF: a
  // link or a pipe there fails the document now, while its pages can still
  // stay with their cover, not once they are in the output folder.
  if (!p.perFile && qm.OutputIsPdf() && common::GetFileExtension(source) != kPdfType)
    RequirePlainDocument(qm, qm.AsNamed(common::FindPathNoCase(qm.Held(ChangeExtension(p.target, kPdfType)))));
  MarkSource(p, source);
  if (JoinedLater(p, source)) {
    // The batch file goes once the document is written with it (LetDocumentGo).
    outputs.held.pdfJoins[p.target] << source;
    outputs.held.placedSources.push_back({p.target, source, p.index, p.target, p.sourcePages});
    return;
  }
  switch (p.action) {
    case Placement::Action::Move: {
      if (MadeBeside(p, source)) {
        // The batch file goes once the document is linked in (LetDocumentGo).
        outputs.held.newDocuments[p.target] =
            common::HeldFile(common::CopyToTemporaryBeside(source, qm.Held(p.target).ToOpen()));
        outputs.held.placedSources.push_back({p.target, source, p.index, p.target, p.sourcePages});
        break;
      }
      try {
        // A new document is the user's new file, whatever the mode of the
        // page it was made from (an input folder of the user's own may
        // have pages that others could read only there).
        common::MoveFile(source, qm.Held(p.target).ToOpen(), common::ExistingTarget::Refuse, common::ArrivingMode::New);
      } catch (const common::MovedNotFlushed& e) {
        // The page is at its target and gone from the batch: it is released
        // (its line and row follow), not retried or counted as failed.
        TellNotFlushed(outputs, e, p.target);
      }
      break;
    }
    case Placement::Action::ConvertToJpeg:
      SaveAsJpeg(source, qm.Held(p.target).ToOpen());
      RemoveReleasedSource(outputs, p.index, source, p.target);
      break;
    case Placement::Action::Append: {
      // The pages' links are made and flushed once for all of this
      // station's pages of the document, and the batch file removed only
      // then (LetDocumentGo).
      const QString tif = AppendTarget(p.target, source);
      if (const auto beside = outputs.held.newDocuments.find(tif); beside != outputs.held.newDocuments.end()) {
        // Nobody else sees the temporary: its pages are linked and flushed
        // once, as it is linked in.
        platform::imaging::AppendPagesHeld(beside->second.ToOpen(), source, 1, p.sourcePages,
                                           outputs.held.newDocumentLinks[beside->second]);
      } else {
        platform::imaging::AppendPagesHeld(qm.Held(tif).ToOpen(), source, 1, p.sourcePages,
                                           outputs.held.heldLinks[tif]);
      }
      outputs.held.placedSources.push_back({tif, source, p.index, p.target, p.sourcePages});
      break;
    }
  }
}

// `holder`: what is known of who holds the file, on a line of its own.
bool AskRetryInUse(QuillmarkState& qm, const QString& path, const QString& holder = {}) {
  QString text =
      QStringLiteral("File is in use: %1\rPlease close any applications with this file loaded and click OK to retry.")
          .arg(path);
  if (!holder.isEmpty()) text += u'\r' + holder;
  return qm.services.prompter().Message(qm.AsNamed(text), QStringLiteral("File In Use"), MsgButtons::OKCancel,
                                        MsgIcon::Exclamation) == MsgResult::OK;
}

// After a failed step: true to run it again. Otherwise the file stays in the
// temporary folder, which the end of the release hands to the aborted-batch
// folder, so the page is never lost.
bool RetryAfter(QuillmarkState& qm, const std::exception& e, const QString& source, const QString& target) {
  // Another station held the document past the wait: OK waits again.
  if (const auto* busy = dynamic_cast<const platform::system::DocumentBusy*>(&e))
    return AskRetryInUse(qm, busy->path(), busy->detail() + u'.');
  if (platform::system::IsFileInUse(source)) return AskRetryInUse(qm, source);
  if (!target.isEmpty() && platform::system::IsFileInUse(qm.Held(target).ToOpen())) return AskRetryInUse(qm, target);
  qm.services.prompter().Message(qm.AsNamed(MoveErrorText(e, source, target)), QStringLiteral("Error moving file"),
                                 MsgButtons::OK, MsgIcon::Critical);
  return false;
}

}  // namespace

// A page that could not go into its document fails the document once:
// every later page of it in this batch fails at once and stays with it and
// its cover, so what is kept is a batch that can be split again, and no
// later page goes into a document before the page it follows.
void FailDocument(BatchOutputs& outputs, qint32 i) {
  if (!outputs.path(i).isEmpty()) outputs.files.failedDocuments.insert(outputs.document(i));
}

namespace {

// The step of batch file j afresh: its placement decided and recorded, its
// pages carried.
void PlaceAgain(QuillmarkState& qm, BatchOutputs& outputs, qint32 j) {
  const QString source = BatchFilePath(qm, j);
  const QString key = QString::number(j);
  const QString step = QStringLiteral("move");
  const Placement placement = Place(qm, outputs, j, source);
  if (outputs.journal && LinksHeld(placement, source))
    outputs.journal->StartUnflushed(step, key, ToJson(placement));
  else if (outputs.journal)
    outputs.journal->Start(step, key, ToJson(placement));
  Carry(qm, outputs, placement, source);
  if (outputs.journal) outputs.journal->Finish(step, key);
}

// The document of batch file i, held against other stations from the look
// at the output folder that decides between move and append to the end of
// the step, and on across this batch's later pages of it; a numbered file
// of it is held under its un-numbered name. It is let go before any box
// waits for the operator, and held afresh after.
void HoldDocumentOf(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  if (outputs.path(i).isEmpty() || (outputs.held.documentLock && outputs.held.lockedDocument == outputs.document(i)))
    return;
  LetDocumentGo(outputs);
  MakeOutputSubfolders(qm, common::GetFolderPart(outputs.path(i)), outputs.outputFolder);
  // A PDF document's pages go in through a TIFF of its name, which is the
  // name locked: the user is told of both.
  const bool pdf = qm.OutputIsPdf() || common::GetFileExtension(outputs.path(i)).compare(kPdfType, Qt::CaseInsensitive) == 0;
  outputs.held.documentLock = std::make_unique<platform::system::DocumentLock>(
      qm.Held(outputs.document(i)).ToOpen(), outputs.document(i),
      pdf ? ChangeExtension(outputs.path(i), kPdfType) : QString(), platform::system::kLockWaitBound,
      [&qm] { qm.services.pump().Yield(); });
  outputs.held.lockedDocument = outputs.document(i);
}

// The placing step of one batch file, as its journal records it: found
// done, finished where a stop cut it short, or made afresh, tried again at
// the operator's word; a page that fails fails its document.
class PlacingStep {
 public:
  PlacingStep(QuillmarkState& qm, BatchOutputs& outputs, qint32 i)
      : qm_(qm), outputs_(outputs), i_(i), source_(BatchFilePath(qm, i)), key_(QString::number(i)) {}

  // The placement of a step its journal records as done and whose pages
  // are in; nothing for a step to make. A step recorded as failed fails
  // its document again (`failed`).
  std::optional<Placement> Recorded(bool& failed) {
    ReleaseJournal* journal = outputs_.journal;
    std::optional<QJsonObject> done = journal ? journal->Done(kStep, key_) : std::nullopt;
    if (done && done->value(QStringLiteral("failed")).toBool()) {  // it stays where it is
      FailDocument(outputs_, i_);
      outputs_.files.failed.insert(i_);
      CompleteWithoutFile(qm_, outputs_, i_);
      failed = true;
      return std::nullopt;
    }
    // A batch file still there after its step was done waited for its
    // document's flush: it goes when its pages are in the document, and is
    // placed again when the document lost them.
    if (done && QFileInfo::exists(source_) && journal->Done(kUnremoved, key_)) {
      // Released by a run before, which could not remove it.
      RemoveReleasedSource(outputs_, i_, source_, FromJson(*journal->Started(kStep, key_)).target);
    } else if (done && QFileInfo::exists(source_)) {
      bool through = false;
      try {
        through = MoveWentThrough(qm_, FromJson(*journal->Started(kStep, key_)), source_);
      } catch (const std::exception&) {
        through = false;
      }
      if (!through) done.reset();
    }
    if (!done) return std::nullopt;
    return FromJson(*journal->Started(kStep, key_));
  }

  // The step made: its placement, or nothing when the page failed.
  std::optional<Placement> Make() {
    if (outputs_.files.failedDocuments.contains(outputs_.document(i_))) {
      FailPage();
      return std::nullopt;
    }
    if (!Hold()) return std::nullopt;
    Placement placement;
    const std::optional<bool> carried = FinishStarted(placement);
    if (!carried) return std::nullopt;
    if (!*carried && !MakeAfresh(placement)) return std::nullopt;
    if (outputs_.journal) outputs_.journal->Finish(kStep, key_);
    return placement;
  }

 private:
  inline static const QString kStep = QStringLiteral("move");

  // The document held, tried again at the operator's word; false when the
  // page failed.
  bool Hold() {
    for (;;) {
      try {
        HoldDocumentOf(qm_, outputs_, i_);
        return true;
      } catch (const std::exception& e) {
        if (!RetryAfter(qm_, e, source_, outputs_.path(i_))) {
          FailPage();
          return false;
        }
      }
    }
  }

  // A step a stop cut short, finished as it was started: true once its
  // pages are placed, false when it is to be placed afresh, nothing when
  // the page failed.
  std::optional<bool> FinishStarted(Placement& placement) {
    const auto started = outputs_.journal ? outputs_.journal->Started(kStep, key_) : std::nullopt;
    if (!started) return false;
    placement = FromJson(*started);
    placement.index = i_;
    try {
      if (MoveWentThrough(qm_, placement, source_)) return true;
    } catch (const std::exception& e) {
      TakeBackPending(outputs_, i_, takenBack_);
      LetDocumentGo(outputs_);
      RetryAfter(qm_, e, source_, placement.target);
      FailPage();
      return std::nullopt;
    }
    try {
      Carry(qm_, outputs_, placement, source_);
      return true;
    } catch (const std::exception&) {
      return false;  // placed afresh
    }
  }

  // The step decided and carried out anew, after the pages of its document
  // taken back before it; true once placed, false when the page failed.
  bool MakeAfresh(Placement& placement) {
    ReleaseJournal* journal = outputs_.journal;
    for (;;) {
      try {
        HoldDocumentOf(qm_, outputs_, i_);
        while (!takenBack_.empty()) {
          PlaceAgain(qm_, outputs_, takenBack_.front().index);
          takenBack_.erase(takenBack_.begin());
        }
        if (journal && !QFileInfo::exists(source_)) {
          throw common::QmError(common::kFileNotFound, common::DescriptionOf(common::kFileNotFound), source_);
        }
        placement = Place(qm_, outputs_, i_, source_);
        // A page whose link waits shows in no document before the journal
        // is flushed (MakeLinks), so its start need not be on disk yet.
        if (journal && LinksHeld(placement, source_))
          journal->StartUnflushed(kStep, key_, ToJson(placement));
        else if (journal)
          journal->Start(kStep, key_, ToJson(placement));
        Carry(qm_, outputs_, placement, source_);
        return true;
      } catch (const std::exception& e) {
        // The document fails whole: none of its pages goes in before the
        // box, which waits with no document held.
        TakeBackPending(outputs_, i_, takenBack_);
        LetDocumentGo(outputs_);
        // A placement that failed before it was decided (something that is
        // no document under the name) names the file's output path.
        const QString target = placement.target.isEmpty() ? FirstTarget(qm_, outputs_, i_, source_) : placement.target;
        if (!RetryAfter(qm_, e, source_, target)) {
          FailPage();
          return false;
        }
      }
    }
  }

  // A page that cannot go into its document stays where it is and counts
  // as not placed, so its document keeps its cover sheet, and its document
  // fails once for all its later pages of this batch.
  void FailPage() {
    for (const PlacedSource& placed : std::exchange(takenBack_, {})) Unplace(outputs_, placed);
    FailDocument(outputs_, i_);
    if (outputs_.journal) outputs_.journal->Finish(kStep, key_, {{"failed", true}});
    outputs_.files.failed.insert(i_);
    CompleteWithoutFile(qm_, outputs_, i_);
  }

  QuillmarkState& qm_;
  BatchOutputs& outputs_;
  const qint32 i_;
  const QString source_;
  const QString key_;
  // Pages of the document placed before this one, taken back when it
  // failed: placed again before it when the step is tried again, and
  // failed with it when not.
  std::vector<PlacedSource> takenBack_;
};

void PlaceBatchFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  PlacingStep step(qm, outputs, i);
  bool failed = false;
  std::optional<Placement> placement = step.Recorded(failed);
  if (failed) return;
  if (!placement) {
    if (outputs.recordedOnly) return;
    placement = step.Make();
    if (!placement) return;
  }
  Record(qm, outputs, i, *placement);
}

}  // namespace

void MoveIt(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  PlaceBatchFile(qm, outputs, i);
  if (!outputs.IsLastPageOfDocument(i)) return;
  // Numbered files whose lines still wait: their document's last page
  // ended in no file of it.
  if (!outputs.lines.heldCompletions.empty()) {
    const auto [k, file] = outputs.lines.heldCompletions.back();
    outputs.lines.heldCompletions.pop_back();
    CompleteDocument(qm, outputs, k, file);
  }
  LetDocumentGo(outputs);
}

void ReleaseMarkedFile(QuillmarkState& qm, BatchOutputs& outputs, qint32 i) {
  qm.services.window().SetStatusPanel(1, QStringLiteral("Deleting current image."));
  const QString source = BatchFilePath(qm, i);
  const QString key = QString::number(i);
  ReleaseJournal* journal = outputs.journal;
  const QString step = QStringLiteral("drop");
  if (journal && journal->Done(step, key)) {
    if (journal->Done(step, key)->value(QStringLiteral("whole")).toBool()) return;
    MoveIt(qm, outputs, i);
    return;
  }
  if (outputs.recordedOnly) return;
  for (;;) {
    try {
      const auto started = journal ? journal->Started(step, key) : std::nullopt;
      if (started && started->value(QStringLiteral("whole")).toBool()) {
        RemoveWithItsText(outputs, source);
        journal->Finish(step, key, {{"whole", true}});
        return;
      }
      const qint32 pages = DocumentPageCount(source);
      if (started && pages == started->value(QStringLiteral("pages")).toInt() - 1) break;  // the page is gone
      if (pages < 2) {
        if (journal) journal->Start(step, key, {{"whole", true}});
        RemoveWithItsText(outputs, source);
        if (journal) journal->Finish(step, key, {{"whole", true}});
        return;
      }
      if (journal && !started) journal->Start(step, key, {{"pages", pages}});
      if (common::GetFileExtension(source) == kPdfType)
        platform::pdf::DeletePdfPages(source, 1, 1);
      else
        platform::imaging::DeletePages(source, 1, 1);
      break;
    } catch (const std::exception& e) {
      LetDocumentGo(outputs);  // no box waits while a document is held
      if (!RetryAfter(qm, e, source, FirstTarget(qm, outputs, i, source))) return;
    }
  }
  if (journal) journal->Finish(step, key);
  MoveIt(qm, outputs, i);
}

}  // namespace quillmark
