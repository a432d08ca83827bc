#pragma once
// Release of a finished batch: every file to its output document, then the
// stored values, the imprint, the PDF stage, the autonumber, the post-batch
// command, the temporary folder, and the window back to idle.

#include <QMap>
#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Releases the batch in progress. A Cancel of the batch ends it at the next
// check, leaving what was released in the output folder. Files that could
// not be released are moved to the aborted-batch folder and reported, never
// deleted with the temporary folder.
void Finalize(QuillmarkState& qm);

// The post-batch command as the program and its arguments: placeholders
// replaced inside each argument, "%FIELDn%" only by a value that is not
// empty, the password never in an argument but in `environment` as
// QUILLMARK_PASSWORD. Empty when the command is one character or less, and
// when a value would begin an argument with "-" (an option of the program,
// not a value): then `refusal`, if given, says which.
QStringList PostBatchArguments(QuillmarkState& qm, QMap<QString, QString>& environment, QString* refusal = nullptr);

// A release that a kill or a crash cut short, found by its journal in the
// user's own folder for the job: says so, then finishes it with the job and batch it
// began with (moves, conversions, lines and rows not yet done, each once).
// True when there was none or it is finished now.
bool FinishUnfinishedRelease(QuillmarkState& qm);

// Installs release into the driver's seams.
void InstallRelease(QuillmarkState& qm);

}  // namespace quillmark
