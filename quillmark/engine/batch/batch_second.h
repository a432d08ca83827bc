#pragma once
// The second a batch is known by. Its batch ID is built from BatchStartTime
// to the second, and stations that share a log folder or a batch tracking
// table tell their batches' lines and rows apart by it: two stations that
// start in the same second must not both have it. The stations of one log
// folder give seconds out through a register there, read and advanced
// under its lock; a station whose second is taken takes the next free one.
// The tracking table decides for itself (WriteDBBatchStart).

#include <QDateTime>
#include <QString>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The register's name in the log folder.
extern const QString kBatchSecondRegister;

// The first whole second from `from` on that the log folder's register has
// not given out, now recorded there as given out. `from` to the second when
// the job has no log folder and none can be made (nothing of the batch can
// be logged there then). Throws common::QmError when the register cannot be
// locked, read or written.
QDateTime ClaimLogSecond(QuillmarkState& qm, const QDateTime& from);

// The batch takes the first free second from `from` on as its start, and its
// batch ID follows.
void StartBatchAt(QuillmarkState& qm, const QDateTime& from);

}  // namespace quillmark
