#pragma once
// The second a batch is known by. Its batch ID is built from BatchStartTime
// to the second, and stations that share a log folder, an output folder or
// a batch tracking table tell their batches' lines and rows apart by it: two
// stations that start in the same second must not both have it. The
// stations of one log folder, and those of one output folder, give seconds
// out through a register there, read and advanced under its lock; a station
// whose second is taken takes the next free one.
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
// be logged there then). When the register cannot be used (its lock held
// past the wait, a link or another account's file under its name) the
// second is `from`'s, the user is told once, and `claimed`, where given, is
// set false; the batch is never stopped for it.
QDateTime ClaimLogSecond(QuillmarkState& qm, const QDateTime& from, bool* claimed = nullptr);

// The first whole second from `from` on that neither the log folder's
// register nor the output folder's (in its root) has given out, now recorded
// in both as given out: claimed in the log folder first, each under its
// folder's lock, never both locks at once. Stations that share either folder
// then never share a second. `claimed`, where given, is set false when either
// register cannot be used (the user told, as above), when the job has no
// log folder (a setting, not told) or no output folder, or when the two
// registers did not agree: the second may be another station's then. Two
// registers that are one file (the log folder is the output folder) are
// one register, claimed once.
QDateTime ClaimBatchSecond(QuillmarkState& qm, const QDateTime& from, bool* claimed = nullptr);

// The batch takes the first free second from `from` on as its start, and its
// batch ID follows; BatchSecondUnclaimed says whether the register gave it.
void StartBatchAt(QuillmarkState& qm, const QDateTime& from);

// The batch moves to the next free second after its start (another
// station's batch has its ID): through the register when the batch's second
// came from it, else by its own clock, without waiting on the register again.
void MoveToNextSecond(QuillmarkState& qm);

}  // namespace quillmark
