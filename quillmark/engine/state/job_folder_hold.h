#pragma once
// The input, output and log folders held open (BatchState::JobFoldersHeld):
// walked to from "/" once, a link on the way in a folder others may change
// read then and its target judged, and the folder used from then on only
// through the descriptor so obtained. A run holds them from its start until
// the batch is idle; an operation outside a run (scanning into the input
// folder, copying the output folder onto media) holds the one it works in
// for as long as it works there.

#include <QString>
#include <memory>

#include "quillmark/engine/state/quillmark_state.h"

namespace common {
class UniqueFd;
}

namespace quillmark {

// Walks to `folder`, as the job names it, and holds it, unless it is held
// already. The descriptor taken when this call took one. `refusal` is set,
// "The <kind> folder <folder> cannot be used: <the walk's reason>.", when the
// walk's rule refuses the folder; a folder not reached otherwise (missing,
// not searchable) is neither held nor refused: whoever uses it meets that
// where it always did.
std::shared_ptr<common::UniqueFd> HoldJobFolder(QuillmarkState& qm, const QString& folder, const QString& kind,
                                                QString& refusal);

// The waits for a file's lock name the folders held as the job names them,
// for as long as any is held.
void NameHeldJobFolders(QuillmarkState& qm);

// One job folder held for an operation outside a run, let go when this
// ends; one held already (by a running batch) stays as it was.
class JobFolderHold {
 public:
  JobFolderHold(QuillmarkState& qm, const QString& folder, const QString& kind);
  ~JobFolderHold();
  JobFolderHold(const JobFolderHold&) = delete;
  JobFolderHold& operator=(const JobFolderHold&) = delete;

  // Why the folder may not be used (HoldJobFolder's refusal); empty when it may.
  const QString& refusal() const { return refusal_; }

 private:
  QuillmarkState& qm_;
  std::shared_ptr<common::UniqueFd> taken_;
  QString refusal_;
};

}  // namespace quillmark
