#pragma once
// Whether the batch a command began on still runs after the command yielded
// (a question, a recognition): an End Job or a new batch may have come in
// between. The index commands and the "Update"-mode record save share it.

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

inline bool IsUpdateMode(const QuillmarkState& qm) {
  return qm.job.DbMode == QStringLiteral("Update");
}

// The batch a command began on, so that after a yield it can tell whether an
// End Job (or a new batch) came in between.
class BatchWatch {
 public:
  explicit BatchWatch(const QuillmarkState& qm) : qm_(qm), number_(qm.batch.BatchNumber) {}
  // The batch's lists are still there to be read and written.
  bool ListsKept() const {
    const BatchState& b = qm_.batch;
    return b.BatchNumber == number_ && (IsUpdateMode(qm_) || (b.BatchFiles && b.IndexValues));
  }
  // ...and the batch is still in progress.
  bool Runs() const { return ListsKept() && !qm_.batch.JobIdle; }

 private:
  const QuillmarkState& qm_;
  quint64 number_;
};

}  // namespace quillmark
