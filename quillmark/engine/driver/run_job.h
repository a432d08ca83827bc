#pragma once
// The batch job driver: starting one batch of the loaded job, carrying it to
// the operator or to release, and ending it. Engine code behind the window
// port, so a whole batch runs headless with the scripted or unattended
// prompter. The steps other subsystems own are reached through qm.seams
// (seams.h).

#include <QMap>
#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// How RunJob left the batch; the window turns it into the exit status of an
// automatic run.
enum class JobEnd {
  NotStarted,        // a batch was in progress, no job is set up, or the temporary folder holds an unfinished batch
  Released,          // auto-indexed and handed to release
  HandedToOperator,  // waiting for manual indexing (or a database record set is open)
  EndedEarly,        // cancelled, a folder could not be made, an error, no database record
  NoFiles,           // intake found nothing
};

struct JobOutcome {
  JobEnd end = JobEnd::NotStarted;
  QString reason;  // why it ended early or did not start; empty otherwise
};

JobOutcome RunJob(QuillmarkState& qm);

// Aborts or closes the batch in progress (per DbMode) and returns the window
// to its idle state. False when the operator declined or an error was shown.
bool EndJob(QuillmarkState& qm, bool force);

// The batch Cancel button: End Job, and the batch's loops stop when it ends
// the batch. While a release holds a shared document no box may wait for
// the operator, so End Job then waits until the release lets the document
// go (RunWaitingCancel).
void CancelBatch(QuillmarkState& qm, bool force = false);
// End Job for a Cancel pressed while a document was held; the caller has
// let it go. True when the batch is to stop.
bool RunWaitingCancel(QuillmarkState& qm);

// Asks for a login (the login seam) while the job requires one and nobody is
// logged in; `force` logs the current user out first. Throws when the login
// dialog cannot ask anyone, rather than asking forever.
void DisplayLogon(QuillmarkState& qm, bool& force);

// Unbinds the field boxes and closes the record set; carries on past failures.
void ClearIndexAndCloseDB(QuillmarkState& qm);

// Loads a job file (empty: ask with the Open dialog), asks for the login and
// redraws. False when nothing was loaded.
bool OpenAndRefresh(QuillmarkState& qm, const QString& path);

// The folder of a file picked in the Open dialog; defaultFolder on cancel.
QString BrowseInOutFolder(QuillmarkState& qm, const QString& defaultFolder, const QString& kind);

// Release hands every output file it wrote here; nothing is done with it.
void AfterFileMoved(QuillmarkState& qm, const QString& outputPath);

// The pre-batch command as the program and its arguments, each placeholder
// replaced inside its own argument in one pass (a value is never expanded
// again); "%PASSWORD%" becomes nothing there and the password goes into
// `environment` as QUILLMARK_PASSWORD. Empty when there is no command, and
// when a value would begin an argument with "-" (the started program would
// take it for an option), which `refusal` then says.
QStringList PreBatchArguments(QuillmarkState& qm, QMap<QString, QString>& environment, QString* refusal = nullptr);

}  // namespace quillmark
