/*
 * Takes the log folder's lock with a wait set by one flag in the batch state, which the first
 * timeout raises.
 */
#include "quillmark/engine/batch/log_folder_lock.h"

namespace quillmark {

std::chrono::milliseconds LogFolderWait(const QuillmarkState& qm) {
  if (qm.batch.LogFolderWaitRanOut) return std::chrono::milliseconds(0);
  return platform::system::kLockWaitBound;
}

void NoteLogFolderWaitRanOut(QuillmarkState& qm) {
  qm.batch.LogFolderWaitRanOut = true;
}

std::unique_ptr<platform::system::DocumentLock> LockInLogFolder(QuillmarkState& qm, const common::HeldFile& path) {
  try {
    return std::make_unique<platform::system::DocumentLock>(path.ToOpen(), qm.AsNamed(path), LogFolderWait(qm));
  } catch (const platform::system::DocumentBusy&) {
    // Noted before the rethrow, so the caller still sees the failure and the next call waits zero
    // milliseconds.
    NoteLogFolderWaitRanOut(qm);
    throw;
  }
}

}  // namespace quillmark
