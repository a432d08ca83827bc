#pragma once
// One live station per user ID in "Update" mode. The revision column holds
// the user ID of the records a station checked out, and a station that
// starts under an ID that already holds records resumes them (the work of a
// station that stopped). Two stations logged in under the same ID at once
// would both open them, so the station whose records are open holds a lock
// for its user ID where the records are, which every station using them
// sees whatever its folders: on PostgreSQL an advisory lock of a connection
// of the station's own, keyed by the table and the user ID; on SQLite a
// kernel lock in the lock file beside the database file. Either ends with
// the station's process. A second station under that ID is refused at job
// start, told where the records are in use.

#include <QString>
#include <memory>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Takes the user's lock for the job's table; what it returns holds it until
// the last copy is let go. Throws common::QmError kFileAlreadyOpen saying
// where the records are in use, or the database's error when it cannot be
// asked. Nothing to hold (null) when the job names no database.
std::shared_ptr<UserRecordsHold> LockUserRecords(QuillmarkState& qm, const QString& user);

// An "Update" batch whose records are claimed under the login's user ID (a
// revision column and a level) holds that ID's lock in the batch state
// (UserRecords) from its start until it closes its records; a lock already
// held for that ID is kept. Throws as LockUserRecords when another station
// holds it. Any other batch holds none.
void HoldBatchUserRecords(QuillmarkState& qm);

// A record of the batch is written only while the batch still holds its
// user ID's lock: throws common::QmError kFileAlreadyOpen, saying so, when
// it held the lock and lost it (its connection to the database ended).
// Nothing when the batch holds no lock.
void RequireUserRecordsHeld(const QuillmarkState& qm);

// What a station that lost its user ID's lock is told when it would write a
// record: that the records may be another station's now, and that nothing
// was stored. Empty while the lock is held, or where there is none.
QString LostUserRecordsText(const UserRecordsHold* hold);

}  // namespace quillmark
