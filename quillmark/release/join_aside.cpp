#include "quillmark/release/join_aside.h"

#include <sys/stat.h>

#include <QFile>
#include <QJsonObject>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "common/error_numbers.h"
#include "common/file_move.h"
#include "common/file_removal.h"
#include "common/file_tools.h"
#include "common/hidden_names.h"
#include "common/name_bytes.h"
#include "common/qm_error.h"
#include "common/replace_aside.h"
#include "platform/system/document_lock.h"
#include "quillmark/release/output_documents.h"
#include "quillmark/release/release_journal.h"

namespace quillmark {
namespace {

const QString kJoinStep = QStringLiteral("join");

// A hidden name of the join's own beside the document, unique to it.
common::HeldFile NewAsideName(const common::HeldFile& document) {
  const QString& path = document.ToOpen();
  return common::HeldFile(common::JoinPath(
      common::GetFolderPart(path),
      common::HiddenName(QStringLiteral("."), common::GetFileNamePart(path),
                         u'.' + QUuid::createUuid().toString(QUuid::Id128) + QString(kReplacedSuffix))));
}

std::optional<struct stat> EntryAt(const common::HeldFile& path) {
  struct stat info {};
  if (::lstat(common::NameBytes(path.ToOpen()).constData(), &info) != 0) return std::nullopt;
  return info;
}

// The entry is the regular file recorded, moved or exchanged since (which
// sets a new time of change): the same device, inode, size and type.
bool Holds(const std::optional<struct stat>& entry, const std::optional<common::FileIdentity>& recorded) {
  return entry && recorded && S_ISREG(entry->st_mode) && common::MovedFileIsTheOneRead(*entry, *recorded);
}

std::optional<common::FileIdentity> IdentityIn(const QJsonObject& record, const char* field) {
  return common::FileIdentity::FromText(record.value(QLatin1String(field)).toString());
}

QString Text(const std::optional<common::FileIdentity>& identity) {
  return identity ? identity->ToText() : QString();
}

// Removes the entry at `path` only while it is the file `now` showed;
// empty when it went or is not there, else why it stays, naming it as
// `named`.
QString RemoveKept(const common::HeldFile& path, const QString& named, const struct stat& now, const QString& what) {
  const QString left = common::WhyLeft(named, common::RemoveTheFileRead(path.ToOpen(), common::IdentityOf(now)));
  return left.isEmpty() ? left : QStringLiteral("%1; it holds %2").arg(left, what);
}

// The folder of a file just moved in flushed; MovedNotFlushed when it
// cannot be, as the move stands.
void FlushMovedIn(const common::HeldFile& file) {
  try {
    common::SyncFolder(common::GetFolderPart(file.ToOpen()));
  } catch (const common::QmError& e) {
    throw common::MovedNotFlushed(e.number(), e.description(), e.path(), e.detail());
  }
}

// The old document kept aside that could not be removed, recorded as the
// job's leftover for later starts to remove once proven the one left. Not
// recorded, it is named all the same.
void RecordLeft(const ReleaseJournal& journal, const QString& named, const common::HeldFile& at) {
  const auto entry = EntryAt(at);
  if (!entry || !S_ISREG(entry->st_mode)) return;
  try {
    journal.RecordLeftDocument(named, at, common::IdentityOf(*entry));
  } catch (const std::exception&) {
  }
}

// Both as the job spells them.
QString Unjudged(const QString& aside, const QString& document) {
  return QStringLiteral("%1 is left where it is: a stopped release of %2 put it aside, and it is neither the file "
                        "that release wrote nor the old document it replaced")
      .arg(aside, document);
}

}  // namespace

JoinAside::JoinAside(ReleaseJournal* journal, const common::HeldFile& document, Naming named)
    : journal_(journal), named_(std::move(named)), document_(document), aside_(NewAsideName(document_)) {
  const std::optional<common::FileIdentity> found = common::EntryIdentityAt(document_.ToOpen());
  if (!found) throw common::QmError::FromErrno(ENOENT, named_(document_));
  if (!found->isRegular())
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError),
                          named_(document_), QStringLiteral("%1 is not a regular file").arg(named_(document_)));
  found_ = *found;
  // On disk before the file is: a stop leaves nothing the next run cannot
  // find.
  Record(QStringLiteral("found"), common::AppendFlush::ToDisk);
}

