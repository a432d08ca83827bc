#include "quillmark/release/finalize.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <algorithm>
#include <optional>
#include <vector>

#include "common/command_line.h"
#include "common/file_move.h"
#include "common/file_tools.h"
#include "common/qm_error.h"
#include "platform/imaging/page_file.h"
#include "platform/system/lock_file.h"
#include "platform/system/process.h"
#include "quillmark/engine/batch/batch_log.h"
#include "quillmark/engine/batch/clear_temp_folder.h"
#include "quillmark/engine/driver/command_arguments.h"
#include "quillmark/engine/driver/interrupt_line.h"
#include "quillmark/engine/driver/run_job.h"
#include "quillmark/engine/intake/check_cancel.h"
#include "quillmark/engine/intake/intake_record.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/names/autonumbers.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/release/batch_audit.h"
#include "quillmark/release/imprint.h"
#include "quillmark/release/output_documents.h"
#include "quillmark/release/pdf_stage.h"
#include "quillmark/release/placement.h"
#include "quillmark/release/placement_evidence.h"
#include "quillmark/release/join_aside.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {
namespace {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;

bool Used(const FieldRow& row) {
  return row[Field::FieldType] != QStringLiteral("Unused");
}

void FillRequiredBlanks(QuillmarkState& qm, qint32 i) {
  IndexRow& row = qm.batch.IndexValues.value().at(size_t(i));
  if (!row) row.emplace();
  for (qint16 f = 0; f <= qm.MaxFieldIndex && size_t(f) < qm.FieldDefs.size(); ++f) {
    const FieldRow& def = qm.FieldDefs[size_t(f)];
    if (!Used(def) || !IsSet(def[Field::FieldRequired])) continue;
    while (row->size() <= f) row->append(QString());
    if ((*row)[f].isEmpty()) (*row)[f] = qm.program.BlankValueText;
  }
}

bool IsMarked(const QuillmarkState& qm, qint32 i) {
  return qm.batch.BatchFiles->at(size_t(i))[BatchFile::Mark] == QStringLiteral("1");
}

// A marked page of one page (a cover sheet) that waits until the pages of
// its document are placed: the pages after it up to the next marked file,
// whatever output paths their own values give them. Dropped only when every
// one of them is in its document (linked in, not just written); should one
// be kept, the cover is kept with it, so the batch can be split again.
struct WaitingCover {
  qint32 cover = 0;
  qint32 lastPage = 0;  // the cover itself when no page follows
};

std::optional<WaitingCover> CoverThatWaits(QuillmarkState& qm, qint32 i) {
  const QString source = BatchFilePath(qm, i);
  // Already dropped by a run before, or more than one page (its first page
  // goes, the rest is released in its place): handled at once.
  if (!QFileInfo::exists(source)) return std::nullopt;
  try {
    if (DocumentPageCount(source) >= 2) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  WaitingCover waiting{i, i};
  for (qint32 j = i + 1; j <= qm.batch.LastFileIndex && !IsMarked(qm, j); ++j) waiting.lastPage = j;
  return waiting;
}

// Drops the covers whose documents are done by file i.
void DropPlacedCovers(QuillmarkState& qm, BatchOutputs& outputs, std::vector<WaitingCover>& covers, qint32 i) {
  for (auto it = covers.begin(); it != covers.end();) {
    bool waits = it->lastPage > i;
    for (qint32 j = it->cover + 1; j <= it->lastPage && !waits; ++j) waits = outputs.held.Pending(j);
    if (waits) {
      ++it;
      continue;
    }
    bool placed = true;
    for (qint32 j = it->cover + 1; j <= it->lastPage; ++j)
      if (outputs.files.failed.contains(j)) placed = false;
    if (placed) ReleaseMarkedFile(qm, outputs, it->cover);
    it = covers.erase(it);
  }
}

// Step 8. False when the batch was cancelled on the way.
bool ReleaseFiles(QuillmarkState& qm, BatchOutputs& outputs) {
  BatchState& batch = qm.batch;
  MainWindowPort& window = qm.services.window();
  std::vector<WaitingCover> covers;
  std::vector<qint32> pages;
  for (qint32 i = 0; i <= batch.LastFileIndex; ++i)
    if (!IsMarked(qm, i)) pages.push_back(i);
  MarkBatchFiles(qm, outputs, pages);
  // The yield may run the batch Cancel button; pressed while a document is
  // held, its End Job runs once the document is let go.
  const auto cancelled = [&] {
    if (CheckCancel(qm)) return true;
    if (!qm.form.CancelWaiting) return false;
    LetDocumentGo(outputs);
    return RunWaitingCancel(qm);
  };
  for (qint32 i = 0; i <= batch.LastFileIndex; ++i) {
    if (cancelled()) return false;
    FillRequiredBlanks(qm, i);
    window.SetStatusPanel(2, QStringLiteral("File %1 of %2").arg(i + 1).arg(batch.LastFileIndex + 1));
    window.SetProgressValue(i);
    if (IsMarked(qm, i)) {
      if (const auto cover = CoverThatWaits(qm, i))
        covers.push_back(*cover);
      else
        ReleaseMarkedFile(qm, outputs, i);
    } else {
      // The yield may run the batch Cancel button, which disposes of the
      // files not yet released.
      if (cancelled()) return false;
      MoveIt(qm, outputs, i);
    }
    DropPlacedCovers(qm, outputs, covers, i);
  }
  // The pages still held are linked in before the last covers are judged.
  LetDocumentGo(outputs);
  DropPlacedCovers(qm, outputs, covers, batch.LastFileIndex);
  return true;
}

// A release the batch Cancel button ended: End Job has emptied the batch's
// lists, so the documents released so far are gone over again from the
// journal (nothing moves: only what was done is recorded), and those whose
// line and row waited for the PDF stage get them, naming the file as it is.
void CloseCancelledRelease(QuillmarkState& qm, ReleaseJournal& journal) {
  QuillmarkState released = qm;
  journal.Restore(released);
  released.batch.IndexLogPath = qm.batch.IndexLogPath;
  BatchOutputs outputs(released);
  outputs.journal = &journal;
  outputs.recordedOnly = true;
  for (qint32 i = 0; i <= released.batch.LastFileIndex; ++i) {
    FillRequiredBlanks(released, i);
    if (IsMarked(released, i))
      ReleaseMarkedFile(released, outputs, i);
    else
      MoveIt(released, outputs, i);
  }
  WriteWaitingLinesAndRows(released, outputs);
  if (const QString unflushed = journal.Close(); !unflushed.isEmpty()) released.ReportLoss(unflushed);
  qm.RunLosses = released.RunLosses;
}

// The box for a TIFF document released whole whose index values could not
// go with it.
void TellValuesNotStored(QuillmarkState& qm, const std::exception& e, const QString& document, bool unflushed) {
  qm.services.prompter().Message(DocumentWriteError(
      e, document,
      unflushed ? QStringLiteral("its index values written into it could not be flushed to disk: a power loss may "
                                 "still lose them")
                : QStringLiteral("its index values could not be written into it")));
}

// Step 10: the field values go with each TIFF document. A page of another
// kind released under the name (a JPEG page moved as it is) has no place
// for them. A document that could not take them keeps its pages, its line
// and its row; the failure is said, naming it, and the run's status shows
// it.
void StoreDocumentTexts(QuillmarkState& qm) {
  if (qm.OutputFileType() != QStringLiteral("TIF") || qm.OutputIsPdf() || !qm.batch.ExportDocs) return;
  QStringList paths;
  QStringList held;
  QStringList texts;
  for (const ExportDoc& doc : *qm.batch.ExportDocs) {
    if (common::GetFileExtension(doc.path) != QStringLiteral("TIF")) continue;
    try {
      if (!platform::imaging::IsTiffFile(qm.Held(doc.path).ToOpen())) continue;
    } catch (const std::exception& e) {
      TellValuesNotStored(qm, e, doc.path, false);
      continue;
    }
    paths << doc.path;
    held << qm.Held(doc.path).ToOpen();
    texts << doc.fieldValues;
  }
  const std::vector<platform::imaging::FileChange> stored = platform::imaging::SetTiffDocumentTexts(held, texts);
  for (size_t k = 0; k < stored.size(); ++k)
    if (stored[k].error) TellValuesNotStored(qm, *stored[k].error, paths[qsizetype(k)], stored[k].unflushed);
}

// Step 13. The job file gets the job's own settings with the new number,
// never what this batch changed for itself.
void SaveAutonumbers(QuillmarkState& qm) {
  if (!qm.batch.HasAutonumberField) return;
  qm.panel.Resize(qm.MaxFieldIndex);
  for (qint16 f = 0; f <= qm.MaxFieldIndex && size_t(f) < qm.FieldDefs.size(); ++f) {
    if (qm.FieldDefs[size_t(f)][Field::FieldType] == QStringLiteral("Autonumber"))
      qm.panel.box(f).text = NextAutonumber(qm, f);
  }
  QString path = qm.batch.JobFilePath;
  if (qm.batch.AutomaticProcessing || qm.job.ResaveConfigAfterBatch) {
    SaveJobConfig(qm, path);
  } else if (qm.services.prompter().Message(
                 QStringLiteral("Autonumber field is present.  Save job file so current value is used in next batch?"),
                 QStringLiteral("Overwrite job configuration?"), MsgButtons::YesNo) == MsgResult::Yes) {
    SaveJobConfig(qm, path);
  }
}

void StartPostBatchCommand(QuillmarkState& qm) {
  QMap<QString, QString> environment;
  QString refusal;
  const QStringList args = PostBatchArguments(qm, environment, &refusal);
  if (!refusal.isEmpty()) {
    // The batch is released all the same; the run's status tells a script.
    qm.services.prompter().Message(refusal, QStringLiteral("Post-Batch Command"), MsgButtons::OK, MsgIcon::Critical);
    qm.ReportLoss(refusal);
    return;
  }
  if (args.isEmpty()) return;
  // Started and left to run: release does not wait for it.
  platform::system::RunOptions options;
  options.extraEnvironment = environment;
  options.timeLimit = std::chrono::milliseconds(0);
  options.killAtTimeLimit = false;
  platform::system::RunProgram(args, options);
}

// Step 16. What is still in the temporary folder was not released (a
// cancelled "File In Use", a failed move or append): it is kept where an
// aborted batch's files go (never deleted), and the operator is told. Only
// an empty folder is removed.
// Files named in `released` went into their documents and could not be
// removed: they stay for the next run to remove, and so does the folder.
void RemoveTempFolder(QuillmarkState& qm, const QStringList& released = {}) {
  const QString temp = qm.TempFolder();
  if (temp.isEmpty() || !QDir(temp).exists()) return;
  KeepBatchFiles(qm, temp, released);
  DropIntakeRecord(qm);
  // Its lock file goes only while nobody holds a lock in it (a Proofloom
  // open on the folder may); the folder then stays.
  common::RemoveFileIn(temp, platform::system::kFolderLockFileName);
  QDir().rmdir(temp);
}

// The batch log's line and row, exactly once: a step a kill cut short runs
// again with the end it recorded, and judges its line by the batch ID (the
// row is completed by its own key, the same values again).
void WriteBatchLogOnce(QuillmarkState& qm, ReleaseJournal& journal) {
  const QString step = QStringLiteral("batchlog");
  const QString endKey = QStringLiteral("end");
  if (journal.Done(step, {})) return;
  const std::optional<QJsonObject> started = journal.Started(step, {});
  QDateTime end = qm.services.clock().Now();
  if (started && started->contains(endKey))
    end = QDateTime::fromString(started->value(endKey).toString(), Qt::ISODateWithMs);
  else
    journal.Start(step, {}, {{endKey, end.toString(Qt::ISODateWithMs)}});
  WriteBatchLog(qm, end, started.has_value());
  journal.Finish(step, {});
}

void ShowProgress(QuillmarkState& qm, qint16 steps) {
  MainWindowPort& window = qm.services.window();
  const qint32 last = qm.batch.LastFileIndex;
  window.SetProgressRange(0, last < 1 ? 1 : last);
  window.SetProgressValue(0);
  window.SetProgressVisible(true);
  window.SetProgressCaption(QStringLiteral("Exporting - Step 1 of %1").arg(steps), true);
  window.SetCancelBatchVisible(true);
}

void Release(QuillmarkState& qm, ReleaseJournal& journal) {
  // Every temporary a step makes is named in the journal first, so the run
  // that finishes a stopped release removes exactly those.
  const common::TemporaryWatch temporaries(
      [&journal, &qm](const common::TemporaryFile& file) {
        // Recorded as the job names its folders, for the run that finishes
        // a stopped release.
        common::TemporaryFile named = file;
        named.path = qm.AsNamed(file.path);
        journal.NoteTemporary(named);
      });
  BatchState& batch = qm.batch;
  MainWindowPort& window = qm.services.window();
  batch.JobIdle = false;
  window.SetupJobEndScreen();
  const qint16 steps = qint16(1 + (qm.OutputIsPdf() ? 1 : 0) + (qm.job.ImprintEnabled ? 1 : 0));
  qint16 step = 1;
  ShowProgress(qm, steps);
  batch.CurrentFile = {};
  batch.PreviousOutputFile.clear();
  WriteBatchLogOnce(qm, journal);
  // A release finished by a later run wrote its batch log before.
  if (batch.IndexLogPath.isEmpty() && qm.job.DbMode != QStringLiteral("Update"))
    batch.IndexLogPath = common::JoinPath(qm.job.LogFolder, GetBatchName(qm, kIndexLogName));
  BatchOutputs outputs(qm);
  outputs.journal = &journal;
  const bool released = ReleaseFiles(qm, outputs);
  LetDocumentGo(outputs);
  if (!released) {
    CloseCancelledRelease(qm, journal);
    return;
  }
  window.ClearStatusBar();
  StoreDocumentTexts(qm);
  if (qm.job.ImprintEnabled) {
    window.SetProgressCaption(QStringLiteral("Imprinting - Step %1 of %2").arg(++step).arg(steps), true);
    ImprintFolder(qm, batch.BatchFolder, qm.job.ImprintText, &journal);
    window.ClearStatusBar();
    if (RunWaitingCancel(qm)) {
      CloseCancelledRelease(qm, journal);
      return;
    }
  }
  if (qm.OutputIsPdf()) {
    window.SetProgressCaption(QStringLiteral("Converting to PDF - Step %1 of %2").arg(++step).arg(steps), true);
    ConvertFolderToPDF(qm, batch.BatchFolder, &journal);
    if (RunWaitingCancel(qm)) {
      CloseCancelledRelease(qm, journal);
      return;
    }
  }
  WriteWaitingLinesAndRows(qm, outputs);
  if (qm.OutputIsPdf()) {
    qm.overrides.OutputFileType.reset();
    window.ClearStatusBar();
  }
  // The job as the release began gives the same number again, so a save
  // that a kill cut short (or never reached past its question) is made anew
  // rather than leaving the job file's old number for the next batch.
  journal.UntilDone(QStringLiteral("autonumber"), [&] { SaveAutonumbers(qm); });
  window.SetBusyPointer(false);
  journal.Once(QStringLiteral("postbatch"), [&] { StartPostBatchCommand(qm); });
  // A batch file released but not removed keeps the journal open: the next
  // run in this temporary folder finishes the release by removing it.
  // An index log line that could not be written (a full disk, its lock
  // held too long) keeps it open too: the next run writes it.
  QStringList unremoved;
  for (const Unremoved& file : outputs.files.unremoved) unremoved << common::GetFileNamePart(file.source);
  const QList<QJsonObject> unlogged = journal.Failed(QStringLiteral("line"));
  if (unremoved.isEmpty() && unlogged.isEmpty()) {
    if (const QString unflushed = journal.Close(); !unflushed.isEmpty()) qm.ReportLoss(unflushed);
  } else {
    journal.Flush();
    for (const Unremoved& file : outputs.files.unremoved)
      qm.ReportLoss(QStringLiteral("%1 of batch %2 is released into %3, but could not be removed; the next run "
                                   "removes it")
                        .arg(file.source, batch.CurrentBatchId, file.document));
    for (const QJsonObject& line : unlogged)
      qm.ReportLoss(QStringLiteral("the index log line of %1 of batch %2 was not written; the next run of this job "
                                   "writes it")
                        .arg(line.value(QStringLiteral("document")).toString(), batch.CurrentBatchId));
  }
  RemoveTempFolder(qm, unremoved);
  batch.JobIdle = true;
  batch.LetGoOfRunFolders();
  window.SetProgressCaption(QString(), false);
  window.SetProgressVisible(false);
  window.SetCancelBatchVisible(false);
  window.ClearStatusBar();
  window.SetStatusPanel(1, QStringLiteral("Export Finished!"));
  batch.ExportDocs.reset();
  if (qm.form.InputFolderBrowsed) qm.overrides.InputFolder = QString();
  if (qm.form.OutputFolderBrowsed) qm.overrides.OutputFolder = QString();
}

}  // namespace

// The release could not begin (its journal could not be written: a full
// temporary folder): nothing moved, the batch stays as it was, and each of
// its files is named where it is. The next run takes it again.
void ReleaseNotBegun(QuillmarkState& qm, const std::exception& e) {
  ShowModuleError(qm, e, QStringLiteral("Finalize Batch"));
  const common::QmError error = ToQmError(e);
  QString reason = QStringLiteral("%1 - %2").arg(error.number()).arg(error.description());
  if (!error.detail().isEmpty()) reason += QStringLiteral(" (") + error.detail() + ')';
  const BatchState& batch = qm.batch;
  const QString id =
      batch.CurrentBatchId.isEmpty() ? QString() : QStringLiteral(" of batch %1").arg(batch.CurrentBatchId);
  if (!batch.BatchFiles) return;
  for (qint32 i = 0; i <= batch.LastFileIndex && size_t(i) < batch.BatchFiles->size(); ++i) {
    qm.ReportLoss(QStringLiteral("%1%2 was not released: its release could not begin (%3); it stays where it is")
                      .arg(BatchFilePath(qm, i), id, reason));
  }
}

namespace {

// What a release that a failure cut short leaves, for its box: the
// documents its pages already went into (each placing step the journal
// has that its own evidence shows through), and what the next run does
// with the rest.
QString CutShort(const QuillmarkState& qm, const ReleaseJournal& journal) {
  const QString step = QStringLiteral("move");
  QStringList keys = journal.Keys(step);
  std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  QStringList in;
  for (const QString& key : keys) {
    const std::optional<QJsonObject> done = journal.Done(step, key);
    const std::optional<QJsonObject> started = journal.Started(step, key);
    if (!started || (done && done->value(QStringLiteral("failed")).toBool())) continue;
    const Placement placement = FromJson(*started);
    try {
      if (!PlacedByThisStep(qm, placement, BatchFilePath(qm, key.toInt()))) continue;
    } catch (const std::exception&) {
      continue;  // what cannot be read is not said to be in
    }
    if (!placement.target.isEmpty() && !in.contains(placement.target)) in << placement.target;
  }
  const QString batch = journal.batchId();
  QString text = in.isEmpty() ? QStringLiteral("No page of batch %1 went into a document.").arg(batch)
                              : QStringLiteral("The pages of batch %1 already went into %2.").arg(batch, in.join(", "));
  if (ReleaseJournal::IsFor(qm))
    text += QStringLiteral("  The next run in %1 finishes the release from there; the pages not yet in stay there "
                           "until then.")
                .arg(qm.TempFolder());
  return text;
}

}  // namespace

void Finalize(QuillmarkState& qm) {
  const InterruptLine interrupted(qm.TempFolder());
  std::optional<ReleaseJournal> journal;
  try {
    journal = ReleaseJournal::Begin(qm);
    journal->ReachThrough([&qm](const QString& path) { return qm.Held(path); });
  } catch (const std::exception& e) {
    ReleaseNotBegun(qm, e);
    return;
  }
  // The batch reached release: the journal finishes it from here on, and the
  // input files split into its pages are no longer needed to take it again.
  DropIntakeRecord(qm);
  try {
    Release(qm, *journal);
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Finalize Batch"), CutShort(qm, *journal));
  }
}

bool FinishUnfinishedRelease(QuillmarkState& qm) {
  ReleaseJournal::RemoveClosed(qm);
  // A temporary an earlier run could not remove is named by every run until
  // it is gone.
  try {
    for (const QString& left : ReleaseJournal::RemoveLeftTemporaries(qm)) qm.ReportNote(left);
  } catch (const std::exception& e) {
    qm.ReportNote(QString::fromUtf8(e.what()));
  }
  // A stopped release is finished only in the very folders it was released
  // into; one whose folder's name leads elsewhere now waits, named, and
  // the job's new batch runs.
  try {
    for (const QString& left : ReleaseJournal::KeepAsideWhereMoved(qm)) {
      qm.ReportLoss(left);
      if (!qm.batch.AutomaticProcessing)
        qm.services.prompter().Message(left, QStringLiteral("Unfinished Release"), MsgButtons::OK,
                                       MsgIcon::Information);
    }
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Finalize Batch"));
    return false;
  }
  if (!ReleaseJournal::IsFor(qm)) return true;
  const QString temp = qm.TempFolder();
  QString batchId;
  try {
    ReleaseJournal journal = ReleaseJournal::Open(ReleaseJournal::FolderOf(qm));
    journal.ReachThrough([&qm](const QString& path) { return qm.Held(path); });
    if (journal.finished()) {
      if (const QString unflushed = journal.Close(); !unflushed.isEmpty()) qm.ReportLoss(unflushed);
      return true;
    }
    SetBatchWaits(true);
    // Unattended, the run says what it did in one line once it is done.
    if (!qm.batch.AutomaticProcessing)
      qm.services.prompter().Message(QStringLiteral("The release of batch %1 in %2 did not finish.  It is finished "
                                                    "now, before a new batch starts.")
                                         .arg(journal.batchId(), temp),
                                     QStringLiteral("Unfinished Release"), MsgButtons::OK, MsgIcon::Information);
    // The job and the batch as the release began, whatever job is loaded now.
    QuillmarkState resumed = qm;
    journal.Restore(resumed);
    resumed.form.CancelRequested = false;
    // One that is not the file recorded (a hard link another account put
    // under its name, say) is left alone and named.
    // A document a join kept aside is judged first, by the files at both
    // names; one that cannot be is said and the run ends 1.
    for (const QString& left : FinishJoinAsides(journal, resumed)) resumed.ReportLoss(left);
    for (const QString& left : journal.RemoveStaleTemporaries()) resumed.ReportNote(left);
    batchId = journal.batchId();
    const qsizetype lossesBefore = qm.RunLosses.size();
    Release(resumed, journal);
    qm.RunLosses = resumed.RunLosses;
    qm.RunNotes = resumed.RunNotes;
    // Finished only where the release went to its end and left nothing
    // behind; otherwise said as it is, with what was left named.
    const bool ended = resumed.batch.JobIdle && !ReleaseJournal::IsFor(qm);
    if (ended) qm.batch.FinishedEarlierBatch = batchId;
    if (qm.batch.AutomaticProcessing) {
      if (ended && qm.RunLosses.size() == lossesBefore)
        qm.ReportNote(QStringLiteral("Finished the batch %1 that an earlier run left unfinished.").arg(batchId));
      else
        qm.ReportNote(QStringLiteral("Did not finish the batch %1 that an earlier run left unfinished: %2.")
                          .arg(batchId, ended ? QStringLiteral("what it could not release is named here")
                                              : QStringLiteral("the next run goes on with it")));
    }
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("Finalize Batch"));
    if (qm.batch.AutomaticProcessing && !batchId.isEmpty())
      qm.ReportNote(QStringLiteral("Did not finish the batch %1 that an earlier run left unfinished: %2.")
                        .arg(batchId, ReleaseJournal::IsFor(qm) ? QStringLiteral("the next run goes on with it")
                                                                : QStringLiteral("what it could not release is "
                                                                                 "named here")));
  }
  return !ReleaseJournal::IsFor(qm);
}

