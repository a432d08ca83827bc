#pragma once
// What the index commands share: the guard that keeps them from being
// re-entered and the check that the batch they began on still runs.

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark::detail {

// Holds IndexCommandRunning for one command; a command that finds it held
// does nothing.
class CommandGuard {
 public:
  explicit CommandGuard(QuillmarkState& qm) : qm_(qm), entered_(!qm.form.IndexCommandRunning) {
    if (entered_) qm.form.IndexCommandRunning = true;
  }
  ~CommandGuard() {
    if (entered_) qm_.form.IndexCommandRunning = false;
  }
  CommandGuard(const CommandGuard&) = delete;
  CommandGuard& operator=(const CommandGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  QuillmarkState& qm_;
  bool entered_;
};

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

// The current file's entry of the batch list, when there is one.
inline BatchFileEntry* CurrentEntry(QuillmarkState& qm) {
  BatchState& b = qm.batch;
  if (!b.BatchFiles || b.CurrentFileIndex < 0 || size_t(b.CurrentFileIndex) >= b.BatchFiles->size()) return nullptr;
  return &(*b.BatchFiles)[size_t(b.CurrentFileIndex)];
}

}  // namespace quillmark::detail
