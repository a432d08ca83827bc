#pragma once
// The log folder's lock, which its batch-second register, index log and
// batch log share: a station stopped while it holds it would otherwise cost
// every one of a batch's writes there the whole wait. A batch waits for it
// once; after a wait that ran out, its later writes there try once without
// waiting, and each write that does not get it fails as any write there
// does (its own message, the run's failure status).

#include <QString>
#include <chrono>
#include <memory>

#include "platform/system/document_lock.h"
#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// How long the batch's next write in the log folder waits for its lock:
// the suite's bound, or nothing once a wait of this batch ran out.
std::chrono::milliseconds LogFolderWait(const QuillmarkState& qm);

// Remembers for the rest of the batch that a wait for the log folder's lock
// ran out.
void NoteLogFolderWaitRanOut(QuillmarkState& qm);

// The lock of `path` in the log folder, waited for by the batch's rule
// above. Throws platform::system::DocumentBusy (remembered) when it does
// not come, common::QmError as DocumentLock does.
std::unique_ptr<platform::system::DocumentLock> LockInLogFolder(QuillmarkState& qm, const common::HeldFile& path);

}  // namespace quillmark
