#pragma once
// The operator's commands that store index values and finish a batch (Save
// Index, Save All and the release prompt after the last file) and the two
// that change the batch list (Mark/Unmark for Deletion, Duplicate Page).
// Engine code: the window hands in what only it knows, a button's caption
// and the viewer's First Page command, so a whole batch is keyed and released headless.
//
// None of them is re-entered: a press that arrives while one of them waits
// in a yield (a box, a dialog, the event pump) is ignored, and after each
// yield they go on only while the batch they began on is still in progress.

#include <QString>
#include <functional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The viewer's First Page command (mMoveFirst_Click): to file 0, or to the
// first page of a file that shows several.
using FirstPageCommand = std::function<void()>;

// What one Save Index did.
enum class SaveOutcome {
  Ignored,       // no batch to save into, or another index command is running
  JobStarted,    // the button started the job ("Search", "Save && Run")
  Refused,       // a box failed its checks: nothing stored, the file stays
  Failed,        // an error was shown; what was stored before stays
  RecordSaved,   // "Update" mode: the record save ran
  NextFile,      // stored, and the next file is current
  BatchChecked,  // stored the last file and ran the completion check
  BatchEnded,    // the batch ended while the command waited
};

// Save Index (the button cmdSetIndex, whose caption is passed, and Return in
// any field box).
SaveOutcome cmdSetIndex_Click(QuillmarkState& qm, const QString& caption);
// The menu's "&Save Index Values": the same as the button.
SaveOutcome mIndexSave_Click(QuillmarkState& qm, const QString& caption);

// One Save Index from inside another index command (Save All's record loop
// in "Update" mode), which already holds the commands' guard.
SaveOutcome SaveIndexInCommand(QuillmarkState& qm);

// The button cmdSetAll: "Clear" ends the job, "Save All" saves the rest.
void cmdSetAll_Click(QuillmarkState& qm, const QString& caption, const FirstPageCommand& firstPage);
// "Save &All with Current Values": Save Index over the rest of the batch,
// at most once per file, stopping at the first file that is refused or
// fails, when the batch ends, and after the completion check.
void mIndexAll_Click(QuillmarkState& qm, const FirstPageCommand& firstPage);

// "&Mark/Unmark for Deletion". The window calls it only while the entry is
// enabled.
void mIndexDelete_Click(QuillmarkState& qm);
// "&Duplicate Page". The window calls it only while the entry is enabled.
void mIndexDuplicate_Click(QuillmarkState& qm);

// Makes Save All the driver's IndexAll step (a pre-indexed batch in
// "Update" mode); the driver holds no viewer, so no first-page move.
void InstallIndexCommands(QuillmarkState& qm);

}  // namespace quillmark
