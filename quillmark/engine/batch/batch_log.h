#pragma once
// The two records a batch leaves of itself: a line in the batch log file and
// a row in the job's batch tracking table (DbBatchLogTable).

#include <QDateTime>
#include <QString>
#include <optional>

#include "quillmark/engine/state/quillmark_state.h"

namespace quillmark {

// Inserts the batch's tracking row (batch ID, user, start, and the revision
// when the job has a revision column) and remembers what it wrote. Nothing
// when no table is named. The row goes in only while the table has none of
// the batch ID: one there is another station's batch of the same second, and
// this batch moves on to the next free second (StartBatchAt) until its row
// is in. Failures are thrown (common::QmError) to the batch driver.
void WriteDBBatchStart(QuillmarkState& qm);

// Deletes the tracking row this batch inserted, and only that row, when a
// batch is abandoned. Nothing when no table is named or no batch is running;
// every failure is ignored.
void DeleteAbortedBatchRecord(QuillmarkState& qm);

// At the end of a batch: sets IndexLogPath (not in Update mode), appends the
// batch log line, completes the tracking row and checks in the records the
// user still holds, only while this station holds the user ID's lock (the
// batch's, or one it can take now): records held under the ID at another
// running station are that station's. A failing step offers Retry and Cancel
// ("Log File Error").
// `end` is the batch's end as a release first recorded it (the clock's now
// when empty). With `resumed` a run before this one began the step and may
// have written the line already: a line of the log that ends with this
// batch's ID is that line, and no second one is written.
void WriteBatchLog(QuillmarkState& qm, const std::optional<QDateTime>& end = std::nullopt, bool resumed = false);

// Parts of the batch log line.
QString BatchLogTimeText(const QDateTime& time);  // 2005-03-07 14:05:09
// Minutes from the start's time of day to the end's: a batch past midnight
// counts on from the start, whole days are not counted.
float BatchElapsedMinutes(const QDateTime& start, const QDateTime& end);
// The minutes with two decimals and a "." whatever the locale: 12.50.
QString BatchMinutesText(float minutes);

}  // namespace quillmark
