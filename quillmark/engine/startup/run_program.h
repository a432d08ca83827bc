#pragma once
// The program's start: the settings, the command line and the automatic run,
// and what the run's end means for the exit status. Engine code behind the
// window port, so an automatic run works headless (a terminal, at, cron) and
// tests call it directly; the window adds its placement around it.

#include <QString>
#include <QStringList>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

struct ProgramRun {
  bool quiet = false;          // switch q: no "Batch processing finished!"
  bool runOnActivate = false;  // the automatic run waits for the window's first show
  bool closeWindow = false;    // a pre-indexed automatic run is done: close the program
  int exitStatus = 0;          // 0, or 1 with `failure` on standard error
  QString failure;
  // A window is shown: a batch left open for the operator is the run's
  // ordinary end, not a failure.
  bool operatorAtHand = false;
};

// Start-up from the settings on (the window has recorded and placed itself):
// program settings, job defaults, the command line, the job, the login and
// the automatic start. An immediate run happens inside.
ProgramRun StartProgram(QuillmarkState& qm, const QStringList& arguments, bool withWindow = false);

// The run that waited for the window's first show; once only.
void RunDeferred(QuillmarkState& qm, ProgramRun& run);

// Start-up and, without a window to show, the deferred run at once; the exit
// status (the failure also goes to standard error).
int RunProgram(QuillmarkState& qm, const QStringList& arguments);

// The exit status of a run that has ended: non-zero when it failed or when
// anything in the state's RunLosses was left behind. The failure and each loss
// go to standard error, one line each.
int EndStatus(const QuillmarkState& qm, const ProgramRun& run);

// The "Error loading Quillmark" box of a start-up step that failed.
void ShowStartUpError(QuillmarkState& qm, int number, const QString& description);

// Fields whose value only an operator (or the command line) can give.
bool IsManualFieldType(const QString& type);

}  // namespace quillmark
