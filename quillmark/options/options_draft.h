#pragma once
// The copy of the job that the options dialog edits. Nothing of it reaches
// the job until a whole apply has passed; then it replaces the job at once,
// so a failed apply or a Cancel leaves the job exactly as it was.

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

struct OptionsDraft {
  JobSettings job;  // the user list included (LoginUserList)
  qint16 MaxFieldIndex = 4;
  FieldTable FieldDefs;
};

OptionsDraft DraftOf(const QuillmarkState& qm);

// The draft becomes the job; SettingsChanged is set.
void CommitDraft(QuillmarkState& qm, const OptionsDraft& draft);

// The auto-fill settings, which their own dialog writes into the job while
// the options dialog is open, taken into the draft so its commit keeps them.
void TakeAutofillSettings(OptionsDraft& draft, const JobSettings& job);

}  // namespace quillmark
