#pragma once
// One live station per user ID in "Update" mode. The revision column holds
// the user ID of the records a station checked out, and a station that
// starts under an ID that already holds records resumes them (the work of a
// station that stopped). Two stations logged in under the same ID at once
// would both open them, so the station whose records are open holds a lock
// file for its user ID in the folder the stations share, refreshed while it
// runs; a second station under that ID is refused at job start, told where
// the records are in use.

#include <QString>
#include <memory>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// The lock file of a user ID: in the job's output folder (else its input
// folder), hidden, named after the ID; empty when the job has neither.
QString UserLockPath(const QuillmarkState& qm, const QString& user);

// Takes the user's lock; what it returns holds it until the last copy is let
// go. Throws common::QmError kFileAlreadyOpen naming the station where the
// records are in use, or the folder's error when it refuses the file.
// Nothing to hold (null) when the job has no folder to keep it in.
std::shared_ptr<UserRecordsHold> LockUserRecords(const QuillmarkState& qm, const QString& user);

// An "Update" batch whose records are claimed under the login's user ID (a
// revision column and a level) holds that ID's lock in the batch state
// (UserRecords) from its start until it closes its records; a lock already
// held for that ID is kept. Throws as LockUserRecords when another station
// holds it. Any other batch holds none.
void HoldBatchUserRecords(QuillmarkState& qm);

// A record of the batch is written only while the batch still holds its
// user ID's lock: throws common::QmError kFileAlreadyOpen, saying whose the
// records are now, when it held the lock and lost it. Nothing when the
// batch holds no lock.
void RequireUserRecordsHeld(const QuillmarkState& qm);

// What a station that lost its user ID's lock is told when it would write a
// record: whose the records are now, and that nothing was stored. Empty
// while the lock is held, or where there is none.
QString LostUserRecordsText(const UserRecordsHold* hold);

}  // namespace quillmark
