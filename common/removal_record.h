#pragma once
// The user's own record of the checked removals in progress (file_removal.h):
// each removal enters its private name here before it moves its entry there
// and clears the entry once the private name is gone, so whatever a stop
// leaves aside, in any folder, is found by the next run of any program.
//
// Removals are frequent (a release removes many files), so the record is
// cheap: each process appends to a journal of its own in the user's state
// folder ("removals/<32 hex>.journal"), one write to enter a removal and a
// one-byte write to clear it, the journal emptied whenever no removal of the
// process is open. The process holds a kernel lock (an open-file-description
// lock) on its journal while it lives, so a journal whose lock can be taken
// is one a stop left, and the put-back that takes it is the only one that
// reads it to the end: the private names a removal running now holds are
// never put back under its feet. A journal is made as "<32 hex>.new" and
// locked before it is named; one a start stopped in between left goes at
// a later run's put-back, once that run holds its lock, finds it empty and
// made before the run began.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "common/file_identity.h"

namespace common {

// One removal in progress: the entry `name` of the folder `folder` (found
// at `folderPath` when it was entered) is, or is about to be, the entry
// `aside` there, the file `file`.
struct RemovalEntry {
  FileId folder;
  FileId file;
  QByteArray folderPath;
  QByteArray aside;
  QByteArray name;
};

// The folder of the journals, in the user's own state folder.
QString RemovalRecordFolder();

// Enters a removal in this process's journal (made, with its folder, on the
// first removal); a mark to clear it with, or nothing with errno set. A
// stopped process's entries are there for the next run, whose put-back
// needs them; with ToDisk they also outlast the machine's stop (for a
// private name that does not keep the name).
enum class RecordFlush { No, ToDisk };
std::optional<qint64> EnterRemoval(const RemovalEntry& entry, RecordFlush flush);

// The removal is over: its private name is gone.
void ClearRemoval(qint64 mark);

// For each removal a stopped process left open (of the folder `folder`
// only, where given), under the lock of its journal: `putBack` says whether
// the removal is over now. A journal whose removals are all over goes.
void ForEachStoppedRemoval(const std::optional<FileId>& folder,
                           const std::function<bool(const RemovalEntry&)>& putBack);

// The private names in `folder` that removals running now (in any process
// of the user, this one included) hold.
QSet<QByteArray> HeldRemovalNames(const FileId& folder);

}  // namespace common
