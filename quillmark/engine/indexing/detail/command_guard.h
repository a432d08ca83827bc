#pragma once
// What the index commands share: the guard that keeps them from being
// re-entered, the batch check (batch_watch.h) and the current file's entry.

#include "quillmark/engine/indexing/batch_watch.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark::detail {

using quillmark::BatchWatch;
using quillmark::IsUpdateMode;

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

// The current file's entry of the batch list, when there is one.
inline BatchFileEntry* CurrentEntry(QuillmarkState& qm) {
  BatchState& b = qm.batch;
  if (!b.BatchFiles || b.CurrentFileIndex < 0 || size_t(b.CurrentFileIndex) >= b.BatchFiles->size()) return nullptr;
  return &(*b.BatchFiles)[size_t(b.CurrentFileIndex)];
}

}  // namespace quillmark::detail
