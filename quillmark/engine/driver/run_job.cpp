#include "quillmark/engine/driver/run_job.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "common/file_removal.h"
#include "common/file_tools.h"
#include "common/name_bytes.h"
#include "common/shared_locks.h"
#include "common/qm_error.h"
#include "platform/system/lock_file.h"
#include "platform/system/process.h"
#include "quillmark/engine/batch/batch_log.h"
#include "quillmark/engine/batch/batch_second.h"
#include "quillmark/engine/batch/clear_temp_folder.h"
#include "quillmark/engine/driver/auto_indexer.h"
#include "quillmark/engine/driver/command_arguments.h"
#include "quillmark/engine/driver/field_values.h"
#include "quillmark/engine/driver/interrupt_line.h"
#include "quillmark/engine/intake/check_cancel.h"
#include "quillmark/engine/intake/copy_images.h"
#include "quillmark/engine/intake/intake_record.h"
#include "quillmark/engine/intake/load_folder.h"
#include "quillmark/engine/intake/scanning.h"
#include "quillmark/engine/job/job_config.h"
#include "quillmark/engine/names/batch_names.h"
#include "quillmark/engine/names/field_folders.h"
#include "quillmark/engine/ports/module_error.h"
#include "quillmark/engine/state/job_folder_hold.h"
#include "quillmark/engine/state/program_ini.h"