void JoinAside::Record(const QString& state, common::AppendFlush flush) {
  if (!journal_) return;
  QJsonObject record{{QStringLiteral("document"), named_(document_)},
                     {QStringLiteral("found"), Text(found_)},
                     {QStringLiteral("made"), Text(made_)},
                     {QStringLiteral("state"), state}};
  if (!copy_.IsEmpty()) {
    record[QStringLiteral("copy")] = named_(copy_);
    record[QStringLiteral("copied")] = Text(copied_);
  }
  if (kept_) record[QStringLiteral("kept")] = Text(kept_);
  if (flush == common::AppendFlush::ToDisk)
    journal_->Start(kJoinStep, named_(aside_), record);
  else
    journal_->StartUnflushed(kJoinStep, named_(aside_), record);
}

void JoinAside::Written() {
  made_ = common::EntryIdentityAt(aside_.ToOpen());
  if (!made_ || !made_->isRegular()) throw common::QmError::FromErrno(ENOENT, named_(aside_));
  // On disk before the exchange, which the next run judges by it.
  Record(QStringLiteral("written"), common::AppendFlush::ToDisk);
}

bool JoinAside::SwapIn() {
  // Every writer of the document holds its lock, as this release does since
  // it read the document: anything else there now is not the file joined.
  const QString document = named_(document_);
  const std::optional<common::FileIdentity> now = common::EntryIdentityAt(document_.ToOpen());
  if (!now || !(*now == found_))
    throw common::QmError(common::kPathFileAccessError, common::DescriptionOf(common::kPathFileAccessError), document,
                          QStringLiteral("%1 changed while its pages were joined").arg(document));
  const common::HeldFile copy = NewAsideName(document_);
  common::AsideRecords records;
  records.copying = [&] {
    copy_ = copy;
    Record(QStringLiteral("copying"), common::AppendFlush::ToDisk);
  };
  records.copied = [&](const common::FileIdentity& made) {
    copied_ = made;
    Record(QStringLiteral("copied"), common::AppendFlush::ToDisk);
  };
  records.in = [&](const common::AsideOutcome& outcome) {
    made_ = outcome.placed;
    if (outcome.way == common::AsideWay::Exchanged) {
      exchanged_ = true;
      kept_ = outcome.kept;
    } else {
      replaced_ = true;
    }
    // Lost, this line is a stop just before it: judged the same from the
    // files at both names.
    Record(outcome.way == common::AsideWay::Exchanged ? QStringLiteral("exchanged") : QStringLiteral("replaced"),
           common::AppendFlush::Later);
  };
  common::AsideOutcome outcome;
  try {
    outcome = common::ReplaceWithAside(aside_.ToOpen(), document_.ToOpen(), copy.ToOpen(), records);
  } catch (const common::ExchangeRefused& e) {
    // Its cause named, as the box and the run's status give it.
    throw common::QmError(e.number(), e.description(), document, e.detail()).WithSystemError(e.systemError());
  }
  if (outcome.unrecorded) NoteUnrecorded(*outcome.unrecorded, QStringLiteral("the joined pages went into %1"));
  if (outcome.unflushed) throw *outcome.unflushed;
  if (outcome.way == common::AsideWay::Copied) return false;
  FlushMovedIn(document_);
  return true;
}

void JoinAside::NoteUnrecorded(const common::QmError& e, const QString& what) {
  // The act stands and the files show it: nothing this run does after
  // relies on the line, and a run that finishes this release judges by the
  // files at both names.
  const QString journal = e.path().isEmpty() ? QStringLiteral("The release journal") : e.path();
  const QString document = named_(document_);
  unrecorded_ << QStringLiteral("%1 could not record that %2 (%3); %4 is as its files show")
                     .arg(journal, what.arg(document), e.detail().isEmpty() ? e.description() : e.detail(), document);
}

