#pragma once
// The one step that puts a new file in under a document's name while the
// very file that was there is kept aside, for every caller that replaces a
// shared document (an update save's record file and its text, a release's
// join into a PDF). The new file is whole under a name of the caller's,
// which the caller has journaled with its identity before this step gives
// it another name. Then, under the document's lock (the caller's), one
// exchange of the two names (renameat2 with RENAME_EXCHANGE) puts the new
// file in and leaves the file found, whoever owns it, under the new file's
// name; where the file system cannot exchange, the document is copied aside
// under a name the caller journals first, the copy's own identity recorded,
// and the new file renamed over the document, in for good.
//
// The files are the evidence: a caller's recovery judges by the identities
// at both names and at every name it journaled, never by whether a record
// after the act was written. So a record that fails after the act neither
// undoes nor repeats it: the step returns, the act standing, with the
// record's error for the caller to name (the run ends 1), and nothing the
// caller does after may rely on that record.

#include <QString>
#include <functional>
#include <optional>

#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/qm_error.h"

namespace common {

// How the new file went in.
enum class AsideWay {
  Exchanged,  // the names exchanged: the old file under the new file's name
  Copied,     // no exchange here: the old file copied aside, the new one renamed over it
};

struct AsideOutcome {
  AsideWay way = AsideWay::Exchanged;
  // The new file under the document's name.
  std::optional<FileIdentity> placed;
  // What is kept aside: the file found, under the new file's old name (an
  // exchange); or the copy, under the copy's name.
  std::optional<FileIdentity> kept;
  // The record after the act that failed: its file (path()) and the
  // system's reason (detail()). The act stands.
  std::optional<QmError> unrecorded;
  // The document's folder could not be flushed after the act, which stands.
  std::optional<MovedNotFlushed> unflushed;
};

// The caller's records of the step, each called at its moment. One that
// throws before an act stops the step with nothing of it done (a copy made
// for it goes); one that throws after an act is caught (the outcome's
// `unrecorded`).
struct AsideRecords {
  // Before the copy is made, where the file system cannot exchange: the
  // copy's name on disk in the caller's record.
  std::function<void()> copying;
  // The copy whole under its name, by its own identity: on disk before the
  // rename that relies on it.
  std::function<void(const FileIdentity& copy)> copied;
  // After the act (the exchange, or the rename over the document), with
  // the outcome so far.
  std::function<void(const AsideOutcome& outcome)> in;
};

// Where the file system refuses the exchange of these two names (EPERM in a
// sticky folder, EXDEV, ...) rather than lacking it: nothing was changed.
// Its systemError() is the kernel's errno; its detail() the cause (another
// account's document in a sticky folder: its owner, its mode and the sticky
// bit) with the system's words.
class ExchangeRefused : public QmError {
 public:
  using QmError::QmError;
};

// Puts `fresh` (a regular file the caller wrote whole and flushed) in under
// `document`'s name, both in one folder, the document's lock held. `copy`
// is the name of the copy kept aside where the file system cannot exchange
// (the caller journals it in records.copying); when it is `fresh` itself,
// `fresh` is first moved back to `refuge` (a name the caller journaled,
// empty until then) to free it. Throws ExchangeRefused when the exchange is
// refused, QmError when a step before the act fails: nothing changed then
// but what the caller's own names hold (the new file under `fresh`, or
// under `refuge`).
AsideOutcome ReplaceWithAside(const QString& fresh, const QString& document, const QString& copy,
                              const AsideRecords& records, const QString& refuge = {});

// The hidden temporaries a copy to `copy` makes beside it (".COPY.~mvXXXXXX")
// that are this account's own files, removed: a stop between a copy's
// temporary being made and its note leaves one no record names, which only
// its name then shows. Empty when none stays; else why each stays, naming it.
QStringList RemoveCopyTemporaries(const QString& copy);

}  // namespace common