QStringList PostBatchArguments(QuillmarkState& qm, QMap<QString, QString>& environment, QString* refusal) {
  const QString command = qm.job.PostProcessCommand;
  if (command.size() <= 1) return {};
  BatchState& batch = qm.batch;
  QMap<QString, QString> values{
      {QStringLiteral("%BATCHNAME%"), GetBatchName(qm, kBatchId)},
      {QStringLiteral("%IDXFILE%"), common::JoinPath(qm.job.LogFolder, GetBatchName(qm, kIndexLogName))},
      {QStringLiteral("%OUTPUTFOLDER%"), qm.OutputFolder()},
      {QStringLiteral("%USERID%"), batch.LoginUserId},
      {QStringLiteral("%PASSWORD%"), QString()},
  };
  const IndexRow first = batch.IndexValues && !batch.IndexValues->empty() ? batch.IndexValues->front() : IndexRow{};
  for (qint16 f = 0; f <= qm.MaxFieldIndex; ++f) {
    const QString value = first ? first->value(f) : QString();
    if (!value.isEmpty()) values.insert(QStringLiteral("%FIELD%1%").arg(f + 1), value);
  }
  if (const QString why = OptionRefusal(QStringLiteral("post-batch"), command, values); !why.isEmpty()) {
    if (refusal) *refusal = why;
    return {};
  }
  environment.insert(QStringLiteral("QUILLMARK_PASSWORD"), batch.LoginPassword);
  return ExpandCommandArguments(command, values);
}

void InstallRelease(QuillmarkState& qm) {
  qm.seams.Finalize = Finalize;
  qm.seams.FinishRelease = FinishUnfinishedRelease;
  // The window puts its audit dialog here; until then nobody can answer it.
  qm.seams.ShowAudit = AuditWithoutDisplay;
}

}  // namespace quillmark