void JoinAside::TakeBack() {
  if (!exchanged_) return;
  if (const int error = common::ExchangeEntries(aside_.ToOpen(), document_.ToOpen()); error != 0)
    throw common::QmError::FromErrno(error, named_(document_));
  exchanged_ = false;
  made_ = common::EntryIdentityAt(aside_.ToOpen());
  kept_.reset();
  try {
    Record(QStringLiteral("taken back"), common::AppendFlush::Later);
  } catch (const common::QmError& e) {
    // Taken back all the same: the document holds its old pages, and the
    // pages joined are where this release's files show them.
    NoteUnrecorded(e, QStringLiteral("the pages joined to %1 were taken out again"));
  }
  try {
    common::SyncFolder(common::GetFolderPart(document_.ToOpen()));
  } catch (const std::exception&) {
    // Back; a folder not flushed matters no more than the new file's did.
  }
}

QString JoinAside::DropCopy() {
  if (copy_.IsEmpty()) return {};
  const auto entry = EntryAt(copy_);
  const common::HeldFile copy = std::exchange(copy_, {});
  if (!entry) return {};
  const QString document = named_(document_);
  if (!Holds(entry, copied_)) return Unjudged(named_(copy), document);
  return RemoveKept(copy, named_(copy), *entry,
                    QStringLiteral("a copy of %1 as it was before this release").arg(document));
}

QString JoinAside::Drop() {
  QStringList left;
  if (exchanged_ && !dropped_) {
    dropped_ = true;
    const QString aside = named_(aside_);
    const QString document = named_(document_);
    if (const auto entry = EntryAt(aside_); entry && Holds(entry, kept_)) {
      const QString why =
          RemoveKept(aside_, aside, *entry, QStringLiteral("%1 as it was before this release").arg(document));
      if (!why.isEmpty() && journal_) RecordLeft(*journal_, aside, aside_);
      left << why;
    } else if (entry)
      left << Unjudged(aside, document);
  }
  left << DropCopy();
  left.removeAll(QString());
  return left.join('\n');
}

QString JoinAside::Discard() {
  if (exchanged_ || replaced_) return {};
  QStringList left;
  if (const auto entry = EntryAt(aside_)) {
    const QString aside = named_(aside_);
    const QString document = named_(document_);
    left << (Holds(entry, made_) ? RemoveKept(aside_, aside, *entry,
                                              QStringLiteral("pages joined to %1 that did not go in").arg(document))
                                 : Unjudged(aside, document));
  }
  left << DropCopy();
  left.removeAll(QString());
  return left.join('\n');
}

