#include "common/replace_aside.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <exception>

#include "common/error_numbers.h"
#include "common/file_identity.h"
#include "common/file_move.h"
#include "common/file_removal.h"
#include "common/file_tools.h"
#include "common/file_writers.h"
#include "common/hidden_names.h"
#include "common/name_bytes.h"

namespace common {
namespace {

// The record after an act, which may fail without undoing it.
void RecordIn(const AsideRecords& records, AsideOutcome& outcome, const QString& document) {
  if (!records.in) return;
  try {
    records.in(outcome);
  } catch (const QmError& e) {
    outcome.unrecorded = e;
  } catch (const std::exception& e) {
    outcome.unrecorded =
        QmError(kDeviceIoError, DescriptionOf(kDeviceIoError), document, QString::fromLocal8Bit(e.what()));
  }
}

// Why the kernel refused the exchange with `error`: where the document is
// another account's in a sticky folder not this account's, the sticky bit,
// which keeps every account but the entry's and the folder's owner from
// renaming or replacing it; else the system's own words.
QString WhyRefused(const QString& document, int error) {
  const QString system = QString::fromLocal8Bit(std::strerror(error));
  struct stat entry {};
  struct stat folder {};
  if ((error != EPERM && error != EACCES) || ::lstat(NameBytes(document).constData(), &entry) != 0 ||
      ::stat(NameBytes(FolderOfEntry(document)).constData(), &folder) != 0)
    return system;
  const uid_t self = ::geteuid();
  if ((folder.st_mode & S_ISVTX) == 0 || entry.st_uid == self || folder.st_uid == self) return system;
  return QStringLiteral("%1 belongs to %2 (mode %3), and the sticky bit of its folder keeps you from replacing it (%4)")
      .arg(document, AccountName(entry.st_uid), ModeText(entry.st_mode), system);
}

// The copy made for a step that then stopped before its act goes, only
// while it is the copy made.
void DropCopy(const QString& copy, const std::optional<FileIdentity>& made) {
  if (made) RemoveTheFileRead(copy, *made);
}

}  // namespace

AsideOutcome ReplaceWithAside(const QString& fresh, const QString& document, const QString& copy,
                              const AsideRecords& records, const QString& refuge) {
  AsideOutcome outcome;
  const int error = ExchangeEntries(fresh, document);
  if (error == 0) {
    outcome.way = AsideWay::Exchanged;
    outcome.kept = EntryIdentityAt(fresh);
    outcome.placed = EntryIdentityAt(document);
    RecordIn(records, outcome, document);
    return outcome;
  }
  if (!CannotExchange(error)) {
    const QmError base = QmError::FromErrno(error, document);
    ExchangeRefused refused(base.number(), base.description(), document, WhyRefused(document, error));
    refused.WithSystemError(error);
    throw refused;
  }
  // No exchange on this file system (NFS and SMB shares among them): the
  // document copied aside, by the copy's own identity, and the new file
  // renamed over it.
  outcome.way = AsideWay::Copied;
  QString newAt = fresh;
  if (copy == fresh) {
    try {
      MoveFile(fresh, refuge, ExistingTarget::Refuse);
    } catch (const MovedNotFlushed&) {
      // moved; the folder is flushed with the rename over the document
    }
    newAt = refuge;
  }
  if (records.copying) records.copying();
  // The copy is whole and flushed under a temporary beside its name, and its
  // identity recorded, before a rename gives it the copy's name: whatever
  // lies under that name is then a file the record knows, and a stop before
  // leaves only the temporary, which its name shows (RemoveCopyTemporaries).
  const QString temporary = CopyToTemporaryBeside(document, copy, ArrivingMode::Own);
  std::optional<FileIdentity> made;
  try {
    SyncFile(temporary);
    made = EntryIdentityAt(temporary);
    if (!made) throw QmError::FromErrno(ENOENT, temporary);
    if (records.copied) records.copied(*made);
    try {
      MoveFile(temporary, copy, ExistingTarget::Refuse);
    } catch (const MovedNotFlushed&) {
      // named; the folder is flushed with the rename over the document
    }
  } catch (...) {
    if (made)
      DropCopy(temporary, made);
    else
      RemoveOwnFile(temporary);
    throw;
  }
  // As renamed (a rename sets a new time of change).
  outcome.kept = EntryIdentityAt(copy);
  try {
    MoveFile(newAt, document, ExistingTarget::Replace);
  } catch (const MovedNotFlushed& e) {
    outcome.unflushed = e;
  } catch (...) {
    DropCopy(copy, outcome.kept);
    throw;
  }
  outcome.placed = EntryIdentityAt(document);
  RecordIn(records, outcome, document);
  return outcome;
}

QStringList RemoveCopyTemporaries(const QString& copy) {
  // ".COPY.~mv" and six characters, as the copy's own temporary is named.
  const QString pattern = HiddenName(QStringLiteral("."), GetFileNamePart(copy), QStringLiteral(".~mvXXXXXX"));
  const QString start = pattern.left(pattern.size() - 6);
  QStringList left;
  const QString folder = GetFolderPart(copy);
  // Listed whole: the document's name may hold a wildcard's characters.
  for (const QString& name : FileNamesIn(folder)) {
    if (name.size() != pattern.size() || !name.startsWith(start) || !IsMoveTemporary(name)) continue;
    if (const QString why = RemoveOwnFile(JoinPath(folder, name)); !why.isEmpty()) left << why;
  }
  return left;
}

}  // namespace common
