#include "quillmark/options/options_draft.h"

namespace quillmark {

OptionsDraft DraftOf(const QuillmarkState& qm) {
  return OptionsDraft{qm.job, qm.MaxFieldIndex, qm.FieldDefs};
}

void CommitDraft(QuillmarkState& qm, const OptionsDraft& draft) {
  qm.job = draft.job;
  qm.MaxFieldIndex = draft.MaxFieldIndex;
  qm.FieldDefs = draft.FieldDefs;
  qm.batch.SettingsChanged = true;
}

}  // namespace quillmark