namespace {

// One join a stopped release journaled, judged by the files at both names
// where `held` reaches them; what stays is named as the journal spells it.
QString FinishJoin(const ReleaseJournal& journal, const QString& namedAside, const QJsonObject& record,
                   const std::function<common::HeldFile(const QString&)>& held) {
  const common::HeldFile aside = held(namedAside);
  const QString namedDocument = record.value(QStringLiteral("document")).toString();
  const common::HeldFile document = held(namedDocument);
  const std::optional<common::FileIdentity> found = IdentityIn(record, "found");
  const std::optional<common::FileIdentity> made = IdentityIn(record, "made");
  QStringList left;
  const auto atAside = EntryAt(aside);
  const auto atDocument = EntryAt(document);
  if (!atAside) {
  } else if (!made) {
    // Never recorded as written, so never exchanged (the exchange waits for
    // that line on disk): what is under the join's own name is the file it
    // was writing, whole or not, and goes while it is this account's own.
    left << common::RemoveOwnFile(aside.ToOpen());
  } else if (Holds(atAside, made)) {
    // The new file never went in, or was taken back.
    left << RemoveKept(aside, namedAside, *atAside,
                       QStringLiteral("pages joined to %1 that did not go in").arg(namedDocument));
  } else if (Holds(atAside, found) && atDocument && !Holds(atDocument, found)) {
    // Only the exchange puts the file found under this hidden name: the
    // document holds the pages joined (and, should another station have
    // joined pages since, theirs after them), for good.
    const QString why =
        RemoveKept(aside, namedAside, *atAside, QStringLiteral("%1 as it was before the release").arg(namedDocument));
    if (!why.isEmpty()) RecordLeft(journal, namedAside, aside);
    left << why;
  } else {
    left << Unjudged(namedAside, namedDocument);
  }
  // A temporary of the new file or of the copy that a stop left before its
  // note: known by its name beside the join's own names.
  left << common::RemoveCopyTemporaries(aside.ToOpen());
  const QString namedCopy = record.value(QStringLiteral("copy")).toString();
  if (!namedCopy.isEmpty()) {
    const common::HeldFile copy = held(namedCopy);
    left << common::RemoveCopyTemporaries(copy.ToOpen());
    if (const auto atCopy = EntryAt(copy); atCopy && Holds(atCopy, IdentityIn(record, "copied")))
      left << RemoveKept(copy, namedCopy, *atCopy,
                         QStringLiteral("a copy of %1 as it was before the release").arg(namedDocument));
    else if (atCopy)
      left << common::RemoveOwnFile(copy.ToOpen());
  }
  left.removeAll(QString());
  return left.join('\n');
}

// An aside of an earlier version: a second name of the document, made by a
// link, journaled as a temporary with the document's device and inode.
QString FinishLinkedAside(const QString& namedAside, const common::HeldFile& aside, const common::FileId& linked) {
  // ".NAME.<32 hex digits>.qmreplaced" beside NAME.
  QString name = common::GetFileNamePart(aside.ToOpen());
  name.chop(kReplacedSuffix.size() + 33);
  const common::HeldFile document(common::JoinPath(common::GetFolderPart(aside.ToOpen()), name.mid(1)));
  const QString namedDocument = common::JoinPath(common::GetFolderPart(namedAside), name.mid(1));
  const platform::system::DocumentLock lock(document.ToOpen(), namedDocument);
  const auto atAside = EntryAt(aside);
  if (!atAside) return {};
  if (!S_ISREG(atAside->st_mode) || common::FileIdOf(*atAside) != linked) return Unjudged(namedAside, namedDocument);
  const auto atDocument = EntryAt(document);
  if (atDocument && common::FileIdOf(*atDocument) == linked) {
    // A second name of the document: the document keeps its own.
    const int result = common::RemoveFileInIf(
        common::GetFolderPart(aside.ToOpen()), common::GetFileNamePart(aside.ToOpen()), [&](const struct stat& now) {
          return S_ISREG(now.st_mode) && now.st_nlink >= 2 && common::FileIdOf(now) == linked;
        });
    const QString left = common::WhyLeft(namedAside, result);
    return left.isEmpty() ? left : QStringLiteral("%1; it is a second name of %2").arg(left, namedDocument);
  }
  // The old file alone: the document holds its new form, for good.
  if (atDocument && S_ISREG(atDocument->st_mode) && atAside->st_nlink == 1)
    return RemoveKept(aside, namedAside, *atAside,
                      QStringLiteral("%1 as it was before the release").arg(namedDocument));
  return Unjudged(namedAside, namedDocument);
}

}  // namespace

QStringList FinishJoinAsides(const ReleaseJournal& journal, const QuillmarkState& qm) {
  const auto held = [&qm](const QString& path) { return qm.Held(path); };
  QStringList left;
  const QStringList joins = journal.Keys(kJoinStep);
  for (const QString& aside : joins) {
    const std::optional<QJsonObject> record = journal.Started(kJoinStep, aside);
    if (!record) continue;
    const QString document = record->value(QStringLiteral("document")).toString();
    try {
      const platform::system::DocumentLock lock(held(document).ToOpen(), document);
      left << FinishJoin(journal, aside, *record, held);
    } catch (const std::exception& e) {
      left << QStringLiteral("%1 is left where it is: %2 could not be judged (%3)").arg(aside, document, Reason(e));
    }
  }
  for (const QString& aside : journal.Temporaries()) {
    if (!aside.endsWith(kReplacedSuffix) || joins.contains(aside)) continue;
    const std::optional<common::FileId> linked = journal.MadeTemporary(aside);
    try {
      if (linked) left << FinishLinkedAside(aside, held(aside), *linked);
    } catch (const std::exception& e) {
      left << QStringLiteral("%1 is left where it is: %2").arg(aside, Reason(e));
    }
  }
  left.removeAll(QString());
  // What the common removals name, and the system's reasons, through the
  // held folders too.
  for (QString& line : left) line = qm.AsNamed(line);
  return left;
}

}  // namespace quillmark