namespace quillmark {
namespace {

using common::MsgButtons;
using common::MsgIcon;
using common::MsgResult;

const QString kRunJobLabel = QStringLiteral("Run Job.  Batch processing has been canceled.");
const QString kErrorTitle = QStringLiteral("Quillmark Error");

bool IsDatabaseRecordMode(const QString& mode) {
  return mode == QStringLiteral("Update") || mode == QStringLiteral("Retrieve");
}

// RunJob is on the stack: an End Job now (the Cancel button) belongs to the
// batch it runs.
class RunningFlag {
 public:
  explicit RunningFlag(QuillmarkState& qm) : qm_(qm), was_(qm.form.RunJobActive) { qm.form.RunJobActive = true; }
  ~RunningFlag() { qm_.form.RunJobActive = was_; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  QuillmarkState& qm_;
  bool was_;
};

// Where "Clear Batch" says the images go: the aborted-batch folder and batch
// ID as the setting reads, or the folder they really go to when the setting
// is no full path.
QString AbortedBatchShownDestination(QuillmarkState& qm) {
  if (common::IsFullPath(qm.program.AbortedBatchFolder))
    return qm.program.AbortedBatchFolder + QStringLiteral("\\") + qm.batch.CurrentBatchId;
  return AbortedBatchDestination(qm);
}

JobOutcome EndEarly(QuillmarkState& qm, const QString& reason) {
  EndJob(qm, true);
  return {JobEnd::EndedEarly, reason};
}

// A folder as one word of a shell command line the operator can paste.
QString ShellWord(QString path) {
  return QLatin1Char('\'') + path.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

QStringList FilesIn(const QString& folder) {
  QStringList files = common::FileNamesIn(folder);
  files.removeAll(platform::system::kFolderLockFileName);
  return files;
}

void ShowCritical(QuillmarkState& qm, const QString& text, const QString& title = kErrorTitle) {
  qm.services.prompter().Message(text, title, MsgButtons::OK, MsgIcon::Critical);
}

// A removal a stop cut short in a folder the run removes in (the input
// folder, the output and log folders) left its file under a private name:
// the user's own go back under their names before anything there is taken
// or judged, but those the intake record holds, which its own put-back
// brings back; whatever else is under such a name is named.
void PutBackInRunFolders(QuillmarkState& qm) {
  const std::vector<common::FileId> held = IntakeHeldFiles(qm);
  QStringList done;
  for (const QString& folder : {qm.InputFolder(), qm.OutputFolder(), qm.job.LogFolder}) {
    if (folder.isEmpty() || done.contains(folder)) continue;
    done << folder;
    for (const QString& text : common::PutBackHalfRemovedInShared(qm.Held(folder).ToOpen(), held)) qm.ReportNote(text);
  }
}

// The input, output and log folders are walked to from "/" and held for the
// run: a link on the way is read now and the folder then used only through
// the descriptor, so whoever points the link elsewhere while the batch runs
// moves none of its reading or writing. Where another account may change
// the folder that holds a link, that account could have put the link
// there: only the operator's own or root's is followed. One that is not
// there yet is held once the batch has made it; one that cannot be reached
// otherwise is reported where the batch makes its folders, as it always
// was. False, the operator told which folder and why, when the batch may
// not use one.
bool HoldJobFolders(QuillmarkState& qm) {
  const std::pair<QString, QString> folders[] = {{qm.InputFolder(), QStringLiteral("input")},
                                                 {qm.OutputFolder(), QStringLiteral("output")},
                                                 {qm.job.LogFolder, QStringLiteral("log")}};
  for (const auto& entry : folders) {
    QString refusal;
    HoldJobFolder(qm, entry.first, entry.second, refusal);
    if (refusal.isEmpty()) continue;
    ShowCritical(qm, refusal + QStringLiteral("  This batch was not started."), QStringLiteral("Cannot Run Batch"));
    return false;
  }
  NameHeldJobFolders(qm);
  return true;
}

// Files left in the temporary folder are a batch that never finished (a
// crash, a kill). They go where an aborted batch's files go, named by the
// time found; with "DELETE" the batch does not start, as nobody asked to
// delete them. False when the batch may not start.
bool KeepUnfinishedBatch(QuillmarkState& qm) {
  const QString temp = qm.TempFolder();
  // A removal a stop cut short left its file under a private name: it is
  // a file of the folder again, under its whole name, before anything is
  // judged or removed there.
  common::PutBackHalfRemoved(temp);
  // The reader's last OCR result is no page of any batch.
  common::RemoveFileIn(temp, QStringLiteral("OCRTEMP.txt"));
  const QStringList left = FilesIn(temp);
  const QStringList originals = FilesIn(IntakeAsideFolder(qm));
  if (left.isEmpty() && originals.isEmpty()) return true;
  if (AbortedBatchesDeleted(qm)) {
    // No record says where these came from (another account's run, a
    // record removed): the operator decides, told exactly where and how.
    const QString how = qm.InputFolder().isEmpty()
                            ? QString()
                            : QStringLiteral(" (mv -n -- %1/* %2/)").arg(ShellWord(temp), ShellWord(qm.InputFolder()));
    QString text = QStringLiteral(
                       "The temporary folder %1 holds an unfinished batch: %2\nTo take its files again with the "
                       "next batch, move them into the input folder%3, or anywhere else to keep them out of it; "
                       "then run the job again.")
                       .arg(temp, left.join(QStringLiteral(", ")), how);
    if (!originals.isEmpty())
      text += QStringLiteral("\nThe input files it was made from are set aside in %1: %2")
                  .arg(IntakeAsideFolder(qm), originals.join(QStringLiteral(", ")));
    ShowCritical(qm, text, QStringLiteral("Cannot Run Batch"));
    return false;
  }
  qm.batch.CurrentBatchId.clear();
  qm.batch.BatchStartTime = qm.services.clock().Now();
  const QString destination = AbortedBatchDestination(qm);
  if (!left.isEmpty()) {
    if (ClearTempFolder(qm, temp, false) != ClearOutcome::Cleared || !FilesIn(temp).isEmpty()) return false;
    // Pages were taken out of the way of the new batch: someone must look.
    const QString text = QStringLiteral(
                             "The temporary folder %1 held %2 file(s) of a batch that never finished.  They "
                             "were moved to %3: %4")
                             .arg(temp)
                             .arg(left.size())
                             .arg(destination, left.join(QStringLiteral(", ")));
    ShowCritical(qm, text, QStringLiteral("Unfinished Batch"));
    qm.ReportLoss(text);
  }
  // The input files the batch was made from (a PDF split into its pages, a
  // page straightened in indexing) are the only copy of the input as it
  // was: they are kept beside its pages, never dropped with the record.
  if (!KeepSetAsideInputs(qm)) return false;
  DropIntakeRecord(qm);
  return true;
}

void RunPreBatchCommand(QuillmarkState& qm) {
  QMap<QString, QString> environment;
  QString refusal;
  const QStringList args = PreBatchArguments(qm, environment, &refusal);
  if (!refusal.isEmpty()) {
    // The batch goes on, as it does whatever the command did; the run's
    // status tells a script.
    ShowCritical(qm, refusal, QStringLiteral("Pre-Batch Command"));
    qm.ReportLoss(refusal);
    return;
  }
  if (args.isEmpty()) return;
  // Its exit code says nothing the batch could act on.
  platform::system::RunProcess(args, environment);
}

// Makes the folder, or shows `text` with the folder and the system's
// reason on a line of their own; false when it failed.
bool MakeJobFolder(QuillmarkState& qm, const QString& folder, const QString& text) {
  QString reason;
  if (common::CreateFolderPath(folder, reason)) return true;
  ShowCritical(qm, text + QLatin1Char('\n') + folder + QStringLiteral(": ") + reason);
  return false;
}

// Step 8: the folders; false when the batch cannot go on.
bool MakeFolders(QuillmarkState& qm) {
  MainFormVariables& form = qm.form;
  form.InputFolderBrowsed = false;
  form.OutputFolderBrowsed = false;
  const QString jobFolder = common::GetFolderPart(qm.batch.JobFilePath);
  if (qm.InputFolder().isEmpty()) {
    form.InputFolderBrowsed = true;
    qm.overrides.InputFolder = BrowseInOutFolder(qm, jobFolder, QStringLiteral("Input"));
  }
  MakeJobFolder(qm, qm.InputFolder(), QStringLiteral("Unable to create Input folder!"));
  if (qm.OutputFolder().isEmpty()) {
    form.OutputFolderBrowsed = true;
    qm.overrides.OutputFolder = BrowseInOutFolder(qm, jobFolder, QStringLiteral("Output"));
  }
  if (!MakeJobFolder(qm, qm.OutputFolder(),
                     QStringLiteral("Unable to create Output folder!  Batch processing cannot continue.")))
    return false;
  if (!MakeJobFolder(qm, qm.TempFolder(),
                     QStringLiteral("Unable to create Temp folder!  Batch processing cannot continue.")))
    return false;
  MakeJobFolder(qm, qm.job.LogFolder, QStringLiteral("Unable to create Log folder!"));
  return true;
}

// Refused before anything was searched or claimed (the user ID's records
// are in use at another station): no batch ran here, so ending it saves no
// record, logs no batch and checks in nothing, which would hand that
// station's records back to the level.
JobOutcome RefusedAtStart(QuillmarkState& qm, const std::exception& e) {
  ShowModuleError(qm, e, kRunJobLabel);
  qm.batch.JobIdle = true;
  EndJob(qm, true);
  const common::QmError error = ToQmError(e);
  return {JobEnd::NotStarted, QStringLiteral("%1 - %2").arg(error.number()).arg(error.description())};
}

// A batch that is idle when RunJob returns (ended, refused, released
// unattended) lets go of its temporary folder; one handed to the operator
// keeps it until it ends.
class EndOfRun {
 public:
  explicit EndOfRun(QuillmarkState& qm) : qm_(qm) {}
  ~EndOfRun() {
    if (!qm_.batch.JobIdle) return;
    qm_.batch.LetGoOfRunFolders();
  }
  EndOfRun(const EndOfRun&) = delete;
  EndOfRun& operator=(const EndOfRun&) = delete;

 private:
  QuillmarkState& qm_;
};

// One run at a time in a job's temporary folder, whether a window, an
// unattended run or a schedule starts it: a kernel lock, held until the
// batch is idle again, in the lock file of the folder that holds the
// temporary folder (the batch empties and removes the temporary folder
// itself, and a lock file in it would go with its files), or in the
// temporary folder's own where that folder refuses the file. False, with
// the operator told what holds it, when another run has it.
bool HoldTempFolder(QuillmarkState& qm) {
  using platform::system::KernelLock;
  qm.batch.TempFolderRun.reset();
  QString reason;
  // A folder that cannot be made is reported where the batch makes its
  // folders. The folder above it as the job spells it: the walk takes ".."
  // along the real folders, as every later open by that name takes it.
  QString spelt = common::FullPath(qm.TempFolder());
  while (spelt.size() > 1 && spelt.endsWith(u'/')) spelt.chop(1);
  if (!common::CreateFolderPath(common::FolderOfEntry(spelt), reason)) return true;
  // The folder itself, however it is spelt or linked to: two jobs that name
  // one folder by two paths take one lock.
  const QString folder = common::ResolvedPath(qm.TempFolder());
  const QString parent = common::GetFolderPart(folder);
  const QString name = common::GetFileNamePart(folder);
  if (parent.isEmpty() || name.isEmpty()) return true;
  const QString key = QStringLiteral("run\n") + name;
  auto lock = std::make_shared<KernelLock>(platform::system::FolderLockFile(parent), key, KernelLock::Reentrant::No);
  bool taken = false;
  try {
    taken = lock->TryTake();
  } catch (const common::QmError&) {
    if (!common::CreateFolderPath(folder, reason)) return true;
    lock = std::make_shared<KernelLock>(platform::system::FolderLockFile(folder), key, KernelLock::Reentrant::No);
    taken = lock->TryTake();
  }
  if (!taken) {
    ShowCritical(qm,
                 QStringLiteral("The temporary folder %1 is in use by another run of a job (%2).  This batch was "
                                "not started.")
                     .arg(qm.job.TempFolder, lock->Describe()),
                 QStringLiteral("Cannot Run Batch"));
    return false;
  }
  // The folder judged is the one the run holds: a folder put in its place
  // between the check and now is no folder of this run's.
  if (qm.batch.TempFolderChecked) {
    struct stat judged {};
    struct stat found {};
    if (::fstat(qm.batch.TempFolderChecked->get(), &judged) != 0 ||
        ::stat(common::NameBytes(qm.TempFolder()).constData(), &found) != 0 || judged.st_dev != found.st_dev ||
        judged.st_ino != found.st_ino) {
      ShowCritical(qm,
                   QStringLiteral("The temporary folder %1 is no longer the folder that was checked: another folder "
                                  "was put in its place.  This batch was not started.")
                       .arg(qm.job.TempFolder),
                   QStringLiteral("Cannot Run Batch"));
      return false;
    }
  }
  qm.batch.TempFolderRun = std::move(lock);
  return true;
}

JobOutcome RunDatabaseRecordBatch(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  batch.CurrentFileIndex = -1;
  const auto& refresh = RequireSeam(qm.seams.RefreshDB, "database record set");
  bool found = false;
  try {
    found = refresh(qm);
  } catch (const std::exception& e) {
    return RefusedAtStart(qm, e);
  }
  if (!found) {
    ShowCritical(qm, QStringLiteral("No matching records found!"), QStringLiteral("Search Results"));
    return EndEarly(qm, QStringLiteral("No matching records found!"));
  }
  if (qm.job.DbMode == QStringLiteral("Update")) {
    // The batch log counts the records checked in during this batch from 0.
    batch.LastFileIndex = 0;
    WriteDBBatchStart(qm);
    if (!qm.job.DbBatchIdColumn.isEmpty())
      batch.CurrentBatchId =
          RequireSeam(qm.seams.CurrentRecordValue, "database record value")(qm, qm.job.DbBatchIdColumn);
  }
  batch.CurrentFileIndex = 0;
  qm.services.window().SetupJobInProgressScreen();
  qm.services.window().PageButtonDisable();
  if (qm.job.PreIndexBatch) {
    RequireSeam(qm.seams.IndexAll, "save all")(qm);
    // Save All checked every record in and closed the batch.
    if (batch.JobIdle) return {JobEnd::Released, {}};
  }
  return {JobEnd::HandedToOperator, {}};
}

JobOutcome RunSteps(QuillmarkState& qm) {
  BatchState& batch = qm.batch;
  MainFormVariables& form = qm.form;
  MainWindowPort& window = qm.services.window();
  const JobSettings& job = qm.job;
  const QString cancelled = QStringLiteral("Cancelled");

  window.DisableJobMenus();
  form.CancelRequested = false;
  form.CancelWaiting = false;
  form.CancelForced = false;
  form.BatchEndConfirmed = false;
  ++batch.BatchNumber;
  batch.JobIdle = false;
  form.OcrDone = true;
  form.DisplayImages = true;
  batch.BatchStartTime = qm.services.clock().Now();
  form.ViewerZoom = ViewerZoomState{};
  batch.CurrentFile = {};
  batch.PreviousOutputFile.clear();
  batch.ScanPageCounter = 0;
  batch.IndexValues = IndexValueList(2);
  form.CarryForwardCounts.assign(size_t(qm.MaxFieldIndex) + 1, 1);
  batch.CurrentBatchId = GetBatchName(qm, kBatchId);
  bool noForce = false;
  DisplayLogon(qm, noForce);
  // Whether this station may have the records comes first: a refused batch
  // runs nothing, its pre-batch command included.
  if (IsDatabaseRecordMode(job.DbMode) && qm.seams.HoldBatchUserRecords) {
    try {
      qm.seams.HoldBatchUserRecords(qm);
    } catch (const std::exception& e) {
      return RefusedAtStart(qm, e);
    }
  }

  // The batch's second is its own among the stations of its log folder
  // (taken only now: a refused batch leaves nothing there).
  StartBatchAt(qm, batch.BatchStartTime);
  // The tracking row may move the batch to a later second (another
  // station's batch has this one): the pre-batch command gets the batch ID
  // the batch keeps.
  if (job.DbMode == QStringLiteral("Insert")) WriteDBBatchStart(qm);

  RunPreBatchCommand(qm);

  if (IsDatabaseRecordMode(job.DbMode)) return RunDatabaseRecordBatch(qm);

  if (qm.OutputFileType().compare(QStringLiteral("PDF"), Qt::CaseInsensitive) == 0) {
    qm.overrides.OutputIsPdf = true;
    qm.overrides.OutputFileType = QStringLiteral("TIF");
  } else {
    qm.overrides.OutputIsPdf = false;
  }

  if (!MakeFolders(qm)) return EndEarly(qm, QStringLiteral("A folder could not be created"));
  if (!HoldJobFolders(qm)) return EndEarly(qm, QStringLiteral("A folder of the job may not be used"));
  if (ClearTempFolder(qm, qm.TempFolder(), true) == ClearOutcome::Refused)
    return EndEarly(qm, QStringLiteral("The temporary folder may not be cleared"));
  batch.BatchFolder = qm.TempFolder();

  if (job.PreIndexBatch) {
    batch.CurrentFileIndex = 0;
    batch.LastFileIndex = 0;
    SaveIndex(qm);
    try {
      CreateFieldFolders(qm);
    } catch (const common::QmError& e) {
      // A sub-folder refused for the operator's documents fails only the
      // documents that go there, each told when the release comes to it.
      if (e.number() != common::kPathFileAccessError || e.path().isEmpty()) throw;
    }
  }

  if (job.ScanBeforeProcessing) {
    ScanBatch(qm);
  } else {
    const bool stopped = CopyImages(qm, qm.InputFolder(), qm.TempFolder()) == kIntakeStopped;
    // A batch goes out whole or not at all: what intake took before it
    // stopped goes back where it came from, and nothing is released.
    if (stopped || CheckCancel(qm)) {
      const QString reason = stopped ? QStringLiteral("Intake stopped before it took the whole batch") : cancelled;
      if (!PutBackStoppedIntake(qm))
        return EndEarly(qm, reason + QStringLiteral("; its files could not all be put back"));
      return EndEarly(qm,
                      stopped ? reason + QStringLiteral("; its files were put back into ") + qm.InputFolder() : reason);
    }
  }
  window.ClearStatusBar();
  if (CheckCancel(qm)) return EndEarly(qm, cancelled);

  LoadFolder(qm, qm.TempFolder());
  if (batch.LastFileIndex < 0) {
    if (!batch.AutomaticProcessing)
      ShowCritical(qm, QStringLiteral("No files found!"), QStringLiteral("Error Processing Batch"));
    EndJob(qm, true);
    return {JobEnd::NoFiles, QStringLiteral("No files found!")};
  }
  if (CheckCancel(qm)) return EndEarly(qm, cancelled);
  const qint16 indexed = ProcessFolder(qm, batch.BatchFolder);
  if (CheckCancel(qm)) return EndEarly(qm, cancelled);
  // A pre-indexed batch goes out without anyone looking at it: values the
  // auto-indexer could not give must not be released as missing.
  if (indexed != 0 && (job.PreIndexBatch || batch.AutomaticProcessing)) {
    const QString failure = qm.form.ReadingFailure;
    return EndEarly(qm, failure.isEmpty() ? QStringLiteral("Auto-indexing failed")
                                          : QStringLiteral("Auto-indexing failed: %1").arg(failure));
  }

  JobOutcome outcome{JobEnd::HandedToOperator, {}};
  if (job.PreIndexBatch) {
    if (job.AuditField < 0)
      batch.JobIdle = true;
    else if (RequireSeam(qm.seams.ShowAudit, "audit")(qm))
      batch.JobIdle = true;
  }
  if (batch.JobIdle) {
    RequireSeam(qm.seams.Finalize, "release")(qm);
    outcome.end = JobEnd::Released;
  } else {
    batch.CurrentFileIndex = 0;
    LoadIndex(qm);
    batch.ScanPageCounter = window.GetPageCount();
    window.SetupJobInProgressScreen();
  }
  batch.AutomaticProcessing = false;
  return outcome;
}

}  // namespace

JobOutcome RunJob(QuillmarkState& qm) {
  if (!qm.batch.JobIdle) return {JobEnd::NotStarted, QStringLiteral("A batch is in progress")};
  RunningFlag running(qm);
  try {
    if (qm.job.TempFolder.isEmpty() || qm.FieldDefs.empty()) {
      ShowCritical(qm, QStringLiteral("Please set configuration options before running batch!"),
                   QStringLiteral("Cannot Run Batch"));
      return {JobEnd::NotStarted, QStringLiteral("No job is set up")};
    }
    if (QString refusal; !TempFolderIsSafe(qm, &refusal)) return {JobEnd::NotStarted, refusal};
    if (!HoldTempFolder(qm))
      return {JobEnd::NotStarted, QStringLiteral("The temporary folder is in use by another run")};
    const EndOfRun endOfRun(qm);
    qm.batch.JobFoldersNamed.reset();
    qm.batch.JobFoldersHeld.clear();
    if (!HoldJobFolders(qm)) return {JobEnd::NotStarted, QStringLiteral("A folder of the job may not be used")};
    const InterruptLine interrupted(qm.TempFolder());
    // A batch an earlier run left in the temporary folder waits there from
    // the start; otherwise none waits until intake takes its first file.
    SetBatchWaits(!FilesIn(qm.TempFolder()).isEmpty());
    RemoveOldRecords(qm);
    PutBackInRunFolders(qm);
    qm.batch.FinishedEarlierBatch.clear();
    if (qm.seams.FinishRelease && !qm.seams.FinishRelease(qm))
      return {JobEnd::NotStarted, QStringLiteral("The unfinished release in the temporary folder was not finished")};
    // A batch that never reached release is taken again whole, never
    // released from part of it.
    if (!PutBackUnreleasedBatch(qm))
      return {JobEnd::NotStarted, QStringLiteral("The unreleased batch in the temporary folder was not put back")};
    if (!KeepUnfinishedBatch(qm))
      return {JobEnd::NotStarted, QStringLiteral("The temporary folder holds an unfinished batch")};
    // What an earlier run left is finished, put back or kept elsewhere.
    if (FilesIn(qm.TempFolder()).isEmpty()) SetBatchWaits(false);
    return RunSteps(qm);
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, kRunJobLabel);
    const common::QmError error = ToQmError(e);
    return EndEarly(qm, QStringLiteral("%1 - %2").arg(error.number()).arg(error.description()));
  }
}

void CancelBatch(QuillmarkState& qm, bool force) {
  if (common::SharedLocksHeld() > 0) {
    qm.form.CancelWaiting = true;
    qm.form.CancelForced = qm.form.CancelForced || force;
    return;
  }
  qm.form.CancelRequested = EndJob(qm, force);
}

bool RunWaitingCancel(QuillmarkState& qm) {
  if (!qm.form.CancelWaiting) return qm.form.CancelRequested;
  const bool force = qm.form.CancelForced;
  qm.form.CancelWaiting = false;
  qm.form.CancelForced = false;
  qm.form.CancelRequested = EndJob(qm, force);
  return qm.form.CancelRequested;
}

bool EndJob(QuillmarkState& qm, bool force) {
  BatchState& batch = qm.batch;
  common::Prompter& prompter = qm.services.prompter();
  MainWindowPort& window = qm.services.window();
  try {
    const QString mode = qm.job.DbMode;
    if (mode == QStringLiteral("Update")) {
      if (!batch.JobIdle) {
        if (!force && prompter.Message(QStringLiteral("Clear current batch?"), QStringLiteral("End Job"),
                                       MsgButtons::YesNo, MsgIcon::Question) == MsgResult::No)
          return false;
        batch.CurrentFileIndex = 0;
        SaveIndex(qm);
        WriteBatchLog(qm);
      }
    } else if (mode != QStringLiteral("Retrieve")) {
      const bool deleting = AbortedBatchesDeleted(qm);
      if (!force && !batch.AutomaticProcessing && !batch.JobIdle) {
        const QString text = deleting
                                 ? QStringLiteral(
                                       "This operation will abort the current job.  All images and indexes for the job "
                                       "in progress will be deleted.  Are you sure you want to do this?")
                                 : QStringLiteral(
                                       "This operation will abort the current job.  All indexes will be lost; images "
                                       "will be moved to %1.  Are you sure you want to do this?")
                                       .arg(AbortedBatchShownDestination(qm));
        // Yes throws away the batch's indexes (and with "DELETE" its
        // images): Enter must not.
        if (prompter.Message(text, QStringLiteral("Clear Batch"), MsgButtons::YesNo, MsgIcon::Exclamation,
                             common::kNoByDefault) == MsgResult::No)
          return false;
        qm.form.BatchEndConfirmed = true;
      }
      DeleteAbortedBatchRecord(qm);
      const QString temp = qm.TempFolder();
      const bool ours = !batch.JobIdle || qm.form.RunJobActive;
      if (!temp.isEmpty()) {
        const bool hadPages = !FilesIn(temp).isEmpty();
        if (ours && qm.form.BatchEndConfirmed) {
          ClearTempFolder(qm, temp, false);
        } else if (ours) {
          // Nobody chose to clear this batch (an error, nothing left to
          // list, an automatic run): its pages are kept, never deleted.
          KeepBatchFiles(qm, temp);
        } else if (!deleting) {
          // Outside a batch the files there are an unfinished batch nobody
          // asked to delete; they are still moved when the job keeps aborted batches.
          ClearTempFolder(qm, temp, false);
        }
        // The batch's pages are gone from the temporary folder: there is no
        // batch left to take again. The input files they were made from go
        // beside them as they came; one that cannot stays in the record.
        if (ours && FilesIn(temp).isEmpty() &&
            KeepInputsOfEndedBatch(qm, hadPages && !(deleting && qm.form.BatchEndConfirmed)))
          DropIntakeRecord(qm);
      }
      // Its pages gone from the temporary folder, no batch waits there.
      if (temp.isEmpty() || FilesIn(temp).isEmpty()) SetBatchWaits(false);
    }

    // A batch that listed no file advanced no autonumber. After this run
    // finished a batch an earlier run left unfinished, the empty batch that
    // follows is no canceled batch to ask about.
    const bool tookNoFiles = !batch.BatchFiles || batch.LastFileIndex < 0;
    const bool askAboutAutonumbers = !(tookNoFiles && !batch.FinishedEarlierBatch.isEmpty());
    ClearIndexAndCloseDB(qm);
    window.SetupJobEndScreen();
    batch.LastFileIndex = -1;
    batch.CurrentFileIndex = -1;
    batch.PreviousOutputFile.clear();
    batch.CurrentFile = {};
    batch.BatchFiles.reset();
    batch.ExportDocs.reset();
    batch.IndexValues.reset();
    window.ClearSurfaces();
    window.ClearStatusBar();
    qm.services.pump().Yield();
    if (qm.OutputIsPdf()) qm.overrides.OutputFileType.reset();
    if (!batch.JobIdle && batch.HasAutonumberField && askAboutAutonumbers) {
      if (prompter.Message(QStringLiteral("Autonumber incremented on canceled batch.  Do you want to reload settings "
                                          "to reset autonumber value?"),
                           QStringLiteral("Autonumber Detected"), MsgButtons::YesNo, MsgIcon::None) == MsgResult::Yes)
        OpenAndRefresh(qm, batch.JobFilePath);
    }
    batch.JobIdle = true;
    batch.LetGoOfRunFolders();
    if (IsDatabaseRecordMode(qm.job.DbMode)) {
      qm.panel.Resize(std::max<int>(qm.MaxFieldIndex, int(qm.panel.boxes.size()) - 1));
      for (int field = 0; field <= qm.MaxFieldIndex; ++field)
        qm.panel.box(field).text =
            size_t(field) < qm.FieldDefs.size() ? qm.FieldDefs[size_t(field)][Field::FieldDbFilter] : QString();
    }
    if (qm.form.InputFolderBrowsed) qm.overrides.InputFolder.reset();
    if (qm.form.OutputFolderBrowsed) qm.overrides.OutputFolder.reset();
    return true;
  } catch (const std::exception& e) {
    ShowModuleError(qm, e, QStringLiteral("End Job"));
    return false;
  }
}

void DisplayLogon(QuillmarkState& qm, bool& force) {
  if (!qm.job.RequireLogon) return;
  if (force) qm.batch.LoginUserId.clear();
  while (qm.batch.LoginUserId.isEmpty()) {
    if (!RequireSeam(qm.seams.ShowLogin, "login")(qm))
      throw common::QmError(common::kPermissionDenied, common::DescriptionOf(common::kPermissionDenied), {},
                            QStringLiteral("the job requires a login and nobody can be asked for one"));
  }
  qm.services.window().SetStatusPanel(3, QStringLiteral("User: ") + qm.batch.LoginUserId);
}

void ClearIndexAndCloseDB(QuillmarkState& qm) {
  if (qm.seams.CloseRecordSet) {
    try {
      qm.seams.CloseRecordSet(qm, !qm.batch.JobIdle);
    } catch (const std::exception&) {
      // the window goes idle whatever the connection did
    }
  }
  // The records were checked in before: another station may take them now.
  qm.batch.UserRecords.reset();
}

bool OpenAndRefresh(QuillmarkState& qm, const QString& path) {
  QString chosen = path;
  const bool loaded = LoadJobConfig(qm, chosen);
  bool force = true;
  DisplayLogon(qm, force);
  qm.services.window().RefreshIndex();
  qm.services.window().SetupJobEndScreen();
  return loaded;
}

QString BrowseInOutFolder(QuillmarkState& qm, const QString& defaultFolder, const QString& kind) {
  common::FileDialogRequest request;
  // Never an installed program folder: the user's own folders instead.
  if (!defaultFolder.isEmpty() && QFileInfo(defaultFolder).isDir())
    request.initialFolder = defaultFolder;
  else
    request.initialFolder = JobDialogFolder(qm);
  request.title = QStringLiteral("Browse to the %1 folder and click Open").arg(kind);
  request.filter =
      QStringLiteral("All Files (*.*)|*.*|TIFF Files (*.TIF)|*.TIF|PDF Files (*.PDF)|*.PDF|JPG Files (*.JPG)|*.JPG");
  request.filterIndex = 1;
  request.fileName = QStringLiteral("Select a File in the %1 Folder").arg(kind);
  const std::optional<QString> chosen = qm.services.dialogs().GetOpenFileName(request);
  if (!chosen || chosen->isEmpty()) return defaultFolder;
  return common::GetFolderPart(*chosen);
}

void AfterFileMoved(QuillmarkState&, const QString&) {}

QStringList PreBatchArguments(QuillmarkState& qm, QMap<QString, QString>& environment, QString* refusal) {
  const QString command = qm.job.PreProcessCommand;
  if (command.size() <= 1) return {};
  BatchState& batch = qm.batch;
  const QMap<QString, QString> values{
      {QStringLiteral("%BATCHNAME%"), batch.CurrentBatchId},
      {QStringLiteral("%IDXFILE%"), common::JoinPath(qm.job.LogFolder, GetBatchName(qm, kIndexLogName))},
      {QStringLiteral("%INPUTFOLDER%"), qm.InputFolder()},
      {QStringLiteral("%OUTPUTFOLDER%"), qm.OutputFolder()},
      {QStringLiteral("%USERID%"), batch.LoginUserId},
      {QStringLiteral("%PASSWORD%"), QString()},
  };
  if (const QString why = OptionRefusal(QStringLiteral("pre-batch"), command, values); !why.isEmpty()) {
    if (refusal) *refusal = why;
    return {};
  }
  const QStringList args = ExpandCommandArguments(command, values);
  environment.insert(QStringLiteral("QUILLMARK_PASSWORD"), batch.LoginPassword);
  return args;
}

}  // namespace quillmark
