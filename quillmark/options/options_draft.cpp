/*
 * Copies the job settings, highest field index and field table from the state into a draft and
 * back.
 */
#include "quillmark/options/options_draft.h"

namespace quillmark {

OptionsDraft DraftOf(const QuillmarkState& qm) {
  return OptionsDraft{qm.job, qm.MaxFieldIndex, qm.FieldDefs};
}

void CommitDraft(QuillmarkState& qm, const OptionsDraft& draft) {
  qm.job = draft.job;
  qm.MaxFieldIndex = draft.MaxFieldIndex;
  qm.FieldDefs = draft.FieldDefs;
  // Set on every commit, even when the draft equals the job, as nothing is compared.
  qm.batch.SettingsChanged = true;
}

void TakeAutofillSettings(OptionsDraft& draft, const JobSettings& job) {
  draft.job.AutofillSource = job.AutofillSource;
  draft.job.AutofillTable = job.AutofillTable;
  draft.job.AutofillKeyColumn = job.AutofillKeyColumn;
  draft.job.AutofillKeyField = job.AutofillKeyField;
  draft.job.AutofillKeyColumn2 = job.AutofillKeyColumn2;
  draft.job.AutofillKeyField2 = job.AutofillKeyField2;
}

}  // namespace quillmark
